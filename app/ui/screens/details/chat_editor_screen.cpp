/*
 * Shows the chat editor as a form over an editing state. The fields are filled from the original
 * chat, each edit goes to the state, and the state's changed signal leads to refresh, which
 * touches only the photo and the save controls and never writes back into a text field, so the
 * cursor stays put while typing. Saving and picking a photo are passed on to the state. The switch
 * rows and the photo button are small widgets of their own, drawn by hand or by their children.
 */
#include "chat_editor_screen.h"

#include "chat_editor_state.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/text_limit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace details {

namespace {

constexpr int kPhotoSize = 96;
constexpr int kBadgeSize = 32;
constexpr int kBadgeRing = 2;
// The description field grows with its text between these bounds; past the upper one it scrolls.
constexpr int kAboutMinLines = 1, kAboutMaxLines = 5;
// The style sheet's padding above and below a field's text.
constexpr int kFieldPaddingV = 26;
constexpr int kSwitchRowHeight = 44;
constexpr int kColumnMax = 560;

} // namespace

// ---- SwitchRow ----

SwitchRow::SwitchRow(const QString &title, bool on, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    // A checkable button flips itself on a click and emits toggled, the signal through which a
    // permission reaches the state.
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    // Repainted on enter and leave, so the highlight follows the pointer.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kSwitchRowHeight);
}

QSize SwitchRow::sizeHint() const { return {320, kSwitchRowHeight}; }

void SwitchRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    // Keyboard focus gets the same highlight as the pointer, so the row can be followed without a
    // mouse.
    if (underMouse() || common::keyboardFocused(this))
        p.fillRect(rect(), c.hover);
    const QSizeF track(38, 22);
    // In a row 320 wide and 44 high the track starts at x = 320 - 4 - 38 = 278 and y = (44 - 22) /
    // 2 = 11. The title, 278 - 16 = 262 wide from x = 4, ends 12 pixels before it and is elided
    // beyond that.
    const QRectF t(width() - 4 - track.width(), (height() - track.height()) / 2, track.width(), track.height());
    p.setFont(theme::font(15.5));
    p.setPen(c.text);
    p.drawText(QRectF(4, 0, t.left() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(t.left() - 16)));
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.accent : theme::withOpacity(c.textSecondary, 0.35));
    p.drawRoundedRect(t, t.height() / 2, t.height() / 2);
    // The knob is 22 - 6 = 16 across, with 3 pixels free around it. With the track from 278 to 316
    // it stands at x = 316 - 3 - 16 = 297 when on and at 278 + 3 = 281 when off.
    const qreal knob = t.height() - 6;
    const qreal x = isChecked() ? t.right() - 3 - knob : t.left() + 3;
    p.setBrush(isChecked() ? c.onAccent : QColor(Qt::white));
    p.drawEllipse(QRectF(x, t.top() + 3, knob, knob));
}

// ---- EditPhoto ----

EditPhoto::EditPhoto(const UiContext &ctx, qint64 seed, QWidget *parent) : QAbstractButton(parent), _seed(seed)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kPhotoSize, kPhotoSize);
    // Starts with an empty spec; setPhoto supplies the real one.
    _avatar = new shared::Avatar(shared::AvatarSpec{}, this);
    _avatar->setObjectName(QStringLiteral("avatar"));
    _avatar->setFileManager(ctx.fileManager());
    // The avatar covers the whole button and would otherwise take the clicks meant for it. The
    // badge needs the same.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(0, 0, kPhotoSize, kPhotoSize);
    // The badge is painted by a child over the avatar, which is a child too.
    class Badge : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QColors &c = QColors::of(this);
            p.setPen(Qt::NoPen);
            // A full disc in the surface colour with a smaller accent disc on top: 32 pixels
            // across and then 32 - 2 * 2 = 28, which leaves a ring 2 pixels wide.
            p.setBrush(c.surface);
            p.drawEllipse(QRectF(rect()));
            p.setBrush(c.accent);
            p.drawEllipse(QRectF(rect()).adjusted(kBadgeRing, kBadgeRing, -kBadgeRing, -kBadgeRing));
            icons::paint(p, QRectF(rect()), u"photo_camera", c.onAccent, 17);
        }
    };
    auto *badge = new Badge(this);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // In the bottom right corner, from 96 - 32 = 64 to 96 both ways.
    badge->setGeometry(kPhotoSize - kBadgeSize, kPhotoSize - kBadgeSize, kBadgeSize, kBadgeSize);
    badge->raise();
}

// Replaces the whole spec each time, so the photo and name are always given together; the seed
// remains the one from construction.
void EditPhoto::setPhoto(const QString &photo, const QString &name)
{
    shared::AvatarSpec spec;
    spec.photo = photo;
    spec.name = name;
    spec.seed = _seed;
    spec.size = kPhotoSize;
    _avatar->setSpec(spec);
}

QSize EditPhoto::sizeHint() const { return {kPhotoSize, kPhotoSize}; }

