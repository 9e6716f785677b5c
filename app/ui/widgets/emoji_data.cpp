/*
 * Reads the emoji table into sets, searches them, and drops what the installed fonts cannot draw.
 * EmojiSupport::load takes the set of builtInSet, sends its texts and tones through a drawing test
 * on a one-thread pool, then builds the filtered set with without and answers the waiting callers.
 * The cache, the pending runs and the run counter sit in one SupportState that has no lock, so
 * load has to be called on the application's thread, where its continuations run too. builtInSet
 * has a mutex of its own.
 */
#include "emoji_data.h"

#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTextLayout>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace emoji {

Set parse(const QByteArray &table, const QString &lang)
{
    const bool ru = lang == u"ru";
    Set set;
    for (const QByteArray &raw : table.split('\n')) {
        // Notes start with "# "; the keycap emoji "#️⃣" starts with "#" too.
        if (raw.isEmpty() || raw == "#" || raw.startsWith("# "))
            continue;
        if (raw.startsWith('@')) {
            set.append(Category{QString::fromUtf8(raw.mid(1)).trimmed(), {}});
            continue;
        }
        const QList<QByteArray> f = raw.split('\t');
        // A row needs six tab-separated fields: text, English name, English keywords, Russian
        // name, Russian keywords, tones. Further fields are ignored, and a row before the first
        // "@" line is skipped because no category can hold it.
        if (f.size() < 6 || set.isEmpty() || f[0].isEmpty())
            continue;
        const auto words = [](const QByteArray &b) { return QString::fromUtf8(b).split(u'|', Qt::SkipEmptyParts); };
        Emoji e;
        e.text = QString::fromUtf8(f[0]);
        e.name = QString::fromUtf8(ru ? f[3] : f[1]);
        e.keywords = words(ru ? f[4] : f[2]);
        e.tones = QString::fromUtf8(f[5]).split(u' ', Qt::SkipEmptyParts);
        // Tones count only as a complete five: a row that lists three is kept, but without tones.
        if (e.tones.size() != 5)
            e.tones.clear();
        set.last().emoji.append(std::move(e));
    }
    // Categories whose rows were all skipped go too, so each category of a parsed set has at least
    // one emoji.
    set.removeIf([](const Category &c) { return c.emoji.isEmpty(); });
    return set;
}

// The reference stays good while the program runs: entries are never removed, and when the hash
// grows it moves the shared pointer, not the set behind it.
const Set &builtInSet(const QString &lang)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const Set>> sets;
    const QString key = lang == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
    const std::lock_guard guard(lock);
    auto &slot = sets[key];
    if (!slot) {
        QFile f(QStringLiteral(":/emoji/emoji-data.txt"));
        // A resource that does not open is remembered as an empty set and is not tried again.
        slot = std::make_shared<const Set>(f.open(QIODevice::ReadOnly) ? parse(f.readAll(), key) : Set());
    }
    return *slot;
}

QList<Emoji> search(const Set &set, const QString &query, int limit)
{
    const QStringList terms = query.toLower().split(u' ', Qt::SkipEmptyParts);
    QList<Emoji> found;
    // Without this return a blank query would match everything, since all_of is true for an empty
    // list.
    if (terms.isEmpty())
        return found;
    static const QRegularExpression separators(QStringLiteral("[\\s:,.()“”\"-]+"));
    for (const Category &c : set) {
        for (const Emoji &e : c.emoji) {
            // Each term starts a word of the name or a keyword: "cat" finds the cat, not
            // "intoxicated".
            QStringList words = e.name.toLower().split(separators, Qt::SkipEmptyParts);
            for (const QString &k : e.keywords)
                words += k.toLower().split(separators, Qt::SkipEmptyParts);
            const auto starts = [&](const QString &term) {
                return std::any_of(words.begin(), words.end(), [&](const QString &w) { return w.startsWith(term); });
            };
            // The order of the terms does not matter: "he red" finds "red heart" as "red he" does.
            if (std::all_of(terms.begin(), terms.end(), starts)) {
                found.append(e);
                if (found.size() >= limit)
                    return found;
            }
        }
    }
    return found;
}

QStringList pushRecent(QStringList recent, const QString &picked, int max)
{
    // Removing before prepending keeps the list free of doubles: [a, b, c] with c picked becomes
    // [c, a, b]. `max` must not be negative, or the loop would go on to an empty list.
    recent.removeAll(picked);
    recent.prepend(picked);
    while (recent.size() > max)
        recent.removeLast();
    return recent;
}

// 400 / 44 = 9.09 gives 9 columns, while 300 / 44 = 6.8 is raised to 7. The result is never 0, so
// callers may divide by it.
int columns(qreal width) { return std::clamp(int(std::floor(width / 44)), 7, 14); }

QStringList families() { return theme::emojiFamilies(); }

