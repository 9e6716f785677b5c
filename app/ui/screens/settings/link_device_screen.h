#pragma once
// The device-linking page: a short-lived link code from the server, as text and as a QR
// code with its countdown, renewed when it runs out; the page closes when the server
// reports that a device has joined.

#include "settings_controls.h"

#include "link_rules.h"

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QTimer;
class QrView;

namespace settings {

class TextView;

inline constexpr int kLinkCardHeight = 640;
inline constexpr qreal kCodeSpacing = 4;

// The plate's face: large and bold.
QFont codeFont();
// Where each character of the shown code goes on a plate's `box`: cells of one width (the
// widest character a code can hold), `spacing` apart, the row centred. Every character has
// the same advance, so the code neither shifts nor changes length as its characters change.
QList<QRectF> codeCells(const QString &shown, const QFont &font, qreal spacing, const QRectF &box);

struct LinkTimings {
    int tickMs = 1000;
    int renewGapMs = 10000;
    // The device's clock, Unix seconds; empty: the system clock.
    std::function<qint64()> nowSecs;
};

class LinkDeviceScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit LinkDeviceScreen(const UiContext &ctx, LinkTimings timings = {}, QWidget *parent = nullptr);

    const std::optional<QString> &code() const { return _code; }
    const std::optional<QString> &link() const { return _link; }
    qint64 expires() const { return _expires; }
    const std::optional<QString> &error() const { return _error; }
    // Seconds until the code runs out (negative once it has).
    qint64 left() const;

    QrView *qrView() const { return _qr; }
    QAbstractButton *codeButton() const { return _codeButton; }
    QLabel *countdown() const { return _countdown; }
    QLabel *errorLabel() const { return _errorText; }
    // What the page shows now: the spinner, the error or the code.
    QWidget *currentBody() const;
    // One step of the ticker (tests drive it).
    void tick();

private:
    QCoro::Task<> _load();
    void refresh();
    qint64 now() const;

    UiContext _ctx;
    LinkTimings _timings;
    std::optional<QString> _code;
    std::optional<QString> _link;
    qint64 _expires = 0;
    std::optional<QString> _error;
    bool _closing = false;
    CodeRenewal _renewal;
    QElapsedTimer _monotonic;

    QTimer *_ticker;
    QStackedWidget *_body;
    QWidget *_loading;
    QWidget *_spinner;
    QLabel *_errorText;
    QWidget *_shown;
    QrView *_qr;
    QAbstractButton *_codeButton;
    QLabel *_countdown;
};

} // namespace settings
