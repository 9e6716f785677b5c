#pragma once
// The shared media page's lists: per filter the messages loaded so far (oldest first),
// whether an older page is still to come and whether a request runs. The page keeps them
// to itself for as long as it lives; nothing here follows the client.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace details {

class SharedMediaState : public QObject {
    Q_OBJECT
public:
    SharedMediaState(const UiContext &ctx, qint64 chatId, QObject *parent = nullptr);

    qint64 chatId() const { return _chatId; }
    // The loaded messages of a filter, oldest first; null until its first page answered.
    const QList<MessagePtr> *items(const QString &filter) const;
    bool done(const QString &filter) const { return _done.value(filter); }
    bool busy(const QString &filter) const { return _busy.contains(filter); }
    // The server's text when the filter's first page was refused; nothing else is loaded then.
    std::optional<QString> error(const QString &filter) const;

    // Fetches the next older page of `filter`, unless one runs or the list has ended.
    void load(const QString &filter);
    // After a refused first page: asks for it again.
    void retry(const QString &filter);
    QCoro::Task<> _load(QString filter);

Q_SIGNALS:
    // A filter's list or its end changed.
    void changed(const QString &filter);

private:
    UiContext _ctx;
    qint64 _chatId;
    QHash<QString, QList<MessagePtr>> _items;
    QHash<QString, bool> _done;
    QHash<QString, QString> _errors;
    QSet<QString> _busy;
};

} // namespace details
