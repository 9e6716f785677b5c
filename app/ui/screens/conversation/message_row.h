#pragma once
// One message of the conversation: a service pill, a large-emoji column or a bubble, with
// the avatar column, the failure mark, the selection circle and the tint around it. The
// row paints the frame itself (one QPainter pass, no effect per row) and places the shared
// views (text, quote, album, tiles, chips) where bubble::layoutRow put them.

#include "core/models.h"
#include "ui/screens/conversation/message_layout.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/file_access.h"

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class MediaGrid;
class ReactionChips;
class ReplyQuote;
namespace message_text {
class MessageText;
}
namespace shared {
class Avatar;
}

namespace bubble {

// The inputs of the layout that come from the client: the signed-in user, names, the
// text size and the language.
RowEnv rowEnv(const UiContext &ui, const QString &chatType, qreal width);

inline constexpr qreal kSlotWidth = 34;
inline constexpr int kSlotMs = 160, kFillMs = 120, kTintInMs = 120, kTintOutMs = 600;

// The tint's opacity of the accent for the selection state and palette.
double tintOpacity(bool selected, bool highlighted, bool dark);

// The bubble: the body with its four radii, the tail on the sender's side and, in the
// light palette for incoming messages, the soft shadow, all into `box`.
void paintBubble(QPainter &p, const QRectF &box, const QColor &color, const Corners &radius, bool out, bool tail,
                 bool shadow);
// The same through a picture the caller keeps: a row painted again as the list moves (a
// message arriving, a scroll) copies its bubble instead of filling the antialiased path
// anew, which for a tall bubble Qt spreads over its thread pool. The picture is drawn at
// the same fraction of a device pixel as the path would be, so both look alike.
struct BubbleCache {
    QImage image;
    size_t key = 0;
};
void paintBubble(QPainter &p, const QRectF &box, const QColor &color, const Corners &radius, bool out, bool tail,
                 bool shadow, BubbleCache &cache);
// The tail's path for a box at the origin of width `w` and height `h`.
QPainterPath tailPath(qreal w, qreal h, bool out);

// ServicePill and UnreadDivider, as paint functions (the list and the day labels use them
// too) and their heights at a width.
void paintServicePill(QPainter &p, const QRectF &rowRect, const QString &text, const QColors &c);
qreal servicePillHeight(const QString &text, qreal width);
QString unreadText();
void paintUnreadDivider(QPainter &p, const QRectF &rowRect, const QColors &c);
qreal unreadDividerHeight();

} // namespace bubble

// A centred service pill (service messages, day labels); it does not react to taps.
class ServicePill : public QWidget {
    Q_OBJECT
public:
    explicit ServicePill(QString text, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
};

// The "New messages" band above the first unread message.
class UnreadDivider : public QWidget {
    Q_OBJECT
public:
    explicit UnreadDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

class MessageRow : public QWidget {
    Q_OBJECT
public:
    explicit MessageRow(UiContext ui, QWidget *parent = nullptr);

    // Shows the message with the layout the list made for it (bubble::RowLayoutCache):
    // the parts are updated in place; the views whose inputs stayed keep their state.
    void setMessage(MessagePtr message, const Chat &chat, const bubble::RowLayout &layout);
    // The same with a layout of its own, for `prev` and `next` at `maxWidth`.
    void setMessage(MessagePtr message, const Chat &chat, const Message *prev, const Message *next, qreal maxWidth);
    void setSelecting(bool on);
    void setSelected(bool on);
    void setHighlighted(bool on);
    // Back to the state of a new row (not selecting, no tint), without animation: the
    // row is about to show another message.
    void resetState();

    const MessagePtr &message() const { return _message; }
    const Chat &chat() const { return _chat; }
    const QString &chatType() const;
    const bubble::RowLayout &layout() const { return _layout; }
    bool out() const { return _layout.out; }
    bool selecting() const { return _selecting; }
    bool selected() const { return _selected; }
    qreal slotWidth() const { return _slot; }
    double tint() const { return _tint; }

    message_text::MessageText *textView() const { return _text; }
    ReactionChips *chips() const { return _chips; }
    ReplyQuote *quote() const { return _quote; }
    MediaGrid *grid() const { return _grid; }
    const QList<QWidget *> &tiles() const { return _tiles; }

    std::function<void()> onTap;
    std::function<void(const QPoint &globalPos)> onContext;
    std::function<void()> onReply; // no gesture calls it on the desktop
    std::function<void(int mediaIndex)> onOpenMedia;
    std::function<void(qint64 messageId)> onJumpTo;
    std::function<void(const QString &target)> onLink;
    std::function<void(const QString &emoji)> onReact;
    std::function<void(qint64 userId)> onOpenUser;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void updateCursor(const QPointF &pos);
    void refreshCursor();
    void rebuild(const Message &before, bool newPointer);
    void applyColors(const QColors &c);
    void placeParts();
    void animateTint();
    qreal contentShift() const;

    UiContext _ui;
    MessagePtr _message;
    Chat _chat;
    bubble::RowLayout _layout;
    bool _selecting = false, _selected = false, _highlighted = false;
    qreal _slot = 0;
    double _tint = 0;
    double _fill = 0; // the selection circle's fill, 0 to 1
    QVariantAnimation _slotAnim, _tintAnim, _fillAnim;
    std::optional<QColors> _applied;
    bubble::BubbleCache _bubbleCache;

    shared::Avatar *_avatar = nullptr;
    ReplyQuote *_quote = nullptr;
    MediaGrid *_grid = nullptr;
    QList<QWidget *> _tiles;
    QList<bubble::TileBox> _tileBoxes;
    qreal _gridWidth = 0;
    media_grid::Corners _gridRadii;
    bool _chipsOut = false;
    qreal _chipsGap = 0;
    media_tiles::FileServices _services;
    message_text::MessageText *_text = nullptr;
    ReactionChips *_chips = nullptr;
    QWidget *_meta = nullptr;
};
