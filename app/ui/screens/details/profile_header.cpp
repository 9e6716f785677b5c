/*
 * Lays out an avatar, a title and a subtitle in one column, and paints clickable tiles with an
 * icon over a label. The header stores the title as given and derives the shown text from it:
 * set() and every resize run fitTitle(), which wraps the stored text again, so a title cut in a
 * narrow window grows back in a wider one. Releases on the avatar arrive through an event filter
 * and become avatarTapped(). The tiles share no state with the header.
 */
#include "profile_header.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/controls.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

namespace details {

// Lets QTextLayout find where the lines begin, then cuts the string at those offsets. Breaks
// inside the title become blanks first, so only the wrapping at `width` decides where a line ends.
// With a width of zero or less the cleaned text comes back unbroken.
QString twoLineTitle(const QString &title, const QFont &font, int width)
{
    QString text = title;
    text.replace(u'\n', u' ').replace(QChar::LineSeparator, u' ').replace(QChar::ParagraphSeparator, u' ');
    text = text.trimmed();
    if (width <= 0 || text.isEmpty())
        return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Three lines at most are laid out: the third only tells that the second must be cut.
    int starts[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int lines = 0;
    layout.beginLayout();
    for (; lines < 3; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        starts[lines] = line.textStart();
        lengths[lines] = line.textLength();
    }
    layout.endLayout();
    const QString first = text.mid(starts[0], lengths[0]).trimmed();
    if (lines < 2)
        return first;
    // Runs to the end of the text, not to the end of the second line, so that the elision has the
    // whole remainder to cut from. With exactly two lines both are the same.
    QString second = text.mid(starts[1]).trimmed();
    if (lines == 3)
        second = QFontMetricsF(font).elidedText(second, Qt::ElideRight, width);
    return first + u'\n' + second;
}

ProfileHeader::ProfileHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileHeader"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(0);
    // Created without a parent, like the labels below: addWidget() hands them to this widget,
    // which then owns them.
    _avatar = new shared::Avatar(shared::AvatarSpec{});
    _avatar->setObjectName(QStringLiteral("profileAvatar"));
    _avatar->setFixedSize(104, 104);
    _avatar->setCursor(Qt::PointingHandCursor);
    _avatar->installEventFilter(this);
    col->addWidget(_avatar, 0, Qt::AlignHCenter);
    col->addSpacing(14);
    _title = new common::Label({}, theme::font(22, 700, -0.3), [](const QColors &c) { return c.text; });
    _title->setObjectName(QStringLiteral("profileTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    // The lines are broken by twoLineTitle for the header's width; the label only shows them.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(_title);
    col->addSpacing(4);
    _subtitle = new common::Label({}, theme::font(14.5), [](const QColors &c) { return c.textSecondary; });
    _subtitle->setObjectName(QStringLiteral("profileSubtitle"));
    _subtitle->setAlignment(Qt::AlignHCenter);
    col->addWidget(_subtitle);
}

void ProfileHeader::set(const shared::AvatarSpec &avatar, FileManager *files, const QString &title,
                        const QString &subtitle, bool online)
{
    if (!(_avatar->spec() == avatar))
        _avatar->setSpec(avatar);
    // A null manager leaves the avatar with the one it already has.
    if (files)
        _avatar->setFileManager(files);
    _fullTitle = title;
    fitTitle();
    _subtitle->setText(subtitle);
    _online = online;
    _subtitle->setRole([online](const QColors &c) { return online ? c.accent : c.textSecondary; });
}

void ProfileHeader::fitTitle()
{
    // The wrap width is the header's width less the layout's side margins: 360 pixels leave 360 -
    // 20 - 20 = 320 for the title.
    const QString shown = twoLineTitle(_fullTitle, _title->font(),
                                       contentsRect().marginsRemoved(layout()->contentsMargins()).width());
    // This also runs inside resizeEvent(), so an unchanged text is not set again.
    if (shown != _title->text())
        _title->setText(shown);
    // A closing ellipsis shows that the title was cut, unless the given title ends in one itself.
    // An empty tooltip clears the one left from a narrower width.
    const bool cut = shown.endsWith(u'…') && !_fullTitle.endsWith(u'…');
    _title->setToolTip(cut ? _fullTitle : QString());
}

void ProfileHeader::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    fitTitle();
}

QString ProfileHeader::title() const { return _title->text(); }
QString ProfileHeader::subtitle() const { return _subtitle->text(); }

bool ProfileHeader::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, since only mouse events may be read as
    // QMouseEvent. The event is not consumed here, so the avatar still receives it.
    if (watched == _avatar && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Q_EMIT avatarTapped();
    return QWidget::eventFilter(watched, event);
}

ActionTile::ActionTile(const QString &icon, const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(64);
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    set(icon, label);
}

// The label is kept as the button's own text, which paintEvent() reads back. The tooltip holds it
// in full because the painted label may be elided.
void ActionTile::set(const QString &icon, const QString &label)
{
    _icon = icon;
    setText(label);
    setToolTip(label);
    update();
}

void ActionTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(_hover ? c.hover : c.raised);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    // In the fixed height of 64 the icon takes 10 to 34 and the label box 38 to 56; a change to
    // one of these numbers has to be matched in the others.
    icons::paint(p, QRectF(0, 10, width(), 24), _icon, c.accent, 24);
    p.setPen(c.accent);
    const QFont f = theme::font(12.5, 500);
    p.setFont(f);
    const QRect textBox(6, 38, width() - 12, 18);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textBox.width()));
    // The focus ring is inset by one pixel so that its 1.5 pixel pen stays inside the widget, and
    // its radius shrinks by the same pixel, from 14 to 13.
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
    }
}

void ActionTile::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void ActionTile::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

} // namespace details
