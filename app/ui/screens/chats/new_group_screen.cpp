/*
 * Collects the input for a new group or channel and runs the creation request. The group flow
 * awaits a people picker and passes the chosen ids to the group form, while the channel form
 * stands alone. Both forms check the title, capture the field values and go through the same
 * helper, which marks the form busy, awaits the reply and opens the chat. The busy flag must be
 * set before the request starts, because it is what turns away a second submission. A failure
 * clears it, and a success leaves it set.
 */
#include "new_group_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/ops/chats.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/user_picker_screen.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/text_limit.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace new_chat {

namespace {

constexpr int kPhotoSize = 64;
constexpr int kFieldHeight = 48;
constexpr int kAboutMinLines = 1, kAboutMaxLines = 4;
// The style sheet's padding above and below a field's text.
constexpr int kFieldPaddingV = 26;

// A form's scrolling column on the page's surface, under its page bar.
QVBoxLayout *formColumn(QWidget *page, const QString &title)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(common::pageBar(page, title));
    auto *body = new QWidget;
    QScrollArea *scroll = common::plainScrollArea(body);
    outer->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 16, 20, 24);
    col->setSpacing(0);
    return col;
}

common::Label *secondaryText(const QString &text, qreal px, std::function<QColor(const QColors &)> role)
{
    auto *l = new common::Label(text, theme::font(px), std::move(role));
    l->setWordWrap(true);
    return l;
}

QLineEdit *lineField(const QString &objectName, const QString &hint, int max)
{
    return common::formLineField(objectName, hint, max);
}

// A create request whose reply could not be read counts as a failure with the network
// layer's generic text: nothing is opened then.
using CreateRequest = std::function<QCoro::Task<ops::chats::Created>(QClient *)>;
// The request is taken by value so that the coroutine keeps its own copy while suspended; a
// reference to the caller's function could dangle before the reply arrives.
QCoro::Task<ops::chats::Created> readCreated(QClient *client, CreateRequest request)
{
    try {
        // The request is called inside the try block, so a standard exception thrown while it is
        // being built is converted like one thrown while awaiting the reply.
        QCoro::Task<ops::chats::Created> sent = request(client);
        co_return co_await std::move(sent);
    } catch (const ApiException &) {
        // API errors and cancellations pass through unchanged, so the general handler below does
        // not replace them with the generic network message.
        throw;
    } catch (const CancelledException &) {
        throw;
    } catch (const std::exception &) {
        throw ApiException(0, QStringLiteral("network"), genericErrorText());
    }
}

// Runs a create request and opens the chat it gives. Busy is kept after success (the
// page goes with the chat's opening); after a failure the form, when still shown, is
// idle again and the message is toasted.
void startCreate(QWidget *form, const UiContext &ctx, CreateRequest request, std::function<void(bool)> setBusy)
{
    // Checked before the form turns busy: no request would follow to clear the flag, and the form
    // would stay locked.
    if (!ctx.client) {
        common::toast(form, genericErrorText());
        return;
    }
    setBusy(true);
    common::Request(form, ctx)
            .onError([form, setBusy](const QString &text) {
                setBusy(false);
                common::toast(form, text);
            })
            .start(readCreated(ctx.client, std::move(request)),
                   [client = ctx.client, nav = QPointer<Nav>(ctx.nav)](const ops::chats::Created &created) {
                       // The navigation object may be gone by the time the reply arrives, hence
                       // the guarded pointer. The chat is opened before the notice about skipped
                       // people is given, and a skipped count of zero gives no notice.
                       if (nav)
                           nav->openChat(created.chat.id);
                       if (created.skipped > 0)
                           client->notice(skippedNoticeText());
                   });
}

} // namespace

// ---- the group flow ----

QCoro::Task<> startNewGroup(QWidget *contextWidget, UiContext ctx)
{
    QPointer<QWidget> context(contextWidget);
    pickers::UserPickerArgs args;
    args.pageTitle = format::tr(QStringLiteral("Новая группа"), QStringLiteral("New group"));
    args.confirmLabel = format::tr(QStringLiteral("Далее"), QStringLiteral("Next"));
    // Zero lets the user go on with nobody picked. That yields an empty list, which is still a
    // value, so the form opens; closing the picker yields no value and ends the flow below.
    args.minSelection = 0;
    auto *picker = new pickers::UserPickerScreen(ctx, std::move(args));
    QCoro::Task<std::optional<QList<qint64>>> opened = common::openPageFor<QList<qint64>>(contextWidget, picker);
    const std::optional<QList<qint64>> picked = co_await std::move(opened);
    if (!picked || !context)
        co_return;
    common::openPageThen(context, new NewGroupScreen(ctx, *picked), kGroupCardHeight, {});
}

