#include "chat_editor_screen.h"

#include "core/app.h"
#include "core/ops/chats.h"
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
    if (underMouse() || common::keyboardFocused(this))
        p.fillRect(rect(), c.hover);
    const QSizeF track(38, 22);
    const QRectF t(width() - 4 - track.width(), (height() - track.height()) / 2, track.width(), track.height());
    p.setFont(theme::font(15.5));
    p.setPen(c.text);
    p.drawText(QRectF(4, 0, t.left() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(t.left() - 16)));
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.accent : theme::withOpacity(c.textSecondary, 0.35));
    p.drawRoundedRect(t, t.height() / 2, t.height() / 2);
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
    _avatar = new shared::Avatar(shared::AvatarSpec{}, this);
    _avatar->setObjectName(QStringLiteral("avatar"));
    _avatar->setFileManager(ctx.fileManager());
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
            p.setBrush(c.surface);
            p.drawEllipse(QRectF(rect()));
            p.setBrush(c.accent);
            p.drawEllipse(QRectF(rect()).adjusted(kBadgeRing, kBadgeRing, -kBadgeRing, -kBadgeRing));
            icons::paint(p, QRectF(rect()), u"photo_camera", c.onAccent, 17);
        }
    };
    auto *badge = new Badge(this);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setGeometry(kPhotoSize - kBadgeSize, kPhotoSize - kBadgeSize, kBadgeSize, kBadgeSize);
    badge->raise();
}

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

void EditPhoto::paintEvent(QPaintEvent *) {}

// ---- EditChatScreen ----

