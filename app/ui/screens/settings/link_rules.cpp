/*
 * Shapes a link code for display, for the QR image and for sending, and judges whether arriving
 * codes are still alive. CodeRenewal carries a count of dead codes from one call to the next,
 * while the free functions keep nothing. On the entering side, the validator cleans the field
 * through filterCodeInput, and submittedCode then drops the separators that filter lets through.
 */
#include "link_rules.h"

#include "core/format.h"

#include <QUrl>

namespace settings {

namespace {

bool codeLetterOrDigit(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString groupedCode(const QString &code)
{
    // Four characters or fewer come back as they are, so there is no trailing blank; "ABCD1234"
    // becomes "ABCD 1234".
    if (code.size() <= 4)
        return code;
    return code.left(4) + u' ' + code.mid(4);
}

QString ownLink(const QString &code, const QString &server)
{
    return QStringLiteral("qvrl://link?c=") + code + QStringLiteral("&s=")
            + QString::fromLatin1(QUrl::toPercentEncoding(server, QByteArrayLiteral("!~*'()")));
}

QString qrPayload(const QString &code, const std::optional<QString> &uri, const QString &server)
{
    if (!uri)
        return code;
    if (uri->contains(QStringLiteral("s=http")))
        return *uri;
    return ownLink(code, server);
}

qint64 countdownSeconds(qint64 expires, qint64 nowSecs)
{
    return qBound(qint64(0), expires - nowSecs, qint64(kCodeCountdownMax));
}

QString countdownText(qint64 expires, qint64 nowSecs)
{
    return format::tr(QStringLiteral("Код действует ещё "), QStringLiteral("The code is valid for "))
            + format::formatDuration(double(countdownSeconds(expires, nowSecs)));
}

bool CodeRenewal::arrived(qint64 secondsLeft)
{
    // One live code clears the count. Three codes in a row with zero or fewer seconds left give
    // false, false, true.
    if (secondsLeft > 0) {
        _dead = 0;
        return false;
    }
    return ++_dead >= kDeadCodesLimit;
}

QString clockAheadText()
{
    return format::tr(QStringLiteral("Не удалось получить код. Проверьте дату и время на этом устройстве."),
                      QStringLiteral("Could not get a link code. Check the date and time on this device."));
}

QString filterCodeInput(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (out.size() >= kCodeFieldMax)
            break;
        if (codeLetterOrDigit(c) || c == u' ' || c == u'-')
            out.append(c.toUpper());
    }
    return out;
}

QString submittedCode(const QString &field)
{
    QString out;
    for (QChar c : field)
        if (codeLetterOrDigit(c))
            out.append(c.toUpper());
    return out;
}

bool asksBeforeSwitch(bool hasChats, const std::optional<User> &me) { return hasChats && me && !me->name.isEmpty(); }

QString switchText(const QString &name)
{
    return format::tr(
            QStringLiteral("Это устройство выйдет из текущего аккаунта «") + name
                    + QStringLiteral("». Если других устройств у него нет, войти в него больше не получится."),
            QStringLiteral("This device will leave the current account “") + name
                    + QStringLiteral("”. If it has no other devices, you will not be able to get back in."));
}

QValidator::State CodeValidator::validate(QString &input, int &pos) const
{
    // The cursor keeps its place among the characters that stay.
    const QString before = filterCodeInput(input.left(pos));
    const QString all = filterCodeInput(input);
    input = all;
    // Filtering the text left of the cursor by itself tells how many of those characters survive:
    // "ab.c" with the cursor at 3 becomes "ABC" with the cursor at 2.
    pos = int(qMin(before.size(), all.size()));
    return Acceptable;
}

} // namespace settings