// ---- NewGroupScreen ----

NewGroupScreen::NewGroupScreen(const UiContext &ctx, QList<qint64> pickedUserIds, common::AvatarPicker pick,
                               QWidget *parent)
    : QWidget(parent), _ctx(ctx), _picked(std::move(pickedUserIds))
{
    setObjectName(QStringLiteral("newGroup"));
    // Without a picker from the caller, the photo button uses the standard pick-and-upload flow.
    // This must be settled before the picker is moved into the button.
    if (!pick)
        pick = [ctx](QWidget *context) { return flows::pickAndUploadAvatar(context, ctx); };
    QVBoxLayout *col = formColumn(this, format::tr(QStringLiteral("Новая группа"), QStringLiteral("New group")));

    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    _photo = new common::PhotoButton(kPhotoSize, std::move(pick), [this] { return _ctx.fileManager(); });
    _photo->setObjectName(QStringLiteral("photo"));
    row->addWidget(_photo);
    _name = lineField(QStringLiteral("name"),
                      format::tr(QStringLiteral("Название группы"), QStringLiteral("Group name")), kTitleMax);
    row->addWidget(_name, 1);
    col->addLayout(row);
    col->addSpacing(18);

    auto *summary = secondaryText(QString(), 14, [](const QColors &c) { return c.textSecondary; });
    summary->setObjectName(QStringLiteral("summary"));
    _summary = summary;
    col->addWidget(_summary);
    col->addSpacing(24);

    _createButton
            = new common::FilledButton(format::tr(QStringLiteral("Создать группу"), QStringLiteral("Create group")));
    _createButton->setObjectName(QStringLiteral("create"));
    col->addWidget(_createButton);
    col->addStretch(1);

    connect(_name, &QLineEdit::returnPressed, this, &NewGroupScreen::_create);
    connect(_createButton, &QAbstractButton::clicked, this, &NewGroupScreen::_create);
    // The summary shows the picked people's names, so it is rebuilt when the client reports a
    // changed user. Without a client the names come out empty and there is nothing to follow.
    if (_ctx.client)
        connect(_ctx.client, &QClient::userChanged, this, &NewGroupScreen::refreshSummary);
    refreshSummary();
}

// Defined here because the header only forward-declares the button class, and converting its
// pointer to the base class needs the full definition.
QAbstractButton *NewGroupScreen::createButton() const { return _createButton; }

void NewGroupScreen::refreshSummary()
{
    QPointer<QClient> client(_ctx.client);
    _summary->setText(groupSummary(_picked, [client](qint64 id) { return client ? client->userName(id) : QString(); }));
}

void NewGroupScreen::showEvent(QShowEvent *) { _name->setFocus(Qt::OtherFocusReason); }

// The flag and the button's look change together. The flag is what stops Enter in the name field,
// which reaches _create() without passing through the button.
void NewGroupScreen::setBusy(bool busy)
{
    _busy = busy;
    _createButton->setBusy(busy);
}

void NewGroupScreen::_create()
{
    // Enter in the name field while a creation runs must not create a second group.
    if (_busy)
        return;
    // A name of spaces only trims to nothing and is refused here, before the form turns busy, so
    // the user can correct it and try again.
    const QString title = _name->text().trimmed();
    if (title.isEmpty()) {
        common::toast(this, emptyGroupNameText());
        return;
    }
    // The title, ids and photo id are copied into the request at this moment, so edits made while
    // it runs do not change what is sent. The photo id is whatever the button holds now.
    startCreate(
            this, _ctx,
            [title, ids = _picked, avatar = _photo->photoId()](QClient *client) {
                return ops::chats::createGroup(client, title, ids, avatar);
            },
            [this](bool on) { setBusy(on); });
}

void NewGroupScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

// ---- NewChannelScreen ----

