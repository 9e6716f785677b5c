/*
 * Lists the account's devices and starts the actions on them: linking, joining another account,
 * disconnecting and signing out. _load fetches the list into _devices and refresh splits it into
 * this device and the others, drawing each as a DeviceRow. Loading happens on opening, after a
 * DeviceChanged event from the client and after a disconnect, so the rows follow the server's
 * replies and are not edited locally. Disconnecting and signing out first ask for confirmation,
 * and their callbacks check that the page is still mounted before they go on.
 */
#include "devices_screen.h"

#include "account_rules.h"
#include "account_views.h"

#include "core/ops/account.h"
#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/text_block.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace settings {

namespace {

// Measures of a row, shared by its fixed height and its painting; kClose is the side of the close
// mark.
constexpr qreal kRowPadH = 20;
constexpr qreal kRowPadV = 12;
constexpr qreal kTile = 44;
constexpr qreal kGap = 14;
constexpr qreal kClose = 20;

// One device: the platform tile, name, version line and activity; other devices have a
// close mark and disconnect on a tap.
class DeviceRow : public QAbstractButton {
public:
    explicit DeviceRow(DeviceInfo device) : _d(std::move(device))
    {
        setObjectName(QStringLiteral("device.") + QString::number(_d.id));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // 2 * 12 of padding plus 58 for the three lines gives a height of 82. It is fixed, so the
        // painting below centres its content instead of growing the row.
        setFixedHeight(int(2 * kRowPadV + 58));
        // The row of this device cannot be disconnected here: it gets no hand cursor, no hover
        // colour, no close mark and, in refresh, no click handler.
        if (!_d.current)
            setCursor(Qt::PointingHandCursor);
        setAccessibleName(_d.name);
    }
    const DeviceInfo &device() const { return _d; }
    QSize sizeHint() const override { return {360, height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        if (_hover && !_d.current)
            p.fillRect(rect(), c.hover);
        // Centred vertically: in a row 82 high the tile of 44 starts at (82 - 44) / 2 = 19.
        const QRectF tile(kRowPadH, (height() - kTile) / 2, kTile, kTile);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawRoundedRect(tile, 12, 12);
        icons::paint(p, tile, platformIcon(_d.platform), c.accent, 24);
        // The texts start at 20 + 44 + 14 = 78. On the right they stop at the padding, or before
        // the close mark and its gap: a row 360 wide leaves 306 - 78 = 228 for another device and
        // 340 - 78 = 262 for this one.
        const qreal left = tile.right() + kGap;
        const qreal right = width() - kRowPadH - (_d.current ? 0 : kClose + kGap);
        // Never below 1, so a very narrow row does not measure its texts with a zero or negative
        // width.
        const qreal w = std::max(1.0, right - left);
        const shared::TextBlock name{_d.name, theme::font(16, 500), 0, 1, Qt::AlignLeft};
        const shared::TextBlock version{deviceVersionLine(_d), theme::font(13.5), 0, 1, Qt::AlignLeft};
        const shared::TextBlock activity{deviceActivityLine(_d), theme::font(13.5), 0, 1, Qt::AlignLeft};
        const qreal h1 = shared::measureText(name, w).height();
        const qreal h2 = shared::measureText(version, w).height();
        const qreal h3 = shared::measureText(activity, w).height();
        // The three lines are centred as one block; the 4 stands for the two gaps of 2 added to y
        // further down.
        qreal y = (height() - h1 - h2 - h3 - 4) / 2;
        shared::drawText(p, QRectF(left, y, w, h1), name, c.text);
        y += h1 + 2;
        shared::drawText(p, QRectF(left, y, w, h2), version, c.textSecondary);
        y += h2 + 2;
        // An active device has its activity line in the accent colour, another one in the hint
        // colour.
        shared::drawText(p, QRectF(left, y, w, h3), activity, deviceActive(_d) ? c.accent : c.textHint);
        // The mark is only painted and is no button of its own: the whole row takes the click.
        if (!_d.current)
            icons::paint(p, QRectF(width() - kRowPadH - kClose, (height() - kClose) / 2, kClose, kClose), u"close",
                         c.textHint, kClose);
    }
    // Hover is kept in a flag because paintEvent draws the background itself, so both enter and
    // leave have to ask for a repaint.
    void enterEvent(QEnterEvent *) override
    {
        _hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        _hover = false;
        update();
    }

private:
    DeviceInfo _d;
    bool _hover = false;
};

} // namespace

DevicesScreen::DevicesScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("devices"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(common::pageBar(this, format::tr(QStringLiteral("Устройства"), QStringLiteral("Devices"))));
    _body = new QStackedWidget;
    outer->addWidget(_body, 1);
    _loading = centredSpinner();
    _body->addWidget(_loading);

    auto *content = new QWidget;
    _list = common::plainScrollArea(content);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 16, 0, 16);
    col->setSpacing(0);
    // Created here but connected further down, once the page's layout is complete.
    auto *link = new common::FilledButton(
            format::tr(QStringLiteral("Привязать устройство"), QStringLiteral("Link a device")));
    link->setObjectName(QStringLiteral("linkDevice"));
    link->setIconName(QStringLiteral("link"));
    auto *linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(20, 0, 20, 0);
    linkRow->addWidget(link);
    col->addLayout(linkRow);
    col->addWidget(shared::SectionText::hint(format::tr(
            QStringLiteral("Откройте Quorvel на другом телефоне или компьютере и привяжите его кодом — переписка будет "
                           "общей."),
            QStringLiteral("Open Quorvel on another phone or computer and link it with a code to share the same "
                           "chats."))));
    col->addWidget(
            shared::SectionText::title(format::tr(QStringLiteral("Это устройство"), QStringLiteral("This device"))));
    // An empty layout that holds the place of this device's row between the fixed widgets; refresh
    // fills it, and _otherRows likewise, without touching the rest of the column.
    _thisRows = new QVBoxLayout;
    _thisRows->setSpacing(0);
    col->addLayout(_thisRows);
    _othersTitle = shared::SectionText::title(
            format::tr(QStringLiteral("Другие устройства"), QStringLiteral("Other devices")));
    _othersTitle->setObjectName(QStringLiteral("othersTitle"));
    col->addWidget(_othersTitle);
    _otherRows = new QVBoxLayout;
    _otherRows->setSpacing(0);
    col->addLayout(_otherRows);
    col->addWidget(divider());
    col->addWidget(menuRow(
            QStringLiteral("joinWithCode"), QStringLiteral("login"),
            format::tr(QStringLiteral("Войти в другой аккаунт по коду"),
                       QStringLiteral("Join another account with a code")),
            [this] { pages::show(this, _ctx, pages::EnterCode{}); },
            format::tr(QStringLiteral("привязать это устройство к аккаунту с другого устройства"),
                       QStringLiteral("link this device to an account from another device"))));
    col->addWidget(menuRow(
            QStringLiteral("signOut"), QStringLiteral("logout"),
            format::tr(QStringLiteral("Выйти из аккаунта"), QStringLiteral("Sign out")), [this] { _logout(); }, {},
            true));
    col->addStretch(1);
    _body->addWidget(_list);