// Must exist because QAbstractButton leaves it pure virtual. The child widgets do all the drawing.
void EditPhoto::paintEvent(QPaintEvent *) {}

// ---- EditChatScreen ----

EditChatScreen::EditChatScreen(const UiContext &ctx, qint64 chatId, flows::FileChooser pick, QWidget *parent)
    : QWidget(parent), _state(new ChatEditorState(ctx, chatId, this, std::move(pick)))
{
    setObjectName(QStringLiteral("chatEditor"));
    // A reference into the state, which the initialiser list has already created, so the form can
    // be filled from it.
    const Chat &ch = _state->original();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _done = new common::TextButton(format::tr(QStringLiteral("Готово"), QStringLiteral("Done")));
    _done->setObjectName(QStringLiteral("done"));
    // Shares its place in the bar with the done button; refresh shows one or the other.
    _spinner = new common::Spinner(20);
    _spinner->setObjectName(QStringLiteral("saving"));
    auto *action = new QWidget;
    auto *actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 8, 0);
    actionRow->addWidget(_done);
    actionRow->addWidget(_spinner);
    outer->addWidget(common::pageBar(this, format::tr(QStringLiteral("Изменить"), QStringLiteral("Edit")), {action}));

    auto *body = new QWidget;
    outer->addWidget(common::plainScrollArea(body), 1);
    QVBoxLayout *col = common::centredColumn(body, kColumnMax, QMargins(20, 20, 20, 24));

    _photo = new EditPhoto(ctx, ch.id);
    _photo->setObjectName(QStringLiteral("photo"));
    col->addWidget(_photo, 0, Qt::AlignHCenter);
    col->addSpacing(6);
    _removePhoto = new common::TextButton(format::tr(QStringLiteral("Убрать фото"), QStringLiteral("Remove photo")));
    _removePhoto->setObjectName(QStringLiteral("removePhoto"));
    col->addWidget(_removePhoto, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    _title = common::formLineField(QStringLiteral("title"),
                                   format::tr(QStringLiteral("Название"), QStringLiteral("Name")), kChatTitleMax);
    _title->setText(ch.title);
    col->addWidget(_title);
    col->addSpacing(12);

    _about = new QPlainTextEdit;
    _about->setObjectName(QStringLiteral("about"));
    _about->setPlaceholderText(format::tr(QStringLiteral("Описание"), QStringLiteral("Description")));
    _about->setFont(theme::font(16));
    // Tab moves on to the next field and is not typed into the text.
    _about->setTabChangesFocus(true);
    // fitAbout reads this margin back and counts it twice, above and below, which makes 4 pixels.
    _about->document()->setDocumentMargin(2);
    _about->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _about->setPlainText(ch.about);
    common::limitInput(_about, kChatAboutMax);
    col->addWidget(_about);

    // Only the owner gets this field, so the code further down tests _username before using it.
    if (editsUsername(ch)) {
        col->addSpacing(12);
        _username = common::formLineField(QStringLiteral("username"), QString(), kChatUsernameMax);
        common::usernameDecoration(
                _username,
                format::tr(QStringLiteral("публичное_имя (необязательно)"), QStringLiteral("public_name (optional)")));
        _username->setText(ch.username);
        col->addWidget(_username);
        col->addSpacing(8);
        auto *help = new common::Label(usernameHelp(ch), theme::font(13), [](const QColors &c) { return c.textHint; });
        help->setObjectName(QStringLiteral("usernameHelp"));
        help->setWordWrap(true);
        col->addWidget(help);
    }

    if (editsPermissions(ch)) {
        col->addSpacing(24);
        auto *heading = new common::Label(
                format::tr(QStringLiteral("Что могут участники"), QStringLiteral("What members can do")),
                theme::font(14, 600), [](const QColors &c) { return c.accent; });
        heading->setObjectName(QStringLiteral("permissionsHeading"));
        col->addWidget(heading);
        col->addSpacing(6);
        // Adds one switch for one member of Permissions. The row gets its starting value before it
        // is connected, so building it reports no change. The handler copies the member pointer,
        // since the arguments of this call are gone by the time the switch is flipped.
        const auto perm = [&](const QString &key, const QString &title, bool Permissions::*field) {
            auto *row = new SwitchRow(title, ch.permissions.*field);
            row->setObjectName(QStringLiteral("perm.") + key);
            connect(row, &QAbstractButton::toggled, this, [this, field](bool on) { _state->setPermission(field, on); });
            _switches.append(row);
            col->addWidget(row);
        };
        perm(QStringLiteral("send"), format::tr(QStringLiteral("Писать сообщения"), QStringLiteral("Send messages")),
             &Permissions::send);
        perm(QStringLiteral("media"),
             format::tr(QStringLiteral("Отправлять фото, видео и файлы"), QStringLiteral("Send media and files")),
             &Permissions::media);
        perm(QStringLiteral("add_users"),
             format::tr(QStringLiteral("Добавлять участников"), QStringLiteral("Add members")), &Permissions::addUsers);
        perm(QStringLiteral("pin"), format::tr(QStringLiteral("Закреплять сообщения"), QStringLiteral("Pin messages")),
             &Permissions::pin);
        perm(QStringLiteral("edit_info"),
             format::tr(QStringLiteral("Менять название и фото"), QStringLiteral("Change name and photo")),
             &Permissions::editInfo);
    }
    col->addStretch(1);

    // Connected after the fields are filled, so the filling itself tells the state nothing; that
    // is why the values are handed over by hand below.
    connect(_done, &QAbstractButton::clicked, this, &EditChatScreen::_save);
    connect(_photo, &QAbstractButton::clicked, this, [this] { common::Request(this).start(_pickPhoto()); });
    connect(_removePhoto, &QAbstractButton::clicked, _state, &ChatEditorState::removePhoto);
    connect(_title, &QLineEdit::textChanged, _state, &ChatEditorState::setTitle);
    connect(_about, &QPlainTextEdit::textChanged, this, [this] {
        // This signal carries no text, unlike the one of the line fields, so the text is read from
        // the widget.
        _state->setAbout(_about->toPlainText());
        fitAbout();
    });
    if (_username)
        connect(_username, &QLineEdit::textChanged, _state, &ChatEditorState::setUsername);
    connect(_state, &ChatEditorState::changed, this, &EditChatScreen::refresh);
    // The fields as they show, after whatever their limits cut.
    _state->setTitle(_title->text());
    _state->setAbout(_about->toPlainText());
    if (_username)
        _state->setUsername(_username->text());
    _about->installEventFilter(this);
    fitAbout();
    refresh();
}

