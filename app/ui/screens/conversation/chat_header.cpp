/*
 * Builds a chat's top bar as three pages in one stacked layout and shows one at a time. The
 * constructor creates all the pages up front. After that, refresh() picks the page from the
 * selection and search state and fills its widgets, so an outside caller has to call it whenever
 * that state changes. Clicks on the normal and selection pages leave as signals, while the search
 * page calls ChatSearch directly and shows its results at the next refresh.
 */
#include "chat_header.h"

#include "chat_search.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/filled_button.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace conversation {
namespace {

QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }

// The button has no parent yet; adding it to a page's row layout hands it to that page, which then
// deletes it.
common::IconButton *iconButton(const QString &icon, const QString &label, const QString &name)
{
    auto *b = new common::IconButton(icon, label);
    b->setObjectName(name);
    return b;
}

// The avatar, title and status line: one tappable area with rounded corners.
class TitleArea : public QAbstractButton {
public:
    TitleArea()
    {
        setObjectName(QStringLiteral("chatTitleArea"));
        setCursor(Qt::PointingHandCursor);
        // Without this attribute Qt sends no HoverEnter or HoverLeave, and event() would have
        // nothing to repaint on.
        setAttribute(Qt::WA_Hover);
    }
    // The height is 58 - 10 = 48, so the hover shape stays clear of the bar's edges. The row's
    // stretch widens the area beyond 200 when there is room.
    QSize sizeHint() const override { return {200, ChatHeader::kHeight - 10}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without hover nothing is drawn and the bar's own surface shows; the avatar and labels
        // are children and paint themselves over this.
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColors::of(this).hover);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }
};

// The search field without frame or fill. Its own style sheet would keep the text colour
// it was polished with, so the sheet carries the theme's colour and follows it when the
// field paints under another theme.
class SearchLine : public QLineEdit {
public:
    SearchLine() { follow(QColors::of(this)); }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // Runs before the base class paints. A changed colour sets a new sheet, which asks for
        // another paint; follow() then finds equal colours and returns, so the repainting ends.
        follow(QColors::of(this));
        QLineEdit::paintEvent(e);
    }

private:
    // Applies the theme's text and hint colours if they differ from the last ones applied. Both
    // fields start as invalid colours, so the constructor's call gets past the check and sets the
    // first sheet.
    void follow(const QColors &c)
    {
        if (c.text == _text && c.textHint == _hint)
            return;
        _text = c.text;
        _hint = c.textHint;
        // The channels are QColor's 0 to 255 integers, alpha included: opaque black becomes
        // rgba(0, 0, 0, 255).
        setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; border: none; color: rgba(%1, %2, %3, %4); }")
                        .arg(_text.red())
                        .arg(_text.green())
                        .arg(_text.blue())
                        .arg(_text.alpha()));
        // The sheet names no placeholder colour, so the hint goes through the palette, with the
        // other roles kept as they were.
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, _hint);
        setPalette(pal);
    }
    QColor _text, _hint;
};

} // namespace