    connect(link, &QAbstractButton::clicked, this,
            [this] { pages::show(this, _ctx, pages::SettingsPage{QStringLiteral("linkDevice")}); });
    // Device events lead to a fresh fetch, and what the event carries is not merged into the list.
    // With this as the context object, the connection ends with the page.
    if (_ctx.client)
        connect(_ctx.client, &QClient::appEvent, this, [this](const AppEvent &event) {
            if (std::holds_alternative<DeviceChanged>(event))
                common::Request(this).start(_load());
        });
    // Shows the spinner first, as _devices is still unset.
    refresh();
    common::Request(this).start(_load());
}

// Finds a row by the object name DeviceRow gives itself, for instance "device.7" for id 7, and
// returns null when there is none.
QWidget *DevicesScreen::row(qint64 deviceId) const
{
    return findChild<QWidget *>(QStringLiteral("device.") + QString::number(deviceId));
}

QCoro::Task<> DevicesScreen::_load()
{
    // Counts the loads started, including those that bring no list.
    ++_loads;
    QCoro::Task<std::optional<QList<DeviceInfo>>> loading
            = common::Request(this, _ctx).run(ops::account::devices(_ctx.client));
    std::optional<QList<DeviceInfo>> list = co_await std::move(loading);
    // Without a reply the previous list stays on show, or the spinner if there has been none.
    if (!list)
        co_return;
    _devices = std::move(*list);
    refresh();
}

