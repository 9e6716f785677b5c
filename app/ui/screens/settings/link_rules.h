#pragma once
// The rules of the two ends of linking: the device that shows a link code (its display,
// its QR payload, its countdown and when to renew it) and the device that enters one
// (what the field accepts, what is sent, when to ask before leaving the account).

#include "core/models.h"

#include <QString>
#include <QValidator>

#include <optional>

namespace settings {

inline constexpr int kCodeCountdownMax = 600; // seconds
inline constexpr int kCodeFieldMax = 9;
inline constexpr int kCodeMinLength = 8;

// ---- showing a code -------------------------------------------------------------------------
// The first four characters, a blank, the rest.
QString groupedCode(const QString &code);
// What the QR code holds: the server's link when it names a server, the own link when it
// names none, the bare code without a link.
QString qrPayload(const QString &code, const std::optional<QString> &uri, const QString &server);
// "qvrl://link?c=<code>&s=<server as a URI component>".
QString ownLink(const QString &code, const QString &server);
// Seconds shown by the countdown: the time left, held to 0..600.
qint64 countdownSeconds(qint64 expires, qint64 nowSecs);
QString countdownText(qint64 expires, qint64 nowSecs);

// When a held code has run out. A code that arrives already expired means this device's
// clock runs ahead of the server's: renewing every tick would only fetch more dead codes.
// So renewals keep a minimum distance, and a few dead codes in a row end in the failed state.
class CodeRenewal {
public:
    static constexpr int kDeadCodesLimit = 3;

    explicit CodeRenewal(qint64 minGapMs = 10000) : _minGapMs(minGapMs) {}
    // A fetch starts at `nowMs` (a monotonic clock).
    void fetchStarted(qint64 nowMs) { _lastFetchMs = nowMs; }
    // A code arrived with `secondsLeft`; true when too many dead codes came in a row.
    bool arrived(qint64 secondsLeft);
    // A held code has run out: may it be renewed now?
    bool mayRenew(qint64 nowMs) const { return !_lastFetchMs || nowMs - *_lastFetchMs >= _minGapMs; }
    int deadInARow() const { return _dead; }

private:
    qint64 _minGapMs;
    std::optional<qint64> _lastFetchMs;
    int _dead = 0;
};
QString clockAheadText();

// ---- entering a code ------------------------------------------------------------------------
// The field's input: letters, digits, blanks and hyphens, upper-cased, at most nine.
QString filterCodeInput(const QString &text);
// What is sent: the letters and digits of the field.
QString submittedCode(const QString &field);
// Leaving the current account needs a question only when it is worth something: it has
// chats and a named user.
bool asksBeforeSwitch(bool hasChats, const std::optional<User> &me);
QString switchText(const QString &name);

// The code field's validator: every edit, typed or pasted, goes through filterCodeInput.
class CodeValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override { input = filterCodeInput(input); }
};

} // namespace settings
