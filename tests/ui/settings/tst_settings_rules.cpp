// What the settings pages decide without widgets: the username's normal form, which keys
// a save sends, the field gate for typed and pasted text, and the texts that follow the
// stored values and the language.
#include "core/endpoints.h"
#include "core/format.h"
#include "core/ops/profile.h"
#include "ui/screens/settings/settings_rules.h"
#include "ui/widgets/text_limit.h"

#include <QTest>

using ProfileChange = ops::profile::Change;
using std::optional;

// Table columns carry their values as QVariant, so addColumn and QFETCH can handle these two types
// only once they are declared as metatypes. The macro has to stand at global scope, outside the
// class.
Q_DECLARE_METATYPE(ProfileChange)
Q_DECLARE_METATYPE(optional<qint64>)

class TstSettingsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row, failed ones included.
    // The language is shared state that several tests switch; without the reset a Russian row
    // would leak into tests that expect English texts and never set a language themselves.
    void cleanup() { L::setLanguage(QStringLiteral("en")); }

    void normalizeUsername_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normal");
        QTest::newRow("leading @") << "@abc"
                                   << "abc";
        // One @ is dropped wherever it stands, not just at the front.
        QTest::newRow("inner @") << "a@b"
                                 << "ab";
        QTest::newRow("second @ stays") << "@@x"
                                        << "@x";
        QTest::newRow("blanks, then @") << "  @name_1 "
                                        << "name_1";
        // Blanks inside stay: " a b@ " loses its outer blanks and the @, and "a b" remains.
        QTest::newRow("@ after the blanks only") << " a b@ "
                                                 << "a b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalizeUsername()
    {
        // QFETCH looks the column up by the variable's name, so a column and its variable must be
        // renamed together and keep the same type.
        QFETCH(QString, typed);
        QFETCH(QString, normal);
        QCOMPARE(ops::profile::normalizeUsername(typed), normal);
    }

    // Only what differs goes out, compared after trimming; an empty value is a change too.
    void changedFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bio");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<ProfileChange>("sent");
        QTest::newRow("nothing") << "Ann"
                                 << "hi"
                                 << "ann_k"
                                 << "f1" << ProfileChange{};
        // The username is compared in its normal form, so " @ann_k" equals the stored "ann_k"; the
        // bio's trailing newline counts as blank.
        QTest::newRow("spaces around count as unchanged") << "  Ann "
                                                          << " hi\n"
                                                          << " @ann_k"
                                                          << "f1" << ProfileChange{};
        QTest::newRow("new name trimmed") << " Anna "
                                          << "hi"
                                          << "ann_k"
                                          << "f1" << ProfileChange{QStringLiteral("Anna"), {}, {}, {}};
        // In the expected value {} means the key is not sent, while QString() means it is sent
        // empty. Swapping the two would turn "clear it" into "leave it alone".
        QTest::newRow("cleared username") << "Ann"
                                          << "hi"
                                          << ""
                                          << "f1" << ProfileChange{{}, {}, QString(), {}};
        QTest::newRow("removed photo") << "Ann"
                                       << "hi"
                                       << "ann_k"
                                       << "" << ProfileChange{{}, {}, {}, QString()};
        // The fields go in the order name, bio, username, avatar. "@b@x" loses only its first @,
        // so "b@x" is sent, and the emptied bio goes out as an empty value.
        QTest::newRow("every key") << "B"
                                   << ""
                                   << "@b@x"
                                   << "f2"
                                   << ProfileChange{QStringLiteral("B"), QString(), QStringLiteral("b@x"),
                                                    QStringLiteral("f2")};
    }
    void changedFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, bio);
        QFETCH(QString, username);
        QFETCH(QString, avatar);
        QFETCH(ProfileChange, sent);
        // The stored profile that each row is read against: a row's value counts as a change only
        // when it differs from these four.
        User me;
        me.name = QStringLiteral("Ann");
        me.bio = QStringLiteral("hi");
        me.username = QStringLiteral("ann_k");
        me.avatar = QStringLiteral("f1");
        QVERIFY(ops::profile::changedFields(me, {name, bio, username, avatar}) == sent);
    }

    // Filtered first, then cut at a character boundary: typed and pasted text alike. The
    // edit ends at the cursor, so what does not fit is cut there and the text after the
    // cursor, which was there before, stays whole.
    void fieldGate_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("username");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("cursor"); // after the edit; -1 at the end
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("keptCursor");
        // Lengths and cursors count UTF-16 units, and the emoji takes two. "ab😀" is 4 units, so a
        // limit of 3 would leave half a pair; the whole emoji goes and 2 units remain.
        QTest::newRow("pair not split") << 3 << false << QStringLiteral("ab😀") << -1 << "ab" << 2;
        QTest::newRow("pair that fits") << 4 << false << QStringLiteral("ab😀c") << -1 << QStringLiteral("ab😀") << 4;
        // Order matters: filtering gives "abcd_efghjk", cut at 8 to "abcd_efg". Cutting first
        // would leave "ab!cd_ef" and, once filtered, just 7 characters.
        QTest::newRow("paste filtered before the cut") << 8 << true << "ab!cd_ef gh#jk" << -1 << "abcd_efg" << 8;
        QTest::newRow("@ and digits stay") << 32 << true << "@Nick_42-x" << -1 << "@Nick_42x" << 9;
        QTest::newRow("letters beyond latin go") << 32 << true << QStringLiteral("имяname😀") << -1 << "name" << 4;
        QTest::newRow("name at 64") << 64 << false << QString(70, u'x') << -1 << QString(64, u'x') << 64;
        // The text is one over the limit and the cursor stands after X, so X goes rather than the
        // final d, and the cursor steps back from 3 to 2.
        QTest::newRow("full name, a letter typed in the middle") << 4 << false << "abXcd" << 3 << "abcd" << 2;
        QTest::newRow("full username, a letter typed first") << 4 << true << "Xabcd" << 1 << "abcd" << 0;
        // The tail "cd" takes 2 of the 5 units, which leaves 3 for "abXYZ": "abX" stays and the
        // cursor lands at 3.
        QTest::newRow("room for one, a paste in the middle") << 5 << false << "abXYZcd" << 5 << "abXcd" << 3;
        // The tail "c" leaves 3 units for "ab😀", which needs 4. The pair can't be split, so the
        // result is "abc", one short of the limit.
        QTest::newRow("room for one, an emoji in the middle")
                << 4 << false << QStringLiteral("ab😀c") << 4 << "abc" << 2;
        QTest::newRow("room for three, a letter and an emoji in the middle")
                << 6 << false << QStringLiteral("aY😀bc") << 4 << QStringLiteral("aY😀bc") << 4;
        // The part before the cursor, "ab!X#Y", filters to "abXY"; with "cd" kept there is room
        // for 3, so "abX" remains. The cursor counts filtered text, hence 3 and not 6.
        QTest::newRow("a paste filtered, then cut before the cursor") << 5 << true << "ab!X#Ycd" << 6 << "abXcd" << 3;
        QTest::newRow("a letter typed into a field that fits") << 8 << true << "abXcd" << 3 << "abXcd" << 3;
    }
    void fieldGate()
    {
        QFETCH(int, max);
        QFETCH(bool, username);
        QFETCH(QString, input);
        QFETCH(int, cursor);
        QFETCH(QString, kept);
        QFETCH(int, keptCursor);
        // An empty function means no character filter, just the length limit. Both branches are
        // wrapped so that the conditional has a single type.
        common::LimitValidator gate(max,
                                    username ? std::function<bool(char32_t)>(settings::usernameChar)
                                             : std::function<bool(char32_t)>());
        QCOMPARE(gate.apply(input, cursor), kept);
        QString text = input;
        // validate works on a real position, so the table's -1 becomes the end of the input, in
        // UTF-16 units.
        int pos = cursor < 0 ? int(input.size()) : cursor;
        // validate rewrites text and pos in place and still answers Acceptable: an edit that is
        // too long gets shortened, not refused.
        QCOMPARE(gate.validate(text, pos), QValidator::Acceptable);
        QCOMPARE(text, kept);
        QCOMPARE(pos, keptCursor);
    }

    void usernameNeedsCheck_data()
    {
        QTest::addColumn<QString>("normal");
        QTest::addColumn<bool>("asks");
        QTest::newRow("new name") << "someone" << true;
        QTest::newRow("own name") << "ann_k" << false;
        QTest::newRow("cleared") << "" << false;
        // Length is no reason to skip the request; just an empty name or the user's own name is.
        QTest::newRow("too short still asks: the server judges") << "a" << true;
    }
    void usernameNeedsCheck()
    {
        QFETCH(QString, normal);
        QFETCH(bool, asks);
        QCOMPARE(settings::usernameNeedsCheck(normal, QStringLiteral("ann_k")), asks);
    }

    void languageValue_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unset") << "en"
                               << ""
                               << "system";
        QTest::newRow("en") << "en"
                            << "en"
                            << "English";
        // A language is shown under its own name, whatever the interface language; the "system"
        // text does follow the interface.
        QTest::newRow("ru in English") << "en"
                                       << "ru"
                                       << "Русский";
        // A stored code that isn't offered reads the same as an unset one.
        QTest::newRow("other") << "en"
                               << "de"
                               << "system";
        QTest::newRow("unset in Russian") << "ru"
                                          << ""
                                          << "как в системе";
    }
    void languageValue()
    {
        QFETCH(QString, lang);
        QFETCH(QString, pref);
        QFETCH(QString, shown);
        L::setLanguage(lang);
        QCOMPARE(settings::languageValue(pref), shown);
    }

    void appearanceTexts()
    {
        // A wallpaper's position here is the number passed to wallpaperName, so the order matters
        // as much as the names.
        const QStringList en{"Default", "Sand", "Sea", "Meadow", "Lilac", "Sunset"};
        for (int i = 0; i < en.size(); ++i)
            QCOMPARE(settings::wallpaperName(i, QStringLiteral("en")), en[i]);
        QCOMPARE(settings::wallpaperName(1, QStringLiteral("ru")), QStringLiteral("Песок"));
        // 6 is one past the last wallpaper and gives an empty name.
        QCOMPARE(settings::wallpaperName(6, QStringLiteral("en")), QString());
        QCOMPARE(settings::themeSegment(QStringLiteral("dark")), 2);
        // An unknown theme value falls back to the first segment.
        QCOMPARE(settings::themeSegment(QStringLiteral("nonsense")), 0);
        QCOMPARE(settings::themeValue(settings::themeSegment(QStringLiteral("light"))), QStringLiteral("light"));
        // The size passed in need not be a step itself: 21.6 and the far larger 40 both land on
        // 22.
        QCOMPARE(settings::textSizeStep(21.6), 22);
        QCOMPARE(settings::textSizeStep(40), 22);
        // An accent stored out of the table marks no swatch.
        for (int i = 0; i < 7; ++i)
            QVERIFY(!settings::swatchMarked(9, i));
        // This call takes no language, so it relies on the English that cleanup restored.
        QCOMPARE(settings::enterSubtitle(false), QStringLiteral("send — Ctrl+Enter"));
    }

    void dataTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<optional<qint64>>("measured");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("confirm");
        // Before the cache is measured the row shows "…", yet the confirmation still needs a
        // figure and says 0 B.
        QTest::newRow("not yet") << "en" << optional<qint64>() << QStringLiteral("…")
                                 << "This frees 0 B. Messages and chats are not affected.";
        // Units step by 1024: 1536 / 1024 = 1.5. The Russian row also changes the decimal mark and
        // the unit's name.
        QTest::newRow("1536 en") << "en" << optional<qint64>(1536) << "1.5 KB"
                                 << "This frees 1.5 KB. Messages and chats are not affected.";
        QTest::newRow("1536 ru") << "ru" << optional<qint64>(1536) << "1,5 КБ"
                                 << "Освободится 1,5 КБ. Сообщения и чаты не пострадают.";
    }
    void dataTexts()
    {
        QFETCH(QString, lang);
        QFETCH(optional<qint64>, measured);
        QFETCH(QString, value);
        QFETCH(QString, confirm);
        // The language must be set before the two calls below, since their texts depend on it.
        L::setLanguage(lang);
        QCOMPARE(settings::cacheValue(measured), value);
        QCOMPARE(settings::clearConfirmText(measured), confirm);
    }

    // Typed text never reaches another route or a query.
    void usernamePathIsOneSegment()
    {
        // The slash, the question mark and the percent sign are all escaped. Left raw, "/" would
        // start a new segment, "?" a query, and "%d" would look like the start of an escape.
        QCOMPARE(endpoints::usernamePath(QStringLiteral("a/b?c%d")), QStringLiteral("/api/v1/usernames/a%2Fb%3Fc%25d"));
        QCOMPARE(endpoints::usernamePath(QStringLiteral("ab@c")), QStringLiteral("/api/v1/usernames/ab%40c"));
    }

    void fileLimit()
    {
        // 2147483648 is 2 × 1024³, hence exactly 2 GB with no decimals.
        QCOMPARE(settings::fileLimitText(2147483648LL), QStringLiteral("Maximum size of one file is 2 GB."));
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(settings::fileLimitText(2147483648LL), QStringLiteral("Предел размера одного файла — 2 ГБ."));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included by hand, below the class
// it refers to.
QTEST_MAIN(TstSettingsRules)
#include "tst_settings_rules.moc"
