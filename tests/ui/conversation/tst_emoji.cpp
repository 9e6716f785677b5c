// The emoji table, search and recent emoji, the drawing test's pieces on made-up
// pictures and on the real font, the per-language filtering, and the panel: first tab,
// picking, skin tones, search, its first screen drawn ahead; gallery pictures of the panel.
#include "../gallery.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/app_style.h"
#include "ui/theme.h"
#include "ui/widgets/emoji_data.h"
#include "ui/widgets/emoji_panel.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/timings.h"

#include <QApplication>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <stdexcept>

using namespace emoji;

namespace {

const Category *category(const Set &set, const QString &id)
{
    for (const Category &c : set)
        if (c.id == id)
            return &c;
    return nullptr;
}

QStringList texts(const QList<Emoji> &list)
{
    QStringList out;
    for (const Emoji &e : list)
        out.append(e.text);
    return out;
}

// A transparent cell with `coloured` pixels of a real colour and `marker` pixels in the
// marker colour, as straight RGBA.
QImage cell(int coloured, int marker, int alpha = 255)
{
    QImage img(50, 30, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    for (int i = 0; i < coloured; ++i)
        img.setPixelColor(i, 3, QColor(250, 200, 20, alpha));
    for (int i = 0; i < marker; ++i)
        img.setPixelColor(i, 10, QColor::fromRgba(kMarker));
    return img;
}

} // namespace

class TstEmoji : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        theme::installApplicationStyle();
        common::setAnimationsEnabled(false);
    }
    void cleanup()
    {
        EmojiSupport::setTestForTests({});
        EmojiSupport::clearCacheForTests();
    }

    void table_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("count");
        QTest::newRow("smileys") << "smileys" << 529;
        QTest::newRow("animals") << "animals" << 152;
        QTest::newRow("foods") << "foods" << 133;
        QTest::newRow("activities") << "activities" << 85;
        QTest::newRow("travel") << "travel" << 218;
        QTest::newRow("objects") << "objects" << 261;
        QTest::newRow("symbols") << "symbols" << 223; // "#️⃣" among them
        QTest::newRow("flags") << "flags" << 269;
    }
    void table()
    {
        QFETCH(QString, id);
        QFETCH(int, count);
        for (const char *lang : {"en", "ru"}) {
            const Set &set = builtInSet(QString::fromLatin1(lang));
            QCOMPARE(set.size(), 8);
            const Category *c = category(set, id);
            QVERIFY(c);
            QCOMPARE(c->emoji.size(), count);
        }
    }

    // Every skin-toned emoji sits under its base as one of five variants of it.
    void skinTones()
    {
        const Set &set = builtInSet(QStringLiteral("en"));
        int bases = 0;
        const auto strip = [](QString s) {
            s.remove(QChar(0xFE0F));
            for (const char *tone : {"🏻", "🏼", "🏽", "🏾", "🏿"})
                s.remove(QString::fromUtf8(tone));
            return s;
        };
        for (const Category &c : set) {
            for (const Emoji &e : c.emoji) {
                if (e.tones.isEmpty())
                    continue;
                ++bases;
                QCOMPARE(e.tones.size(), 5);
                for (const QString &t : e.tones)
                    QCOMPARE(strip(t), strip(e.text));
            }
        }
        QCOMPARE(bases, 305);
        for (const char *base : {"👍", "✌️", "👋", "🧑‍🤝‍🧑"}) {
            const auto found = std::find_if(set.first().emoji.begin(), set.first().emoji.end(),
                                            [&](const Emoji &e) { return e.text == QString::fromUtf8(base); });
            QVERIFY2(found != set.first().emoji.end() && !found->tones.isEmpty(), base);
        }
    }

    void search_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("first");
        QTest::newRow("en name") << "en"
                                 << "thumbs up"
                                 << "👍";
        QTest::newRow("en keyword") << "en"
                                    << "penguin"
                                    << "🐧";
        QTest::newRow("ru prefix") << "ru"
                                   << "пингв"
                                   << "🐧";
        QTest::newRow("ru keyword") << "ru"
                                    << "кошка"
                                    << "🐱";
        QTest::newRow("ru name, case") << "ru"
                                       << "Широко Улыбается"
                                       << "😀";
        QTest::newRow("nothing") << "en"
                                 << "zzzqqq"
                                 << "";
    }
    void search()
    {
        QFETCH(QString, lang);
        QFETCH(QString, query);
        QFETCH(QString, first);
        const QList<Emoji> found = emoji::search(builtInSet(lang), query);
        QCOMPARE(found.isEmpty() ? QString() : found.first().text, first);
    }

    void recentAndColumns()
    {
        QStringList recent;
        for (int i = 0; i < 30; ++i)
            recent = pushRecent(recent, QString::number(i));
        QCOMPARE(recent.size(), kMaxRecent);
        QCOMPARE(recent.first(), QStringLiteral("29"));
        QCOMPARE(recent.last(), QStringLiteral("2"));
        recent = pushRecent(recent, QStringLiteral("10"));
        QCOMPARE(recent.first(), QStringLiteral("10"));
        QCOMPARE(recent.count(QStringLiteral("10")), 1);
        QCOMPARE(columns(300), 7);
        QCOMPARE(columns(500), 11);
        QCOMPARE(columns(700), 14);
        QCOMPARE(columns(200), 7);
        QCOMPARE(columns(2000), 14);
    }

    void drawingTestPieces()
    {
        QVERIFY(widthPasses(56, 50)); // exactly 1.12 × the reference
        QVERIFY(!widthPasses(56.001, 50));
        QVERIFY(widthPasses(44, 50));
        QVERIFY(!widthPasses(43.99, 50));
        const QRect box(0, 0, 30, 30);
        QVERIFY(pixelsPass(cell(6, 40), box)); // the marker pixels past x 30 lie outside
        QVERIFY(!pixelsPass(cell(5, 40), box));
        QVERIFY(!pixelsPass(cell(0, 40), box));     // drawn in the marker colour only
        QVERIFY(!pixelsPass(cell(0, 0), box));      // nothing drawn
        QVERIFY(!pixelsPass(cell(10, 0, 47), box)); // below the alpha bound
        QVERIFY(pixelsPass(cell(10, 0, 48), box));
        // Only the cell's own square counts.
        QVERIFY(!pixelsPass(cell(10, 0), QRect(0, 10, 30, 20)));
    }

    void forLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("toShown");
        QTest::newRow("plain emoji") << QStringLiteral("😀 ❤️") << QStringLiteral("😀 ❤️") << QList<int>{};
        QTest::newRow("keycap") << QStringLiteral("1️⃣") << QStringLiteral("1️⃣") << QList<int>{};
        QTest::newRow("joined, selector before the joiner")
                << QStringLiteral("a❤️‍🔥") << QStringLiteral("a❤‍🔥") << QList<int>{0, 1, 2, 2, 3, 4, 5};
        QTest::newRow("joined, both selectors") << QStringLiteral("🕵️‍♂️") << QStringLiteral("🕵‍♂")
                                                << QList<int>{0, 1, 2, 2, 3, 4, 4};
        QTest::newRow("joiner without selector")
                << QStringLiteral("👩‍💻") << QStringLiteral("👩‍💻") << QList<int>{};
    }
    void forLayout()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QList<int>, toShown);
        QList<int> map{99};
        QCOMPARE(emoji::forLayout(text, &map), shown);
        QCOMPARE(map, toShown);
    }

    // With the real fonts: a colour emoji passes, a letter does not, and joined sequences
    // with U+FE0F pass as they are drawn.
    void drawingTestRealFont()
    {
        const QSet<QString> bad
                = EmojiSupport::_unsupported({QStringLiteral("😀"), QStringLiteral("A"), QStringLiteral("🐱"),
                                              QStringLiteral("👍🏽"), QStringLiteral("❤️‍🔥"),
                                              QStringLiteral("🏳️‍🌈"), QStringLiteral("🕵️‍♂️")});
        QCOMPARE(bad, QSet<QString>{QStringLiteral("A")});

        // More texts than one strip of cells holds: each text is judged by its own cell,
        // in the first strip and in a later one.
        QStringList many;
        for (const Emoji &e : builtInSet(QStringLiteral("en")).first().emoji.mid(0, 90))
            many.append(e.text);
        QVERIFY(many.size() == 90);
        many.insert(3, QStringLiteral("B"));
        many.insert(45, QStringLiteral("A"));
        many.insert(89, QStringLiteral("C"));
        QCOMPARE(EmojiSupport::_unsupported(many),
                 (QSet<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    }

    // In message text the left-out selectors move no entity: a link after a joined emoji
    // is found where it is drawn, and the text keeps its selectors.
    void messageTextOffsets()
    {
        message_text::Content content;
        content.text = QStringLiteral("🏳️‍🌈🏳️‍🌈 https://example.org");
        content.style.font = theme::font(15);
        const QList<message_text::Span> spans = message_text::buildSpans(content.text, {});
        const message_text::Layout layout(content, spans, 600);
        QCOMPARE(layout.lineCount(), 1);
        const message_text::Span *s = layout.spanAt(QPointF(layout.size().width() - 10, 8));
        QVERIFY(s);
        QCOMPARE(s->link, QStringLiteral("https://example.org"));
        const message_text::Span *flag = layout.spanAt(QPointF(3, 8));
        QVERIFY(flag && flag->link.isEmpty());
    }

    void filterOncePerLanguage()
    {
        QStringList seen;
        QPointer<QThread> ranOn;
        EmojiSupport::setTestForTests([&seen, &ranOn](const QStringList &t) {
            seen.append(t.first());
            ranOn = QThread::currentThread();
            QSet<QString> flags;
            for (const Emoji &e : category(builtInSet(QStringLiteral("en")), QStringLiteral("flags"))->emoji)
                flags.insert(e.text);
            return flags; // every flag dropped
        });
        const int runs = EmojiSupport::filterRuns();
        QFuture<Set> en = EmojiSupport::load(QStringLiteral("en"));
        QTRY_VERIFY(en.isFinished());
        QCOMPARE(en.result().size(), 7);
        // The drawing fills the font caches of its thread: that thread ends with the test,
        // and it is none of the pool's that decode photos.
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        QVERIFY(!QThreadPool::globalInstance()->contains(ranOn));
        QTRY_VERIFY(!ranOn || ranOn->isFinished());
        QVERIFY(!category(en.result(), QStringLiteral("flags"))); // the emptied category is gone
        QFuture<Set> again = EmojiSupport::load(QStringLiteral("en"));
        QVERIFY(again.isFinished());
        QCOMPARE(again.result(), en.result());
        QCOMPARE(EmojiSupport::filterRuns(), runs + 1);
        QFuture<Set> ru = EmojiSupport::load(QStringLiteral("ru"));
        QTRY_VERIFY(ru.isFinished());
        QCOMPARE(EmojiSupport::filterRuns(), runs + 2);

        // A failing test: the whole set, and the next load tries again.
        EmojiSupport::clearCacheForTests();
        EmojiSupport::setTestForTests(
                [](const QStringList &) -> QSet<QString> { throw std::runtime_error("no font"); });
        QFuture<Set> failed = EmojiSupport::load(QStringLiteral("en"));
        QTRY_VERIFY(failed.isFinished());
        QCOMPARE(failed.result(), builtInSet(QStringLiteral("en")));
        QFuture<Set> retry = EmojiSupport::load(QStringLiteral("en"));
        QTRY_VERIFY(retry.isFinished());
        QCOMPARE(EmojiSupport::filterRuns(), runs + 4);
    }

    void panel()
    {
        // The filter waits for the test to let it finish, so the panel is seen empty first.
        auto release = std::make_shared<QSemaphore>();
        EmojiSupport::setTestForTests([release](const QStringList &) {
            release->acquire();
            return QSet<QString>();
        });
        QTemporaryDir dir;
        auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        {
            EmojiPanel fresh(kPanelHeight, prefs.get());
            QVERIFY(!fresh.loaded()); // an empty box until the filter is done
            // Everyone waiting for the same run is told: a second panel, and the
            // preparation a conversation starts.
            EmojiPanel second(kReactionPanelHeight);
            QWidget host;
            host.resize(500, int(kPanelHeight));
            QFuture<void> prepared = EmojiPanel::prepare(&host, prefs.get());
            release->release();
            QTRY_VERIFY(fresh.loaded());
            QTRY_VERIFY(second.loaded());
            QTRY_VERIFY(prepared.isFinished());
            QCOMPARE(fresh.current(), QStringLiteral("smileys"));
            QCOMPARE(fresh.height(), 310);
            QSignalSpy picked(&fresh, &EmojiPanel::emojiPicked);
            fresh.resize(500, 310);
            fresh.show();
            QCOMPARE(fresh.grid()->columns(), 11);
            QTest::mouseClick(fresh.grid(), Qt::LeftButton, {}, fresh.grid()->cellRect(0).center().toPoint());
            QCOMPARE(picked.size(), 1);
            QCOMPARE(picked.first().first().toString(), QStringLiteral("😀"));
            // Skin tones: the popup offers the base and its five tones.
            const int thumbs = int(texts(fresh.grid()->items()).indexOf(QStringLiteral("👍")));
            QVERIFY(thumbs > 0);
            QWidget *popup = fresh.showTones(thumbs, QPoint(200, 200));
            QVERIFY(popup);
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(4 + 44 * 3 + 22, 26));
            QCOMPARE(picked.last().first().toString(), QStringLiteral("👍🏽"));
            QCOMPARE(prefs->recentEmoji(), (QStringList{QStringLiteral("👍🏽"), QStringLiteral("😀")}));
            // Search in the panel.
            fresh.search(QStringLiteral("penguin"));
            QVERIFY(fresh.searching());
            QCOMPARE(fresh.grid()->items().first().text, QStringLiteral("🐧"));
        }
        // With recent emoji stored the panel opens on them.
        EmojiPanel again(kReactionPanelHeight, prefs.get());
        QVERIFY(again.loaded()); // the filtered set is kept: no second wait
        QCOMPARE(again.current(), QStringLiteral("recent"));
        QCOMPARE(texts(again.grid()->items()), (QStringList{QStringLiteral("👍🏽"), QStringLiteral("😀")}));
        QCOMPARE(again.height(), 320);
    }

    void preparedFirstScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("recent");
        QTest::newRow("smileys, with a scroll bar") << 420 << QStringList{};
        QTest::newRow("recent, without one") << 500 << QStringList{QStringLiteral("👍🏽"), QStringLiteral("😀")};
        QTest::newRow("wide, 14 columns") << 900 << QStringList{};
    }
    void preparedFirstScreen()
    {
        // The first screen drawn ahead, off the UI thread, is what the panel shows: nothing
        // left to draw when it opens, and the same pixels as rows drawn on the spot.
        QFETCH(int, width);
        QFETCH(QStringList, recent);
        EmojiSupport::setTestForTests([](const QStringList &) { return QSet<QString>(); });
        EmojiGrid::clearRowsForTests();
        QTemporaryDir dir;
        auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        prefs->setRecentEmoji(recent);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        host.resize(width, int(kPanelHeight));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QFuture<void> prepared = EmojiPanel::prepare(&host, prefs.get());
        QTRY_VERIFY_WITH_TIMEOUT(prepared.isFinished(), 20000);
        const int drawn = EmojiGrid::drawnRowsForTests();
        auto *panel = new EmojiPanel(kPanelHeight, prefs.get());
        column->addWidget(panel);
        panel->show();
        QVERIFY(panel->loaded());
        QCOMPARE(panel->current(), recent.isEmpty() ? QStringLiteral("smileys") : QStringLiteral("recent"));
        const QImage ahead = panel->grab().toImage();
        QCOMPARE(EmojiGrid::drawnRowsForTests(), drawn);
        EmojiGrid::clearRowsForTests();
        const QImage onTheSpot = panel->grab().toImage();
        QVERIFY(EmojiGrid::drawnRowsForTests() > drawn);
        QCOMPARE(ahead, onTheSpot);
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gallery()
    {
        QFETCH(bool, dark);
        const theme::Theme t = theme::buildTheme(0, dark);
        EmojiPanel panel(kPanelHeight);
        theme::setPaletteOverride(&panel, t.c);
        QTRY_VERIFY_WITH_TIMEOUT(panel.loaded(), 20000); // the real drawing test
        const auto count = [](const Set &set) {
            int n = 0;
            for (const Category &c : set)
                n += int(c.emoji.size());
            return n;
        };
        const QFuture<Set> kept = EmojiSupport::load(L::lang());
        QVERIFY(kept.isFinished());
        qInfo("the fonts here draw %d of the %d emoji", count(kept.result()), count(builtInSet(L::lang())));
        panel.resize(420, 310);
        panel.show();
        const QImage smileys = panel.grab().toImage();
        QVERIFY(smileys.save(QStringLiteral("%1/emoji-panel-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        panel.showTab(QStringLiteral("recent"));
        QVERIFY(panel.grab().toImage().save(
                QStringLiteral("%1/emoji-panel-recent-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        QCOMPARE(QColor(smileys.pixel(2, 300)), t.c.surface);
    }
};

QTEST_MAIN(TstEmoji)
#include "tst_emoji.moc"
