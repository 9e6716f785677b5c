#pragma once
// The in-app banner of a new message: a raised card at the top of the window with the
// chat's avatar, title and preview. It slides down while fading in; a tap opens the chat,
// a drag upwards dismisses it.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;
namespace shared {
class Avatar;
}

namespace shell {

class Banner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 10;
    static constexpr int kTopMargin = 8;
    static constexpr int kSlide = 90;
    static constexpr int kHeight = 76;
    static constexpr int kRadius = 18;
    static constexpr int kAvatar = 42;
    static constexpr int kDragDismiss = 24;

    Banner(const UiContext &ui, const Chat &chat, QString title, QString preview, qint64 messageId, QWidget *overlay,
           int slideMs);

    qint64 chatId() const { return _chatId; }
    QString title() const { return _title; }
    QString preview() const { return _preview; }
    // Places the banner across the top of its overlay (after a resize too).
    void place();

Q_SIGNALS:
    void tapped();
    void dismissed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 _chatId;
    QString _title;
    QString _preview;
    qreal _progress = 1;
    int _pressY = -1;
    bool _dragged = false;
    shared::Avatar *_avatar;
    QGraphicsOpacityEffect *_opacity = nullptr;
};

} // namespace shell
