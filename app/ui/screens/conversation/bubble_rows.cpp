// The list's rows from the message bubble: a column of the day pill, the unread divider
// and the MessageRow, measured by the widget-free row layout (cached by message key).

#include "message_rows.h"

#include "chat_screen_rules.h"
#include "message_layout.h"
#include "message_row.h"

#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/ticks.h"

#include <QPainter>

#include <cmath>

namespace conversation {
namespace {

// Heights of the parts above the message, from the top down; 0 for a part that the row does not
// have.
struct Column {
    qreal pill = 0;
    qreal divider = 0;
};

// Both measure() and BubbleItem::set() take the heights from here, so the room reserved and the
// place of the row come from the same numbers.
Column columnOf(const RowInput &in)
{
    Column c;
    if (in.newDay)
        c.pill = bubble::servicePillHeight(format::formatDay(in.message->time()), in.width);
    if (in.unreadDivider)
        c.divider = bubble::unreadDividerHeight();
    return c;
}

class BubbleItem : public QWidget {
public:
    // The callbacks read _in when they fire, not when they are set, so a reused item reports the
    // message it shows now. _actions points into the BubbleSource, which must therefore outlive
    // the item's callbacks.
    BubbleItem(UiContext ctx, RowActions *actions, QWidget *parent)
        : QWidget(parent), _row(new MessageRow(ctx, this)), _actions(actions)
    {
        setObjectName(QStringLiteral("messageRowItem"));
        _row->onTap = [this] { call(_actions->onTap); };
        _row->onContext = [this](const QPoint &pos) {
            if (_actions->onContext)
                _actions->onContext(_in.message, pos);
        };
        _row->onReply = [this] { call(_actions->onReply); };
        _row->onOpenMedia = [this](int i) {
            if (_actions->onOpenMedia)
                _actions->onOpenMedia(_in.message, i);
        };
        _row->onJumpTo = [this](qint64 id) {
            if (_actions->onJumpTo)
                _actions->onJumpTo(id);
        };
        _row->onLink = [this](const QString &t) {
            if (_actions->onLink)
                _actions->onLink(t);
        };
        _row->onReact = [this](const QString &e) {
            if (_actions->onReact)
                _actions->onReact(_in.message, e);
        };
        _row->onOpenUser = [this](qint64 id) {
            if (_actions->onOpenUser)
                _actions->onOpenUser(id);
        };
    }

    // Points the item at another message, for a new widget as well as a reused one. The MessageRow
    // is placed below the pill and the divider, which this widget paints itself.
    void set(const RowInput &in, const bubble::RowLayout &layout, const Chat &chat)
    {
        _in = in;
        _col = columnOf(in);
        setProperty("messageId", in.message->id);
        setProperty("messageKey", in.message->key());
        _row->setMessage(in.message, chat, layout);
        _row->setSelecting(in.selecting);
        _row->setSelected(in.selected);
        _row->setHighlighted(in.highlighted);
        _row->setGeometry(0, int(std::lround(_col.pill + _col.divider)), in.width, int(std::ceil(layout.height)));
        update();
    }
    MessageRow *row() const { return _row; }
    // Clears the row's state and the message properties, so an item waiting for reuse cannot be
    // found under its old message.
    void release()
    {
        _row->resetState();
        setProperty("messageId", QVariant());
        setProperty("messageKey", QVariant());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The message is painted by the child row; without a pill or divider there is nothing to
        // draw here.
        if (!_in.newDay && !_in.unreadDivider)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        if (_in.newDay)
            bubble::paintServicePill(p, QRectF(0, 0, width(), _col.pill), format::formatDay(_in.message->time()), c);
        if (_in.unreadDivider)
            bubble::paintUnreadDivider(p, QRectF(0, _col.pill, width(), _col.divider), c);
    }

private:
    void call(const std::function<void(const MessagePtr &)> &f)
    {
        if (f)
            f(_in.message);
    }
    MessageRow *_row;
    RowActions *_actions;
    RowInput _in;
    Column _col;
};

class BubbleSource : public RowSource {
public:
    BubbleSource(UiContext ctx, RowActions actions) : _ctx(ctx), _actions(std::move(actions)) {}

    int measure(const RowInput &in) override
    {
        const Column c = columnOf(in);
        // Rounded up once over the sum, so fractions are not cut off: a pill of 30.4 and a layout
        // of 50.3 give 80.7 and so 81.
        return int(std::ceil(c.pill + c.divider + layout(in).height));
    }
    QWidget *create(const RowInput &in, QWidget *parent) override
    {
        auto *item = new BubbleItem(_ctx, &_actions, parent);
        update(item, in);
        return item;
    }
    void update(QWidget *row, const RowInput &in) override
    {
        // A missing chat is replaced by a default one, since set() needs a reference.
        static_cast<BubbleItem *>(row)->set(in, layout(in), in.chat ? *in.chat : Chat{});
    }
    // Rows of one kind and side keep the same parts, so only the content changes.
    int kind(const RowInput &in) override
    {
        const bubble::RowLayout &l = layout(in);
        // Doubling leaves the lowest bit for the side, so no two pairs collide: kind 3 gives 6 for
        // incoming and 7 for outgoing.
        return int(l.kind) * 2 + (l.out ? 1 : 0);
    }
    void reuse(QWidget *row) override { static_cast<BubbleItem *>(row)->release(); }
    // Hashes the settings beyond the row itself that the layouts here are made with: text size,
    // language and the user's own id. layout() compares it to notice a change.
    size_t layoutKey() override
    {
        return qHashMulti(0, _ctx.theme ? _ctx.theme->textSize() : 15.0, L::lang(), _ctx.meId());
    }
    size_t paintKey(const RowInput &in) override
    {
        // Ticks matter for outgoing messages in a known chat; other rows share the key 0. Adding 1
        // below keeps a ticks kind of value 0 apart from them.
        if (!in.chat || !layout(in).out)
            return 0;
        return size_t(shared::ticksKind(*in.message, *in.chat)) + 1;
    }

private:
    // Every size, kind and side in this class comes through here. The environment is rebuilt only
    // when chat type, width or layout key differs from the last call, so a run of rows in one list
    // shares it. The neighbours are passed along because the layout takes them into account, and
    // either may be null.
    const bubble::RowLayout &layout(const RowInput &in)
    {
        const QString type = in.chat ? in.chat->type : QStringLiteral("private");
        const size_t key = layoutKey();
        if (type != _envType || in.width != _envWidth || key != _envKey) {
            _env = bubble::rowEnv(_ctx, type, in.width);
            _envType = type;
            _envWidth = in.width;
            _envKey = key;
        }
        return _cache.layout(*in.message, in.prev.get(), in.next.get(), _env);
    }

    UiContext _ctx;
    RowActions _actions;
    bubble::RowLayoutCache _cache;
    bubble::RowEnv _env;
    QString _envType;
    // No real width is negative, so the first call builds the environment.
    int _envWidth = -1;
    size_t _envKey = 0;
};

} // namespace

std::unique_ptr<RowSource> bubbleRows(UiContext ctx, RowActions actions)
{
    return std::make_unique<BubbleSource>(ctx, std::move(actions));
}

} // namespace conversation
