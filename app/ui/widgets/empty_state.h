#pragma once
// The centred block a list shows when it is empty: an icon in a soft circle, a title, an
// optional line and an optional action.

#include <QScrollArea>
#include <QString>

namespace shared {

class EmptyState : public QScrollArea {
    Q_OBJECT
public:
    EmptyState(const QString &icon, const QString &title, const QString &subtitle = {}, QWidget *action = nullptr,
               QWidget *parent = nullptr);
    // The title changes in place (a list that is searching, then found nothing).
    void setTitle(const QString &title);
    QString title() const;
    // The text under the title (the error of the latest attempt), hidden when empty.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;

private:
    class Text;
    Text *_title;
    Text *_subtitle;
    QWidget *_subtitleGap;
};

} // namespace shared