EditChatScreen::EditChatScreen(const UiContext &ctx, qint64 chatId, flows::FileChooser pick, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _pick(std::move(pick))
{
    setObjectName(QStringLiteral("chatEditor"));
    if (const Chat *chat = ctx.client ? ctx.client->chats().find(chatId) : nullptr)
        _ch = *chat;
    else
        _ch.id = chatId;
    _avatar = _ch.avatar;
    _perms = _ch.permissions;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _done = new common::TextButton(format::tr(QStringLiteral("Готово"), QStringLiteral("Done")));
    _done->setObjectName(QStringLiteral("done"));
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

    _photo = new EditPhoto(ctx, _ch.id);
    _photo->setObjectName(QStringLiteral("photo"));
    col->addWidget(_photo, 0, Qt::AlignHCenter);
    col->addSpacing(6);
    _removePhoto = new common::TextButton(format::tr(QStringLiteral("Убрать фото"), QStringLiteral("Remove photo")));
    _removePhoto->setObjectName(QStringLiteral("removePhoto"));
    col->addWidget(_removePhoto, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    _title = common::formLineField(QStringLiteral("title"),
                                   format::tr(QStringLiteral("Название"), QStringLiteral("Name")), kChatTitleMax);
    _title->setText(_ch.title);
    col->addWidget(_title);
    col->addSpacing(12);

    _about = new QPlainTextEdit;
    _about->setObjectName(QStringLiteral("about"));
    _about->setPlaceholderText(format::tr(QStringLiteral("Описание"), QStringLiteral("Description")));
    _about->setFont(theme::font(16));
    _about->setTabChangesFocus(true);
    _about->document()->setDocumentMargin(2);
    _about->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _about->setPlainText(_ch.about);
    common::limitInput(_about, kChatAboutMax);
    col->addWidget(_about);

    if (editsUsername(_ch)) {
        col->addSpacing(12);
        _username = common::formLineField(QStringLiteral("username"), QString(), kChatUsernameMax);
        common::usernameDecoration(
                _username,
                format::tr(QStringLiteral("публичное_имя (необязательно)"), QStringLiteral("public_name (optional)")));
        _username->setText(_ch.username);
        col->addWidget(_username);
        col->addSpacing(8);
        auto *help = new common::Label(usernameHelp(_ch), theme::font(13), [](const QColors &c) { return c.textHint; });
        help->setObjectName(QStringLiteral("usernameHelp"));
        help->setWordWrap(true);
        col->addWidget(help);
    }

    if (editsPermissions(_ch)) {
        col->addSpacing(24);
        auto *heading = new common::Label(
                format::tr(QStringLiteral("Что могут участники"), QStringLiteral("What members can do")),
                theme::font(14, 600), [](const QColors &c) { return c.accent; });
        heading->setObjectName(QStringLiteral("permissionsHeading"));
        col->addWidget(heading);
        col->addSpacing(6);
        const auto perm = [&](const QString &key, const QString &title, bool Permissions::*field) {
            auto *row = new SwitchRow(title, _perms.*field);
            row->setObjectName(QStringLiteral("perm.") + key);
            connect(row, &QAbstractButton::toggled, this, [this, field](bool on) {
                _perms.*field = on;
                refresh();
            });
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

    connect(_done, &QAbstractButton::clicked, this, &EditChatScreen::_save);
    connect(_photo, &QAbstractButton::clicked, this,
            [this] { app::spawn(QStringLiteral("chat_editor"), _pickPhoto()); });
    connect(_removePhoto, &QAbstractButton::clicked, this, [this] {
        _avatar.clear();
        refresh();
    });
    connect(_title, &QLineEdit::textChanged, this, &EditChatScreen::refresh);
    connect(_about, &QPlainTextEdit::textChanged, this, &EditChatScreen::fitAbout);
    _about->installEventFilter(this);
    fitAbout();
    refresh();
}

QAbstractButton *EditChatScreen::doneButton() const { return _done; }
QAbstractButton *EditChatScreen::removePhotoButton() const { return _removePhoto; }

EditorFields EditChatScreen::fields() const
{
    return EditorFields{_title->text(), _about->toPlainText(), _username ? _username->text() : _ch.username, _avatar,
                        _perms};
}

void EditChatScreen::refresh()
{
    _photo->setPhoto(_avatar, _title->text());
    _removePhoto->setVisible(!_avatar.isEmpty());
    _done->setVisible(!_saving);
    _spinner->setVisible(_saving);
}

void EditChatScreen::fitAbout()
{
    // Measured from the text at the field's width: the plain-text layout counts lines of
    // blocks it has not laid out yet as one, so it stays one line until it is shown.
    const QFontMetrics fm(_about->font());
    const int margin = int(std::ceil(2 * _about->document()->documentMargin()));
    const int width = std::max(1, _about->viewport()->width() - margin);
    QString text = _about->toPlainText();
    if (text.isEmpty() || text.endsWith(u'\n'))
        text.append(u' ');
    const int height = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    const int lines = std::max(1, (height + fm.lineSpacing() / 2) / fm.lineSpacing());
    const int shown = std::clamp(lines, kAboutMinLines, kAboutMaxLines);
    const int chrome = kFieldPaddingV + margin;
    _about->setFixedHeight(std::max(common::kFormFieldHeight, chrome + shown * fm.lineSpacing()));
    _about->setVerticalScrollBarPolicy(lines > kAboutMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool EditChatScreen::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == _about && e->type() == QEvent::Resize)
        fitAbout();
    return QWidget::eventFilter(watched, e);
}

QCoro::Task<> EditChatScreen::_pickPhoto()
{
    QPointer<EditChatScreen> self(this);
    ++_photosOnTheWay;
    QCoro::Task<std::optional<QString>> picking = flows::pickAndUploadAvatar(this, _ctx, _pick);
    const std::optional<QString> id = co_await std::move(picking);
    if (!self)
        co_return;
    --_photosOnTheWay;
    if (id)
        _avatar = *id;
    if (_saveWaits && _photosOnTheWay == 0) {
        _saveWaits = false;
        if (id && common::viewAlive(this)) {
            send();
            co_return;
        }
        // The photo did not come (its toast said why): everything stays for another "Done".
        _saving = false;
    }
    refresh();
}

void EditChatScreen::_save()
{
    if (_saving)
        return;
    if (_photosOnTheWay > 0) {
        // The photo chosen is still uploading: the save goes out with it once it has its id.
        _saving = true;
        _saveWaits = true;
        refresh();
        return;
    }
    send();
}

void EditChatScreen::send()
{
    common::Request(this, QStringLiteral("chat_editor"))
            .busy([this](bool on) {
                _saving = on;
                refresh();
            })
            .start(ops::chats::save(_ctx.client, _ch.id, editorChange(_ch, fields())),
                   [this] { common::closePage(this); });
}

void EditChatScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace details