QAbstractButton *EditChatScreen::doneButton() const { return _done; }
QAbstractButton *EditChatScreen::removePhotoButton() const { return _removePhoto; }

const Chat &EditChatScreen::original() const { return _state->original(); }
EditorFields EditChatScreen::fields() const { return _state->fields(); }
bool EditChatScreen::saving() const { return _state->saving(); }
const QString &EditChatScreen::avatarId() const { return _state->fields().avatar; }
bool EditChatScreen::photoOnTheWay() const { return _state->photoOnTheWay(); }

void EditChatScreen::refresh()
{
    const EditorFields &f = _state->fields();
    _photo->setPhoto(f.avatar, f.title);
    // Offered only while there is a photo to remove.
    _removePhoto->setVisible(!f.avatar.isEmpty());
    _done->setVisible(!_state->saving());
    _spinner->setVisible(_state->saving());
}

// Sets the height from the number of wrapped lines. It has to run again whenever the text or the
// width changes.
void EditChatScreen::fitAbout()
{
    // Measured from the text at the field's width: the plain-text layout counts lines of
    // blocks it has not laid out yet as one, so it stays one line until it is shown.
    const QFontMetrics fm(_about->font());
    const int margin = int(std::ceil(2 * _about->document()->documentMargin()));
    // A field not laid out yet can be narrower than its margin, and a width of zero or less gives
    // nothing to wrap in.
    const int width = std::max(1, _about->viewport()->width() - margin);
    QString text = _about->toPlainText();
    // An empty text, or an empty last line after a newline, has nothing to measure. The added
    // space makes it count as a line, so there is room for the cursor; it goes only into this
    // copy.
    if (text.isEmpty() || text.endsWith(u'\n'))
        text.append(u' ');
    const int height = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    // Rounds to the nearest line, since the measured height need not be a whole multiple of the
    // spacing. With a spacing of 20, a height of 58 gives (58 + 10) / 20 = 3, where plain division
    // would give 2.
    const int lines = std::max(1, (height + fm.lineSpacing() / 2) / fm.lineSpacing());
    const int shown = std::clamp(lines, kAboutMinLines, kAboutMaxLines);
    const int chrome = kFieldPaddingV + margin;
    // Three lines at a spacing of 20 take 26 + 4 + 60 = 90 pixels; eight are held to five and take
    // 130. The field never gets lower than the other form fields.
    _about->setFixedHeight(std::max(common::kFormFieldHeight, chrome + shown * fm.lineSpacing()));
    // Up to five lines fit whole, so the bar stays off and takes no width from the text.
    _about->setVerticalScrollBarPolicy(lines > kAboutMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool EditChatScreen::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == _about && e->type() == QEvent::Resize)
        fitAbout();
    // The event is only watched, not consumed, so the field still handles its own resize.
    return QWidget::eventFilter(watched, e);
}

// Hands on the state's own task, so no code of this page runs after the wait.
QCoro::Task<> EditChatScreen::_pickPhoto() { return _state->pickPhoto(); }

void EditChatScreen::_save() { _state->save(); }

void EditChatScreen::paintEvent(QPaintEvent *)
{
    // Fills the page with the same surface colour that rings the camera badge.
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace details
