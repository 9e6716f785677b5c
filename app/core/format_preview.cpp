// Service texts, one-line message previews and avatar initials.

#include "format.h"

#include "core/message_kinds.h"

#include <QStringList>

#include <algorithm>

namespace format {

namespace {

// Builds short display text from messages and names. messagePreview sends service messages to
// serviceText, which parses their JSON and picks a phrase by its action, and makes the preview of
// other messages from a media label, the text or both. User names come from the caller's callback;
// without one they are empty and the rest of the phrase stays. The language is read during each
// call, so a stored result does not follow a later setLanguage. initials works on its own and
// takes up to two words of a name.
QString nameFor(const NameFn &nameOf, qint64 userId) { return nameOf ? nameOf(userId) : QString(); }

// The names of the numeric elements of "users", empty ones dropped.
QString userNames(const json::Value &service, const NameFn &nameOf)
{
    const json::Value *users = json::field(service, "users");
    if (!users || !users->IsArray())
        return {};
    QStringList names;
    // Elements keep their order and repeated ids repeat the name; with no usable element the join
    // gives an empty string, which create_group tests for.
    for (const json::Value &e : users->GetArray()) {
        if (!e.IsNumber())
            continue;
        QString name = nameFor(nameOf, json::toInt(&e));
        if (!name.isEmpty())
            names.append(std::move(name));
    }
    return names.join(QStringLiteral(", "));
}

QString singleLine(const QString &text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    return line;
}

// The list must not be empty, because first() is read without a check; messagePreview tests that
// beforehand. Unless all of two or more items are visual, the first one alone gives the label.
QString mediaLabel(const QList<Media> &media)
{
    if (media.size() >= 2 && std::all_of(media.begin(), media.end(), [](const Media &m) { return m.isVisual(); }))
        return tr(QStringLiteral("Альбом"), QStringLiteral("Album"));
    const Media &first = media.first();
    const message_kinds::MediaFacts &facts = message_kinds::facts(first.kind);
    if (facts.labelIsName && !first.name.isEmpty())
        return first.name;
    return facts.label.text();
}

} // namespace

QString serviceText(const Message &msg, const NameFn &nameOf)
{
    const json::DocPtr doc = msg.service.parsed();
    if (!doc || !doc->IsObject())
        return {};
    // svc refers into the document, so doc has to live until the phrase is built.
    const json::Value &svc = *doc;
    const QString action = json::getString(svc, "a");
    // A missing or non-text title reads as empty; the quotes around it stay.
    const auto title = [&] { return json::getString(svc, "title"); };
    const auto actor = [&] { return nameFor(nameOf, msg.senderId); };

    if (action == u"create_group") {
        const QString names = userNames(svc, nameOf);
        // Both arguments are built before tr picks one, so the name callback runs twice here
        // whatever the language.
        QString text = tr(actor() + QStringLiteral(" создал(а) группу «") + title() + QStringLiteral("»"),
                          actor() + QStringLiteral(" created the group “") + title() + QStringLiteral("”"));
        if (!names.isEmpty())
            text += tr(QStringLiteral(" и пригласил(а) "), QStringLiteral(" and invited ")) + names;
        return text;
    }
    if (action == u"create_channel")
        return tr(QStringLiteral("Канал создан"), QStringLiteral("Channel created"));
    if (action == u"add")
        return actor() + tr(QStringLiteral(" добавил(а) "), QStringLiteral(" added ")) + userNames(svc, nameOf);
    if (action == u"remove")
        return actor() + tr(QStringLiteral(" удалил(а) "), QStringLiteral(" removed "))
                + nameFor(nameOf, json::getInt(svc, "user"));
    if (action == u"leave")
        return actor() + tr(QStringLiteral(" покинул(а) группу"), QStringLiteral(" left the group"));
    if (action == u"join")
        return actor()
                + tr(QStringLiteral(" присоединился(-ась) по ссылке-приглашению"),
                     QStringLiteral(" joined via invite link"));
    if (action == u"title")
        return tr(actor() + QStringLiteral(" переименовал(а) группу в «") + title() + QStringLiteral("»"),
                  actor() + QStringLiteral(" renamed the group to “") + title() + QStringLiteral("”"));
    if (action == u"avatar")
        return actor() + tr(QStringLiteral(" изменил(а) фото группы"), QStringLiteral(" changed the group photo"));
    if (action == u"pin")
        return actor() + tr(QStringLiteral(" закрепил(а) сообщение"), QStringLiteral(" pinned a message"));
    // An unknown action gives an empty text, which messagePreview passes on unchanged.
    return {};
}

QString messagePreview(const Message &msg, const NameFn &nameOf)
{
    if (msg.type == MessageType::service)
        return serviceText(msg, nameOf);
    if (msg.media.isEmpty())
        return singleLine(msg.text);
    const QString label = mediaLabel(msg.media);
    if (msg.text.isEmpty())
        return label;
    return label + QStringLiteral(" · ") + singleLine(msg.text);
}

namespace {

// Quotes, brackets and punctuation that may stand before a name's first letter.
bool isLeadingNoise(char32_t cp)
{
    if (isWhiteSpace(cp))
        return true;
    static constexpr char16_t kNoise[] = u"\"'«»“”„‘’()[]{}<>.,:;!?#@*_-–—/|+=~`^&%$№";
    // The array includes the literal's terminating zero; skipping it keeps U+0000 from counting as
    // noise.
    for (char16_t c : kNoise)
        if (c != 0 && c == cp)
            return true;
    return false;
}

// Needs i below s.size(). An unpaired surrogate comes back as itself with a width of 1, so a
// caller adding units always moves forward.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype *units)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    *units = 1;
    return s[i].unicode();
}

} // namespace

// Example: "(anna) - bob carl" drops the bracket and takes A, skips the lone dash, takes B and
// stops, giving "AB".
QString initials(const QString &name)
{
    QString out;
    int taken = 0;
    const QStringView s(name);
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && taken < 2) {
        // Skip to the next word.
        qsizetype units = 1;
        while (i < n && isWhiteSpace(codePointAt(s, i, &units)))
            i += units;
        if (i >= n)
            break;
        // Strip the noise at the word's start; what is left up to the next white space
        // is the word, and a word of noise only is no word.
        while (i < n) {
            const char32_t cp = codePointAt(s, i, &units);
            // White space counts as noise too, so it is tested separately to end the stripping at
            // the word's own end.
            if (!isLeadingNoise(cp) || isWhiteSpace(cp))
                break;
            i += units;
        }
        if (i >= n)
            break;
        const char32_t first = codePointAt(s, i, &units);
        if (!isWhiteSpace(first)) {
            // units still holds the width of first, so a surrogate pair is copied whole. Words are
            // counted in taken, not by the length of out, as one initial may fill several units.
            out += QStringView(s).sliced(i, units).toString().toUpper();
            ++taken;
        }
        while (i < n && !isWhiteSpace(codePointAt(s, i, &units)))
            i += units;
    }
    return out;
}

} // namespace format
