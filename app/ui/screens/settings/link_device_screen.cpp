/*
 * Shows a short-lived code, as text and as a QR code, with which another device can join this
 * account. _load fetches the code and its expiry, refresh displays either that or the spinner or
 * error, and a timer calls tick to move the countdown and fetch a new code once the old one has
 * run out. Expiry is judged by the wall clock, the gap between fetches by _monotonic. A "linked"
 * event from the client ends it: _closing is set, a toast names the device and the page closes.
 */
#include "link_device_screen.h"

#include "account_views.h"

#include "core/app.h"
#include "core/client.h"
#include "core/ops/account.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/qr_view.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

namespace {

constexpr qreal kQrSide = 220;
constexpr int kColumnMax = 420;
constexpr qreal kStepCircle = 24;

// Any character a code can hold, for the width of the cells.
const QString kCodeAlphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// The code on its plate; a tap copies it.
class CodePlate : public QAbstractButton {
public:
    CodePlate()
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(64);
    }
    QSize sizeHint() const override { return {260, 64}; }

protected:
    // Draws the code character by character into the cells of codeCells, which returns one cell
    // for each character, so the same index serves both.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        const QFont f = codeFont();
        p.setFont(f);
        p.setPen(c.accent);
        // The button's own text, set by refresh to the grouped form of the code.
        const QString shown = text();
        const QList<QRectF> cells = codeCells(shown, f, kCodeSpacing, QRectF(rect()));
        for (int i = 0; i < shown.size(); ++i)
            p.drawText(cells[i], Qt::AlignCenter, QString(shown[i]));
    }
};

// One numbered instruction.
QWidget *step(int number, const QString &text)
{
    class Number : public QWidget {
    public:
        explicit Number(int n) : _n(n) { setFixedSize(int(kStepCircle), int(kStepCircle)); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QColors &c = QColors::of(this);
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawEllipse(QRectF(rect()));
            p.setPen(c.onAccent);
            p.setFont(theme::font(13, 700));
            p.drawText(rect(), Qt::AlignCenter, QString::number(_n));
        }

    private:
        int _n;
    };
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(12);
    // Aligned to the top, so the circle stays beside the first line when the text wraps.
    h->addWidget(new Number(number), 0, Qt::AlignTop);
    auto *t = new TextView({text, theme::font(14.5), 1.35, 0, Qt::AlignLeft}, [](const QColors &c) { return c.text; });
    h->addWidget(t, 1);
    return row;
}

} // namespace

QFont codeFont() { return theme::font(30, 700); }

// Splits the box into equal cells, centred as a group, so the code keeps its width when the
// characters change. For 9 characters, a widest one of 20, spacing 4 and a box 260 wide, total is
// 9 * 20 + 8 * 4 = 212 and the first cell starts at 130 - 106 = 24. An empty text gives no cells.
QList<QRectF> codeCells(const QString &shown, const QFont &font, qreal spacing, const QRectF &box)
{
    const QFontMetricsF fm(font);
    qreal widest = 0;
    // The shown text is measured along with the alphabet, because it may hold characters outside
    // it, such as a separator between groups.
    for (const QChar ch : kCodeAlphabet + shown)
        widest = std::max(widest, fm.horizontalAdvance(ch));
    const qint64 n = shown.size();
    // There is one gap fewer than there are characters; the check for zero keeps an empty text
    // from giving a negative width.
    const qreal total = n > 0 ? n * widest + (n - 1) * spacing : 0;
    qreal x = box.center().x() - total / 2;
    QList<QRectF> cells;
    cells.reserve(n);
    for (qint64 i = 0; i < n; ++i, x += widest + spacing)
        cells.append(QRectF(x, box.top(), widest, box.height()));
    return cells;
}

