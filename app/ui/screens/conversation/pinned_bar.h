#pragma once
// The chat's pinned messages under the header: the list the screen fetches for itself
// whenever the chat's pinned count changes, the one shown, and the strip that steps
// through them towards the first with each tap.
//
// Replies carry the generation of their request: a reply that a newer request (or a
// count of 0) has overtaken is dropped, whatever order the replies arrive in. A load
// that failed (offline, a server error) is asked again on the next reconnection, so the
// bar does not stay away for the life of the screen.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace common {
class ElidedLabel;
class IconButton;
class Label;
} // namespace common

namespace conversation {

class PinnedMessages : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<Message>>()>;
    explicit PinnedMessages(Loader load, QObject *parent = nullptr);

    const QList<Message> &pinned() const { return _pinned; }
    int index() const { return _index; }
    qint64 seen() const { return _seen; }
    // The message shown, clamped into the list; null when there is none.
    const Message *shown() const;

    // The chat's pinned count as the client holds it now: a new value (re)loads the list,
    // and 0 empties it without a request.
    void follow(qint64 pinnedCount);
    // The connection is back: a list whose last load failed is asked for again.
    void retry();
    bool failed() const { return _failed; }
    // A tap on the strip: gives the id to show, and moves to the one before it (wrapping).
    qint64 tap();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(quint64 generation);

    Loader _load;
    QList<Message> _pinned;
    int _index = 0;
    qint64 _seen = -1;
    quint64 _generation = 0;
    bool _failed = false;
};

// "Pinned message", or "Pinned message 2 of 3".
QString pinnedTitle(int index, int count);
// Private and saved chats always; channels for admins; groups for admins or by permission.
bool canPin(const Chat &chat);

class PinnedBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    static constexpr int kUnpinIcon = 20;
    PinnedBar(std::function<QString(const Message &)> preview, QWidget *parent = nullptr);
    // The strip for the shown message; the unpin button only when `unpin`.
    void set(const Message &message, int index, int count, bool unpin);
    QString title() const;
    // The preview in full, and as far as it fits the bar's width now.
    QString text() const;
    QString shownText() const;
    common::IconButton *unpinButton() const { return _unpin; }

Q_SIGNALS:
    void tapped();
    void unpinRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    std::function<QString(const Message &)> _preview;
    common::Label *_title;
    common::ElidedLabel *_text;
    common::IconButton *_unpin;
};

} // namespace conversation