QString forLayout(const QString &text, QList<int> *toShown)
{
    if (toShown)
        toShown->clear();
    constexpr char16_t zwj = 0x200D, vs16 = 0xFE0F;
    if (!text.contains(QChar(vs16)) || !text.contains(QChar(zwj)))
        return text;
    const qsizetype n = text.size();
    // Looks at `text` and not at the result built so far, so one dropped U+FE0F does not change
    // the answer for the next.
    const auto dropped = [&](qsizetype i) {
        if (text[i] != QChar(vs16))
            return false;
        if (i + 1 < n && text[i + 1] == QChar(zwj))
            return true; // X U+FE0F U+200D …
        // … U+200D Y U+FE0F, Y one code point
        qsizetype j = i - 1;
        // When Y is a surrogate pair, step back to its high half, so that text[j - 1] is the unit
        // before the whole code point. A U+FE0F at index 0 leaves j at -1, which the `j >= 1`
        // checks turn away.
        if (j >= 1 && text[j].isLowSurrogate() && text[j - 1].isHighSurrogate())
            --j;
        return j >= 1 && text[j - 1] == QChar(zwj);
    };
    QString shown;
    shown.reserve(n);
    QList<int> map;
    map.reserve(n + 1);
    for (qsizetype i = 0; i < n; ++i) {
        // Noted before the append, so a dropped unit maps to where the next kept one lands. U+2764
        // U+FE0F U+200D U+1F525 is five units and loses the second; the map is 0, 1, 1, 2, 3, and
        // 4 for the end.
        map.append(int(shown.size()));
        if (!dropped(i))
            shown.append(text[i]);
    }
    map.append(int(shown.size()));
    if (shown.size() == n)
        return text;
    if (toShown)
        *toShown = std::move(map);
    return shown;
}

// With a reference of 24 the limit is 2.88, so widths from 21.12 to 26.88 pass and two glyphs side
// by side, about 48, do not.
bool widthPasses(qreal width, qreal reference) { return !(std::abs(width - reference) > 0.12 * reference); }

bool pixelsPass(const QImage &rgba, const QRect &cell)
{
    const QRect box = cell.intersected(rgba.rect());
    int drawn = 0, coloured = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = box.left(); x <= box.right(); ++x) {
            const uchar *px = row + 4 * x;
            if (px[3] < 48)
                continue;
            ++drawn;
            // The marker is red 254, green 1, blue 253. A glyph without colours of its own is
            // drawn with the pen and stays within 24 of these, so it never reaches six other
            // pixels; a colour glyph brings its own.
            if (std::abs(px[0] - 254) > 24 || px[1] > 24 || std::abs(px[2] - 253) > 24)
                ++coloured;
        }
    }
    return drawn > 0 && coloured >= 6;
}

} // namespace emoji

namespace {

// One drawing test and whoever waits for it. Each waiter holds a future of its own: a
// QFuture keeps one continuation, so a shared one would drop all but the last waiter's.
struct SupportRun {
    QList<std::shared_ptr<QPromise<emoji::Set>>> waiting;
};

// Keys are "ru" or "en". An entry in `pending` lasts from the start of a run to its end, and an
// empty `test` means the real drawing test.
struct SupportState {
    QHash<QString, emoji::Set> cache;
    QHash<QString, std::shared_ptr<SupportRun>> pending;
    int runs = 0;
    EmojiSupport::Test test;
};

SupportState &state()
{
    static SupportState s;
    return s;
}

// The drawing test's own thread, which ends with the test: drawing every emoji fills
// that thread's font engines with several MiB of glyph images, which the fonts of a
// thread keep for as long as it runs (a pooled thread that decodes photos runs on).
QThreadPool *testThreads()
{
    static QThreadPool *pool = [] {
        // The pool belongs to qApp, so the application object must exist before the first call.
        // With one thread, the drawing test and the rows sent by EmojiGrid::prepareRows wait for
        // each other.
        auto *p = new QThreadPool(qApp);
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(0);
        return p;
    }();
    return pool;
}

QFont testFont()
{
    QFont f;
    f.setFamilies(emoji::families());
    f.setPixelSize(20);
    return f;
}

std::unique_ptr<QTextLayout> layOut(const QString &text, const QFont &font)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // Room for as many columns as the text has units keeps it on one line, so widthOf measures all
    // of it.
    if (line.isValid())
        line.setNumColumns(int(text.size()));
    layout->endLayout();
    return layout;
}

QFuture<emoji::Set> ready(const emoji::Set &set)
{
    QPromise<emoji::Set> promise;
    promise.start();
    promise.addResult(set);
    promise.finish();
    return promise.future();
}

qreal widthOf(const QTextLayout &l) { return l.lineCount() ? l.lineAt(0).naturalTextWidth() : 0; }

} // namespace

