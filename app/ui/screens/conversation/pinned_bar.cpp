/*
 * Keeps a chat's pinned list in step with its pinned count and paints the strip for one of them.
 * follow() and retry() raise the generation and start run(), which replaces the list only if its
 * generation is still the newest. The index starts at the end of the list and tap() walks it back.
 * PinnedBar holds no list: its owner hands it a message and position through set() and hears of
 * clicks through its signals.
 */
#include "pinned_bar.h"

#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/request.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace conversation {

PinnedMessages::PinnedMessages(Loader load, QObject *parent) : QObject(parent), _load(std::move(load)) {}

// The pointer goes into _pinned, so it holds only until the list is next replaced or cleared.
const Message *PinnedMessages::shown() const
{
    if (_pinned.isEmpty())
        return nullptr;
    return &_pinned[std::clamp(_index, 0, int(_pinned.size()) - 1)];
}

// _seen starts at −1, so the first count is always taken as new, even 0.
void PinnedMessages::follow(qint64 pinnedCount)
{
    if (pinnedCount == _seen)
        return;
    _seen = pinnedCount;
    // Raised before the zero check as well, so a reply still on its way cannot refill a list that
    // has just been emptied.
    ++_generation;
    _failed = false;
    if (pinnedCount == 0) {
        if (!_pinned.isEmpty()) {
            _pinned.clear();
            _index = 0;
            Q_EMIT changed();
        }
        return;
    }
    if (_load)
        common::Request(this).start(run(_generation));
}

void PinnedMessages::retry()
{
    // _seen at 0 or −1 means there is nothing to ask for.
    if (!_failed || _seen <= 0)
        return;
    _failed = false;
    ++_generation;
    if (_load)
        common::Request(this).start(run(_generation));
}

QCoro::Task<> PinnedMessages::run(quint64 generation)
{
    // A failure keeps the list. Without a newer request meanwhile, the list is owed: the
    // next change of the count or the next reconnection asks again.
    bool failed = false;
    // The handler writes to a local in the coroutine's frame, so an overtaken request cannot mark
    // the newer one as failed.
    const common::Request request = common::Request(this).onError([&failed](const QString &) { failed = true; });
    QCoro::Task<std::optional<QList<Message>>> loading = request.run(_load());
    std::optional<QList<Message>> list = co_await std::move(loading);
    // With loads 1 and 2 both running, reply 1 stops here and leaves the list, the index and
    // _failed as they are.
    if (!request.inPlace() || generation != _generation)
        co_return;
    if (!list) {
        _failed = failed;
        co_return;
    }
    _pinned = std::move(*list);
    // Starts at the last entry. An empty reply gives −1, which shown() does not use because it
    // tests for an empty list first.
    _index = int(_pinned.size()) - 1;
    Q_EMIT changed();
}

qint64 PinnedMessages::tap()
{
    const Message *m = shown();
    if (!m)
        return 0;
    // The id is taken before the index moves and before changed() runs, since a slot may replace
    // the list m points into.
    const qint64 id = m->id;
    const int n = int(_pinned.size());
    _index = std::clamp(_index, 0, n - 1);
    // With three messages the index goes 2, 1, 0 and then back to 2.
    _index = _index > 0 ? _index - 1 : n - 1;
    Q_EMIT changed();
    return id;
}

QString pinnedTitle(int index, int count)
{
    // A lone message gets no number. The index counts from 0, so index 1 of 3 reads as 2 of 3.
    if (count <= 1)
        return format::tr(QStringLiteral("Закреплённое сообщение"), QStringLiteral("Pinned message"));
    return format::tr(QStringLiteral("Закреплённое сообщение "), QStringLiteral("Pinned message "))
            + QString::number(index + 1) + format::tr(QStringLiteral(" из "), QStringLiteral(" of "))
            + QString::number(count);
}

bool canPin(const Chat &chat)
{
    // Comes before the membership test, so private and saved chats do not depend on `member`.
    if (chat.type == u"private" || chat.isSaved())
        return true;
    if (!chat.member)
        return false;
    if (chat.isChannel())
        return chat.isAdmin();
    return chat.isAdmin() || chat.permissions.pin;
}

PinnedBar::PinnedBar(std::function<QString(const Message &)> preview, QWidget *parent)
    : QWidget(parent), _preview(std::move(preview))
{
    setObjectName(QStringLiteral("pinnedBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The left margin of 27 clears the accent stripe painted at x = 14; the 1 at the bottom leaves
    // room for the divider line.
    row->setContentsMargins(14 + 3 + 10, 0, 4, 1);
    row->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    _title = new common::Label({}, theme::font(13.5, 600), [](const QColors &c) { return c.accent; });
    _title->setObjectName(QStringLiteral("pinnedTitle"));
    _text = new common::ElidedLabel(theme::font(14), [](const QColors &c) { return c.text; });
    _text->setObjectName(QStringLiteral("pinnedText"));
    texts->addWidget(_title);
    texts->addWidget(_text);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    _unpin = new common::IconButton(QStringLiteral("close"),
                                    format::tr(QStringLiteral("Открепить"), QStringLiteral("Unpin")));
    _unpin->setObjectName(QStringLiteral("pinnedUnpin"));
    _unpin->setIconRole([](const QColors &c) { return c.textHint; });
    _unpin->setIconPx(kUnpinIcon);
    row->addWidget(_unpin);
    connect(_unpin, &QAbstractButton::clicked, this, &PinnedBar::unpinRequested);
}

void PinnedBar::set(const Message &message, int index, int count, bool unpin)
{
    _title->setText(pinnedTitle(index, count));
    // simplified() turns line breaks and runs of spaces into single spaces, so a long message fits
    // the one-line label.
    _text->setFullText((_preview ? _preview(message) : message.text).simplified());
    _unpin->setVisible(unpin);
}

QString PinnedBar::title() const { return _title->text(); }
QString PinnedBar::text() const { return _text->fullText(); }
QString PinnedBar::shownText() const { return _text->text(); }

void PinnedBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    // The height less the divider leaves 49, so the 32 px stripe starts at 8.5.
    p.drawRoundedRect(QRectF(14, (height() - 1 - 32) / 2.0, 2.5, 32), 2, 2);
}

void PinnedBar::mouseReleaseEvent(QMouseEvent *e)
{
    // A press dragged off the bar and released outside does not count as a tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT tapped();
}

} // namespace conversation