// `search` may be null: its uses here check for that, and the bar then never enters search mode.
// The header does not delete it, so it has to outlive the header's use of it.
ChatHeader::ChatHeader(UiContext ctx, bool embedded, ChatSearch *search, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _search(search)
{
    setObjectName(QStringLiteral("chatHeader"));
    setFixedHeight(kHeight);
    _stack = new QStackedLayout(this);
    // The one-pixel bottom margin keeps the pages off the divider that paintEvent() draws there.
    _stack->setContentsMargins(0, 0, 0, 1);
    // refresh() uses the widgets these three calls create without null checks, so all the pages
    // must exist before its first call.
    _normal = buildNormal(embedded);
    _searchPage = buildSearch();
    _selectionPage = buildSelection();
    // A stacked layout shows the first widget added, which matches the initial Mode::Normal.
    _stack->addWidget(_normal);
    _stack->addWidget(_searchPage);
    _stack->addWidget(_selectionPage);
}

// Lays out the normal page with empty texts and an empty avatar, which refresh() fills. An
// embedded screen gets 12 pixels of space in place of the back button.
QWidget *ChatHeader::buildNormal(bool embedded)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("headerNormal"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    if (embedded) {
        row->addSpacing(12);
    } else {
        auto *back = iconButton(QStringLiteral("arrow_back"), tr2("Назад", "Back"), QStringLiteral("back"));
        connect(back, &QAbstractButton::clicked, this, &ChatHeader::backRequested);
        row->addWidget(back);
    }
    auto *area = new TitleArea;
    auto *inner = new QHBoxLayout(area);
    inner->setContentsMargins(4, 5, 4, 5);
    inner->setSpacing(0);
    _avatar = new shared::Avatar(shared::AvatarSpec{});
    _avatar->setObjectName(QStringLiteral("chatAvatar"));
    _avatar->setFixedSize(40, 40);
    // Mouse events pass through to the title area, so a click on the avatar counts as a click on
    // the area.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(_avatar);
    inner->addSpacing(11);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    _title = new common::Label({}, theme::font(16.5, 600), [](const QColors &c) { return c.text; });
    _title->setObjectName(QStringLiteral("chatTitle"));
    _title->setElided(true);
    _muted = new common::Label({}, icons::font(15), [](const QColors &c) { return c.textHint; });
    _muted->setObjectName(QStringLiteral("chatMutedIcon"));
    // The glyph is set once; refresh() only shows or hides the label.
    _muted->setText(icons::glyph(u"volume_off"));
    // Title and icon take no stretch and the spacer after them takes it all, so the icon sits
    // right beside a short title instead of at the far edge.
    titleRow->addWidget(_title, 0);
    titleRow->addWidget(_muted, 0);
    titleRow->addStretch(1);
    _status = new common::Label({}, theme::font(13.5), [](const QColors &c) { return c.textSecondary; });
    _status->setObjectName(QStringLiteral("chatStatus"));
    _status->setElided(true);
    // Equal stretches above and below keep the two lines vertically centred.
    texts->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(_status);
    texts->addStretch(1);
    inner->addLayout(texts, 1);
    // Inside a button a label would take the button's text role, not its own colour.
    for (QWidget *w :
         {static_cast<QWidget *>(_title), static_cast<QWidget *>(_muted), static_cast<QWidget *>(_status)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setForegroundRole(QPalette::WindowText);
    }
    connect(area, &QAbstractButton::clicked, this, &ChatHeader::infoRequested);
    row->addWidget(area, 1);

    _searchButton = iconButton(QStringLiteral("search"), tr2("Поиск в чате", "Search in chat"),
                               QStringLiteral("searchInChat"));
    connect(_searchButton, &QAbstractButton::clicked, this, &ChatHeader::searchRequested);
    row->addWidget(_searchButton);
    _more = iconButton(QStringLiteral("more_vert"), tr2("Ещё", "More"), QStringLiteral("chatMenu"));
    // The menu position is the button's bottom left corner in screen coordinates, computed at the
    // click because the window may have moved.
    connect(_more, &QAbstractButton::clicked, this,
            [this] { Q_EMIT menuRequested(_more->mapToGlobal(QPoint(0, _more->height()))); });
    row->addWidget(_more);
    row->addSpacing(2);
    return page;
}

// Builds the search page. Its controls only tell ChatSearch what was asked; the counter, spinner
// and arrow states come back through refresh().
QWidget *ChatHeader::buildSearch()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("headerSearch"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto *back = iconButton(QStringLiteral("arrow_back"), tr2("Назад", "Back"), QStringLiteral("searchBack"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (_search)
            _search->stop();
    });
    row->addWidget(back);
    _field = new SearchLine;
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setPlaceholderText(tr2("Поиск в этом чате", "Search in this chat"));
    _field->setFrame(false);
    _field->setFont(theme::font(16));
    // textEdited fires for the user's typing only. refresh() writes the field with setText(),
    // which would set off textChanged and feed the search its own text again.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (_search)
            _search->setText(t);
    });
    row->addWidget(_field, 1);
    _spinner = new common::Spinner(18);
    _spinner->setObjectName(QStringLiteral("searchBusy"));
    row->addWidget(_spinner);
    _counter = new common::Label({}, theme::font(14), [](const QColors &c) { return c.textSecondary; });
    _counter->setObjectName(QStringLiteral("searchCounter"));
    row->addWidget(_counter);
    row->addSpacing(4);
    _older = iconButton(QStringLiteral("keyboard_arrow_up"), tr2("Раньше", "Older"), QStringLiteral("searchOlder"));
    _newer = iconButton(QStringLiteral("keyboard_arrow_down"), tr2("Позже", "Newer"), QStringLiteral("searchNewer"));
    // A positive step goes to older hits and a negative one to newer, so the up arrow sends +1.
    connect(_older, &QAbstractButton::clicked, this, [this] {
        if (_search)
            _search->step(+1);
    });
    connect(_newer, &QAbstractButton::clicked, this, [this] {
        if (_search)
            _search->step(-1);
    });
    row->addWidget(_older);
    row->addWidget(_newer);
    return page;
}