// _renewal is built from _timings and not from the parameter, which has been moved from by then.
// This needs _timings to be declared before _renewal in the class.
LinkDeviceScreen::LinkDeviceScreen(const UiContext &ctx, LinkTimings timings, QWidget *parent)
    : SurfacePage(parent), _ctx(ctx), _timings(std::move(timings)), _renewal(_timings.renewGapMs)
{
    setObjectName(QStringLiteral("linkDevice"));
    // Has to run before the first _load and the first tick, as both read the elapsed time.
    _monotonic.start();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
            common::pageBar(this, format::tr(QStringLiteral("Привязать устройство"), QStringLiteral("Link a device"))));
    _body = new QStackedWidget;
    outer->addWidget(_body, 1);

    // Spinner and error text share this body; refresh makes one of them visible at a time.
    _loading = new QWidget;
    auto *centre = new QVBoxLayout(_loading);
    centre->setContentsMargins(32, 32, 32, 32);
    auto *spinner = new common::Spinner(28);
    spinner->setObjectName(QStringLiteral("spinner"));
    _spinner = spinner;
    centre->addWidget(_spinner, 0, Qt::AlignCenter);
    _errorText = new common::Label(QString(), theme::font(15), [](const QColors &c) { return c.textSecondary; });
    _errorText->setObjectName(QStringLiteral("error"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    centre->addWidget(_errorText);
    _body->addWidget(_loading);

    auto *content = new QWidget;
    _shown = common::plainScrollArea(content);
    QVBoxLayout *col = centredColumn(content, kColumnMax);
    _qr = new QrView(QString(), kQrSide, QColor::fromRgba(0xFF111113));
    _qr->setObjectName(QStringLiteral("qr"));
    col->addWidget(_qr, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    _codeButton = new CodePlate;
    _codeButton->setObjectName(QStringLiteral("code"));
    col->addWidget(_codeButton);
    col->addSpacing(10);
    _countdown = new common::Label(QString(), theme::font(14), [](const QColors &c) { return c.textSecondary; });
    _countdown->setObjectName(QStringLiteral("countdown"));
    _countdown->setAlignment(Qt::AlignCenter);
    col->addWidget(_countdown);
    col->addSpacing(20);
    col->addWidget(step(1,
                        format::tr(QStringLiteral("Установите Quorvel на другое устройство и откройте его."),
                                   QStringLiteral("Install Quorvel on the other device and open it."))));
    col->addWidget(step(2,
                        format::tr(QStringLiteral("На первом экране нажмите «У меня уже есть аккаунт» (или "
                                                  "Настройки → Устройства → «Войти в другой аккаунт по коду»)."),
                                   QStringLiteral("On the first screen choose “I already have an account” (or "
                                                  "Settings → Devices → “Join another account with a code”)."))));
    col->addWidget(step(3,
                        format::tr(QStringLiteral("Введите этот код или наведите камеру на QR-код."),
                                   QStringLiteral("Enter this code or scan the QR code."))));
    col->addSpacing(14);
    auto *warning = new TextView(
            {format::tr(QStringLiteral("Никому не сообщайте код: тот, кто его введёт, получит доступ ко всей вашей "
                                       "переписке."),
                        QStringLiteral("Never share this code: anyone who enters it gets access to all your chats.")),
             theme::font(14), 1.35, 0, Qt::AlignLeft},
            [](const QColors &c) { return c.danger; });
    warning->setObjectName(QStringLiteral("warning"));
    col->addWidget(warning);
    col->addStretch(1);
    _body->addWidget(_shown);

    connect(_codeButton, &QAbstractButton::clicked, this, [this] {
        // Copies the code itself, not the grouped text on the plate. There is none while a new one
        // is being fetched.
        if (_code)
            common::copyText(this, *_code, format::tr(QStringLiteral("Код скопирован"), QStringLiteral("Code copied")));
    });
    if (_ctx.client)
        connect(_ctx.client, &QClient::appEvent, this, [this](const AppEvent &event) {
            const auto *d = std::get_if<DeviceChanged>(&event);
            // Other device changes are ignored. _closing lets a second "linked" event pass without
            // another toast or another close, and it also stops tick from fetching during the
            // close.
            if (!d || d->event != u"linked" || _closing || !mounted(this))
                return;
            _closing = true;
            common::toast(this,
                          format::tr(QStringLiteral("Устройство «") + d->device.name + QStringLiteral("» привязано"),
                                     QStringLiteral("Device “") + d->device.name + QStringLiteral("” linked")));
            common::closePage(this);
        });
    // The page is the timer's parent, so the ticking ends with it.
    _ticker = new QTimer(this);
    _ticker->setInterval(_timings.tickMs);
    connect(_ticker, &QTimer::timeout, this, &LinkDeviceScreen::tick);
    _ticker->start();
    refresh();
    common::Request(this).start(_load());
}

qint64 LinkDeviceScreen::now() const
{
    // The clock can be supplied through the timings; otherwise the system's is used. Both must
    // count in seconds since the epoch, as the server's expiry is compared with it.
    return _timings.nowSecs ? _timings.nowSecs() : QDateTime::currentSecsSinceEpoch();
}

// Seconds until the code expires, zero or negative afterwards. With an expiry of 1000 and a clock
// at 940 it gives 60. It means something only while _code is set.
qint64 LinkDeviceScreen::left() const { return _expires - now(); }

QWidget *LinkDeviceScreen::currentBody() const
{
    if (_body->currentWidget() == _shown)
        return _shown;
    return _error ? static_cast<QWidget *>(_errorText) : _spinner;
}

// Decides between repainting and fetching. A fetch starts only when a held code has run out and
// _renewal allows another one; in the other cases the display is just brought up to date.
void LinkDeviceScreen::tick()
{
    if (!mounted(this) || _closing)
        return;
    // Without a code there is either a fetch under way or an error on show. Not fetching here
    // keeps a slow request from being joined by another one at each tick.
    if (!_code || left() > 0) {
        refresh();
        return;
    }
    // Time from the monotonic clock goes in, so a change of the system time cannot shorten or
    // stretch the gap between fetches.
    if (!_renewal.mayRenew(_monotonic.elapsed())) {
        refresh();
        return;
    }
    common::Request(this).start(_load());
}

QCoro::Task<> LinkDeviceScreen::_load()
{
    // The old code goes before the wait: it must not stay on show while its successor is fetched,
    // and a tick that still saw it expired could start a second fetch.
    _code.reset();
    _link.reset();
    _renewal.fetchStarted(_monotonic.elapsed());
    refresh();
    std::optional<QString> failure;
    // The handler writes to failure, a local of this coroutine, which stays alive in its frame
    // across the wait. The error text is thus kept for the decision below instead of being shown
    // at once.
    const common::Request request
            = common::Request(this, _ctx).onError([&failure](const QString &text) { failure = text; });
    QCoro::Task<std::optional<ops::account::LinkCode>> fetching = request.run(ops::account::linkCode(request.client()));
    const std::optional<ops::account::LinkCode> fresh = co_await std::move(fetching);
    // A reply for a page no longer shown is dropped before any member is written.
    if (!request.shown())
        co_return;
    if (fresh) {
        // The remaining life is computed with this device's clock: an expiry of 1000 against a
        // clock at 1300 gives -300 for a code just issued. When arrived returns true, the code is
        // not kept and the message about the clock takes its place; with _code unset, tick then
        // starts no further fetch.
        if (_renewal.arrived(fresh->expires - now())) {
            _error = clockAheadText();
        } else {
            _code = fresh->code;
            // The link is optional in the reply. Without one _link stays unset and the QR code
            // carries the plain code.
            _link = fresh->uri ? std::optional<QString>(qrPayload(fresh->code, fresh->uri, _ctx.client->server()))
                               : std::nullopt;
            _expires = fresh->expires;
            _error.reset();
        }
    } else if (failure) {
        _error = *failure;
    } else {
        // Neither a code nor an error text came, so the body is left as refresh set it before the
        // wait.
        co_return;
    }
    refresh();
}

// Chooses the body by _code alone: with no code the first body shows the error if there is one and
// the spinner otherwise. It may be called at any time, since it only reads the state and sets the
// widgets.
void LinkDeviceScreen::refresh()
{
    if (!_code) {
        _spinner->setVisible(!_error);
        _errorText->setVisible(bool(_error));
        _errorText->setText(_error.value_or(QString()));
        _body->setCurrentWidget(_loading);
        return;
    }
    _qr->setData(_link.value_or(*_code));
    _codeButton->setText(groupedCode(*_code));
    // Recomputed at each call, which is how the ticks make the countdown move.
    _countdown->setText(countdownText(_expires, now()));
    _body->setCurrentWidget(_shown);
}

} // namespace settings