void DevicesScreen::_remove(const DeviceInfo &device)
{
    QPointer<DevicesScreen> self(this);
    common::ConfirmOptions options;
    options.text = disconnectText(device.name);
    options.danger = true;
    // The id is copied because the answer comes later, and by then a reload may have replaced the
    // row whose handler owns the device passed in.
    const qint64 id = device.id;
    common::confirmThen(this, format::tr(QStringLiteral("Отключить"), QStringLiteral("Disconnect")),
                        format::tr(QStringLiteral("Отключить устройство?"), QStringLiteral("Disconnect device?")),
                        options, [self, id](bool yes) {
                            // The page can be closed while the question is open. self turns null
                            // if it was destroyed, and mounted is asked before the page is used.
                            if (!yes || !mounted(self))
                                return;
                            common::Request(self).start(self->_disconnect(id));
                        });
}

QCoro::Task<> DevicesScreen::_disconnect(qint64 deviceId)
{
    // One request object is kept across the wait: it supplies the client for the operation and
    // afterwards tells whether the page is still in place.
    const common::Request request(this, _ctx);
    QCoro::Task<bool> removing = request.run(ops::account::disconnectDevice(request.client(), deviceId));
    co_await std::move(removing);
    // Whatever the outcome, the list shows what the server has now.
    if (!request.inPlace())
        co_return;
    QCoro::Task<> reloading = _load();
    co_await std::move(reloading);
}

void DevicesScreen::_logout()
{
    QPointer<DevicesScreen> self(this);
    common::ConfirmOptions options;
    // _devices is passed as the optional it is, since signing out is possible before the list has
    // loaded.
    options.text = signOutText(_devices);
    options.danger = true;
    common::confirmThen(this, format::tr(QStringLiteral("Выйти"), QStringLiteral("Sign out")),
                        format::tr(QStringLiteral("Выйти из аккаунта на этом устройстве?"),
                                   QStringLiteral("Sign out on this device?")),
                        options, [self](bool yes) {
                            if (!yes || !mounted(self))
                                return;
                            // Logging out is handed over as a function of the client, so
                            // leaveAccount decides when it starts.
                            leaveAccount(self, self->_ctx, [](QClient *c) { return ops::account::logout(c); });
                        });
}

// Rebuilds both groups from _devices. The current flag picks the group, whatever the position in
// the reply: for A, B (current), C the first group gets B and the second A, then C.
void DevicesScreen::refresh()
{
    if (!_devices) {
        _body->setCurrentWidget(_loading);
        return;
    }
    // The list is the page's own copy of the last reply; each reply replaces it.
    clearRows(_thisRows);
    clearRows(_otherRows);
    bool others = false;
    for (const DeviceInfo &d : *_devices) {
        auto *row = new DeviceRow(d);
        if (d.current) {
            _thisRows->addWidget(row);
        } else {
            others = true;
            // The handler keeps its own copy of the device, because d refers into a list that the
            // next reply replaces.
            connect(row, &QAbstractButton::clicked, this, [this, d] { _remove(d); });
            _otherRows->addWidget(row);
        }
    }
    // The title would stand over nothing when this is the only device, so it is hidden then.
    _othersTitle->setVisible(others);
    _body->setCurrentWidget(_list);
}

} // namespace settings