// Two passes: the width test sorts out most cheaply, and only texts that pass it are drawn and
// have their pixels read. The result holds the texts as given, not their forLayout form, because
// without compares them with the set.
QSet<QString> EmojiSupport::_unsupported(const QStringList &texts)
{
    const QFont font = testFont();
    const auto reference = layOut(QStringLiteral("😀"), font);
    // Each text is tested as it will be drawn (emoji::forLayout).
    const qreal refW = widthOf(*reference);
    // A reference 24 wide gives cells of 32. A text at the width limit, 26.88, is drawn from 4 and
    // ends at 30.88, so it does not spill into the next cell and count as that cell's pixels.
    const int cell = int(std::ceil(std::max(refW, 20 * 1.2))) + 8;
    QSet<QString> bad;
    std::vector<std::pair<QString, std::unique_ptr<QTextLayout>>> candidates;
    for (const QString &t : texts) {
        auto l = layOut(emoji::forLayout(t), font);
        if (!emoji::widthPasses(widthOf(*l), refW))
            bad.insert(t);
        else
            candidates.emplace_back(t, std::move(l));
    }
    if (candidates.empty())
        return bad;
    // One strip of cells at a time: a picture of the whole table would be tens of MiB,
    // and freeing a block that large makes the allocator keep later large blocks (decoded
    // photos among them) on its heaps instead of returning them.
    constexpr int perRow = 40;
    QImage strip(cell * perRow, cell, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull())
        return bad; // no pixels to read: the width test alone
    for (size_t first = 0; first < candidates.size(); first += perRow) {
        const size_t end = std::min(candidates.size(), first + perRow);
        // Clears the previous strip; otherwise a text that draws nothing would pass on the pixels
        // left there.
        strip.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the strip is read.
            QPainter p(&strip);
            p.setPen(QColor::fromRgba(emoji::kMarker));
            for (size_t j = first; j < end; ++j)
                candidates[j].second->draw(&p, QPointF(cell * int(j - first) + 4, 4));
        }
        // Straight alpha gives a half-transparent edge pixel its full colour back, so the marker
        // is still recognised there.
        const QImage rgba = strip.convertToFormat(QImage::Format_RGBA8888);
        for (size_t j = first; j < end; ++j)
            if (!emoji::pixelsPass(rgba, QRect(cell * int(j - first), 0, cell, cell)))
                bad.insert(candidates[j].first);
    }
    return bad;
}

emoji::Set EmojiSupport::without(const emoji::Set &set, const QSet<QString> &bad)
{
    emoji::Set out;
    for (const emoji::Category &c : set) {
        emoji::Category kept{c.id, {}};
        for (emoji::Emoji e : c.emoji) {
            if (bad.contains(e.text))
                continue;
            // A tone the fonts cannot draw takes all five away: the popup offers all or none.
            if (std::any_of(e.tones.begin(), e.tones.end(), [&](const QString &t) { return bad.contains(t); }))
                e.tones.clear();
            kept.emoji.append(std::move(e));
        }
        if (!kept.emoji.isEmpty())
            out.append(std::move(kept));
    }
    return out;
}

QFuture<emoji::Set> EmojiSupport::load(const QString &lang)
{
    SupportState &s = state();
    const QString key = lang == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
    if (const auto it = s.cache.constFind(key); it != s.cache.constEnd())
        return ready(*it);
    auto promise = std::make_shared<QPromise<emoji::Set>>();
    promise->start();
    QFuture<emoji::Set> mine = promise->future();
    // A run for this language is under way: wait for it instead of starting a second.
    if (const auto it = s.pending.constFind(key); it != s.pending.constEnd()) {
        (*it)->waiting.append(promise);
        return mine;
    }
    auto run = std::make_shared<SupportRun>();
    run->waiting.append(promise);
    s.pending.insert(key, run);
    const emoji::Set &base = emoji::builtInSet(key);
    QStringList texts;
    for (const emoji::Category &c : base)
        for (const emoji::Emoji &e : c.emoji) {
            texts.append(e.text);
            texts.append(e.tones);
        }
    ++s.runs;
    // The run takes a copy, so setTestForTests does not change a test already started.
    const Test test = s.test ? s.test : Test(&EmojiSupport::_unsupported);
    const auto finish = [key, run](const emoji::Set &set, bool keep) {
        SupportState &st = state();
        // After clearCacheForTests this run is no longer the pending one: its result is not kept,
        // but its waiters below still get it. The entry goes before they are answered, so a load
        // made by one of them cannot join a finished run.
        if (st.pending.value(key) == run) {
            st.pending.remove(key);
            if (keep)
                st.cache.insert(key, set);
        }
        for (const auto &p : std::as_const(run->waiting)) {
            p->addResult(set);
            p->finish();
        }
        run->waiting.clear();
    };
    QtConcurrent::run(testThreads(), [test, texts] {
        return test(texts);
    }).then(qApp, [key, finish](const QSet<QString> &bad) {
          // Both continuations run on qApp's thread, which keeps SupportState to one thread. A
          // failed test answers with the whole set and keeps nothing, so the next load tests
          // again.
          finish(without(emoji::builtInSet(key), bad), true);
      }).onFailed(qApp, [key, finish] { finish(emoji::builtInSet(key), false); });
    return mine;
}

QThreadPool *EmojiSupport::drawingThread() { return testThreads(); }

int EmojiSupport::filterRuns() { return state().runs; }

// An empty function brings the real drawing test back.
void EmojiSupport::setTestForTests(Test test) { state().test = std::move(test); }

// The run counter and the test that was set stay as they are.
void EmojiSupport::clearCacheForTests()
{
    state().cache.clear();
    state().pending.clear();
}