// Builds the selection page. All four actions are created here, and refresh() hides those that do
// not apply to the current selection.
QWidget *ChatHeader::buildSelection()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("headerSelection"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto *cancel = iconButton(QStringLiteral("close"), tr2("Отмена", "Cancel"), QStringLiteral("selectionCancel"));
    connect(cancel, &QAbstractButton::clicked, this, &ChatHeader::cancelSelection);
    row->addWidget(cancel);
    row->addSpacing(8);
    _count = new common::Label({}, theme::font(19, 600), [](const QColors &c) { return c.text; });
    _count->setObjectName(QStringLiteral("selectionCount"));
    // The stretch on the count pushes the action buttons to the right edge.
    row->addWidget(_count, 1);
    _reply = iconButton(QStringLiteral("reply"), tr2("Ответить", "Reply"), QStringLiteral("selectionReply"));
    _copy = iconButton(QStringLiteral("content_copy"), tr2("Копировать", "Copy"), QStringLiteral("selectionCopy"));
    _forward = iconButton(QStringLiteral("forward"), tr2("Переслать", "Forward"), QStringLiteral("selectionForward"));
    _delete = iconButton(QStringLiteral("delete"), tr2("Удалить", "Delete"), QStringLiteral("selectionDelete"));
    _delete->setIconRole([](const QColors &c) { return c.danger; });
    connect(_reply, &QAbstractButton::clicked, this, &ChatHeader::replySelected);
    connect(_copy, &QAbstractButton::clicked, this, &ChatHeader::copySelected);
    connect(_forward, &QAbstractButton::clicked, this, &ChatHeader::forwardSelected);
    connect(_delete, &QAbstractButton::clicked, this, &ChatHeader::deleteSelected);
    for (auto *b : {_reply, _copy, _forward, _delete})
        row->addWidget(b);
    row->addSpacing(4);
    return page;
}

// Brings the whole bar in line with `s` and the search. It can be called repeatedly: the page,
// avatar and field text are replaced only when they differ.
void ChatHeader::refresh(const State &s)
{
    // Selection wins over search. With two messages selected during a search the mode is
    // Selection; when the count drops to 0 it is Search again, which counts as entering, so the
    // field regains the focus.
    const Mode mode
            = s.selected > 0 ? Mode::Selection : (_search && _search->searching() ? Mode::Search : Mode::Normal);
    // Must be worked out before _mode is overwritten, or it would always be false.
    const bool entering = mode == Mode::Search && _mode != Mode::Search;
    _mode = mode;
    QWidget *page = mode == Mode::Selection ? _selectionPage : mode == Mode::Search ? _searchPage : _normal;
    if (_stack->currentWidget() != page)
        _stack->setCurrentWidget(page);

    // Without a chat or client the normal and selection pages keep their last contents; the page
    // switch above and the search part below still run.
    if (s.chat && _ctx.client) {
        const Chat &chat = *s.chat;
        // Both lines are cut where they are painted, at the width the row leaves them.
        const QString title = _ctx.client->chatTitle(chat);
        _title->setText(title);
        // The tooltip carries the full title for when the label is cut.
        _title->setToolTip(title);
        _muted->setVisible(chat.muted());
        const QString status = statusLine(s.status);
        _status->setText(status);
        const bool accent = statusAccent(s.status);
        // `accent` is captured by value because the role function can be called after this method
        // has returned.
        _status->setRole([accent](const QColors &c) { return accent ? c.accent : c.textSecondary; });
        _status->setProperty("accent", accent);
        // The size 40 matches the avatar's fixed size set in buildNormal().
        const shared::AvatarSpec spec = shared::AvatarSpec::forChat(_ctx, chat, 40);
        if (!(_avatar->spec() == spec))
            _avatar->setSpec(spec);
        if (_ctx.client->files())
            _avatar->setFileManager(_ctx.client->files());
        _searchButton->setVisible(s.wide);

        const SelectionButtons b = selectionButtons(chat, s.selected, s.anySelectedText);
        _count->setText(QString::number(s.selected));
        _reply->setVisible(b.reply);
        _copy->setVisible(b.copy);
        // Forward and delete need both the rule's consent and the screen's offer: if b.forward is
        // true but canForward is false, the button stays hidden.
        _forward->setVisible(b.forward && s.canForward);
        _delete->setVisible(b.del && s.canDelete);
    }

    if (_search) {
        // The field shows the search's own text: a new search starts empty, and a search
        // that a selection covered for a while comes back as it was left.
        if (_field->text() != _search->text())
            _field->setText(_search->text());
        // Only on entry, since focusing at each refresh would pull the keyboard away from wherever
        // the user had moved it.
        if (entering)
            _field->setFocus();
        _spinner->setVisible(_search->busy());
        // Reads the field after it was synchronised above, so the counter refers to the search's
        // current text. An empty result hides the label.
        const QString counter
                = searchCounter(_field->text(), int(_search->hits().size()), _search->index(), _search->busy());
        _counter->setText(counter);
        _counter->setVisible(!counter.isEmpty());
        for (auto [button, can] : {std::pair{_older, _search->canOlder()}, std::pair{_newer, _search->canNewer()}}) {
            const bool on = can; // a structured binding cannot be captured by every compiler here
            button->setEnabled(on);
            // The round button draws no disabled state of its own.
            button->setIconRole([on](const QColors &c) { return on ? c.textSecondary : c.divider; });
        }
    }
}

void ChatHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), c.surface);
    // Drawn after the surface fill, which would cover it otherwise. At a height of 58 the line is
    // at y = 57, the row the layout's margin leaves free.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
}

} // namespace conversation
