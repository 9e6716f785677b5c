#pragma once
// The block at the top of a reply: the quoted sender's name, a one-line excerpt and the
// quoted media's tiny picture. A tap jumps to the quoted message.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace reply_quote {

// The excerpt line: "Deleted message", else the text on one line, else the media kind.
QString label(const ReplyInfo &reply);

// The block's natural size: its widest line, and its height with the space around it.
QSizeF size(const ReplyInfo &reply, const QString &senderName, bool hasThumb);
// The narrowest it gets before the texts are cut.
qreal minimumWidth(bool hasThumb);

inline constexpr double kLabelOpacity = 0.85;
inline constexpr double kDeletedLabelOpacity = 0.60;

} // namespace reply_quote

class ReplyQuote : public QWidget {
    Q_OBJECT
public:
    ReplyQuote(UiContext ui, ReplyInfo reply, bool out, std::function<void()> onTap, QWidget *parent = nullptr);
    const ReplyInfo &reply() const { return _reply; }
    bool hasThumb() const { return !_thumb.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QColor barColor() const;

    UiContext _ui;
    ReplyInfo _reply;
    bool _out;
    std::function<void()> _onTap;
    QImage _thumb;
    QString _name;
};