NewChannelScreen::NewChannelScreen(const UiContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("newChannel"));
    QVBoxLayout *col = formColumn(this, format::tr(QStringLiteral("Новый канал"), QStringLiteral("New channel")));
    col->addWidget(secondaryText(
            format::tr(QStringLiteral("Канал — это лента: публикуете вы и администраторы, остальные читают."),
                       QStringLiteral("A channel is a feed: you and the admins post, everyone else reads.")),
            14.5, [](const QColors &c) { return c.textSecondary; }));
    col->addSpacing(18);

    _name = lineField(QStringLiteral("name"),
                      format::tr(QStringLiteral("Название канала"), QStringLiteral("Channel name")), kTitleMax);
    col->addWidget(_name);
    col->addSpacing(12);

    _about = new QPlainTextEdit;
    _about->setObjectName(QStringLiteral("about"));
    _about->setPlaceholderText(
            format::tr(QStringLiteral("Описание (необязательно)"), QStringLiteral("Description (optional)")));
    _about->setFont(theme::font(16));
    // Tab moves on to the next field instead of inserting a tab character into the description.
    _about->setTabChangesFocus(true);
    _about->document()->setDocumentMargin(2);
    _about->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    common::limitInput(_about, kAboutMax);
    col->addWidget(_about);
    col->addSpacing(12);

    // The hint is left empty here because the placeholder text is handed to the username
    // decoration just below.
    _username = lineField(QStringLiteral("username"), QString(), kUsernameMax);
    common::usernameDecoration(
            _username,
            format::tr(QStringLiteral("public_name (необязательно)"), QStringLiteral("public_name (optional)")));
    col->addWidget(_username);
    col->addSpacing(8);
    col->addWidget(secondaryText(format::tr(QStringLiteral("С публичным именем канал можно найти в поиске. Без него "
                                                           "вступить можно только по ссылке-приглашению."),
                                            QStringLiteral("With a public username the channel can be found in search. "
                                                           "Without it people join only by invite "
                                                           "link.")),
                                 13, [](const QColors &c) { return c.textHint; }));
    col->addSpacing(24);

    _createButton
            = new common::FilledButton(format::tr(QStringLiteral("Создать канал"), QStringLiteral("Create channel")));
    _createButton->setObjectName(QStringLiteral("create"));
    col->addWidget(_createButton);
    col->addStretch(1);

    // The document's size changes when lines are added, removed or wrapped anew, so the field's
    // height follows both typing and a change of width. The direct call at the end of the
    // constructor sets the first height.
    connect(_about->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NewChannelScreen::fitAbout);
    connect(_createButton, &QAbstractButton::clicked, this, &NewChannelScreen::_create);
    fitAbout();
}

QAbstractButton *NewChannelScreen::createButton() const { return _createButton; }

void NewChannelScreen::fitAbout()
{
    // The plain-text layout measures its height in lines; past the fourth the field scrolls.
    const int lines = int(std::ceil(_about->document()->documentLayout()->documentSize().height()));
    // With a margin of 2 the chrome is 26 + 4 = 30 pixels. At a line spacing of 20, one line gives
    // 50, while six lines are cut to four and give 110 with scrolling allowed. At a spacing of 17,
    // one line gives 47 and is raised to the minimum of 48.
    const int shown = std::clamp(lines, kAboutMinLines, kAboutMaxLines);
    const int chrome = kFieldPaddingV + int(std::ceil(2 * _about->document()->documentMargin()));
    _about->setFixedHeight(std::max(kFieldHeight, chrome + shown * QFontMetrics(_about->font()).lineSpacing()));
    _about->setVerticalScrollBarPolicy(lines > kAboutMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void NewChannelScreen::showEvent(QShowEvent *) { _name->setFocus(Qt::OtherFocusReason); }

void NewChannelScreen::setBusy(bool busy)
{
    _busy = busy;
    _createButton->setBusy(busy);
}

void NewChannelScreen::_create()
{
    if (_busy)
        return;
    const QString title = _name->text().trimmed();
    if (title.isEmpty()) {
        common::toast(this, emptyChannelNameText());
        return;
    }
    // Only the title is required. An empty description or username is passed on as an empty
    // string, and both are trimmed and copied when the button is pressed.
    startCreate(
            this, _ctx,
            [title, about = _about->toPlainText().trimmed(), username = _username->text().trimmed()](QClient *client) {
                return ops::chats::createChannel(client, title, about, username);
            },
            [this](bool on) { setBusy(on); });
}

// The colour is looked up at each paint, not stored, so a repaint picks up the palette then in
// force.
void NewChannelScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace new_chat
