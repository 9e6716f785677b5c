#pragma once
// The emoji the picker offers: the built-in table (categories, names, keywords in English
// and Russian, skin-tone variants) from the application's resources, search, recent
// emoji, and EmojiSupport, which drops what the system's fonts cannot draw as one colour
// glyph.

#include <QFont>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QThreadPool;

namespace emoji {

struct Emoji {
    QString text;
    QString name;         // in the set's language
    QStringList keywords; // in the set's language
    QStringList tones;    // the five skin-tone variants, light to dark, or none
    bool operator==(const Emoji &) const = default;
};

struct Category {
    QString id; // "smileys", "animals", "foods", "activities", "travel", "objects", "symbols", "flags"
    QList<Emoji> emoji;
    bool operator==(const Category &) const = default;
};
using Set = QList<Category>;

inline constexpr int kMaxRecent = 28;
inline constexpr qreal kPanelHeight = 310, kReactionPanelHeight = 320;

// The table's text read into a set for "ru" (Russian names and keywords) or any other
// language (English). Lines that do not parse are skipped.
Set parse(const QByteArray &table, const QString &lang);
// The built-in set, read from the resources once per language.
const Set &builtInSet(const QString &lang);
// The emoji whose name or keywords hold every word of `query` (case ignored), in the
// set's order, at most `limit`.
QList<Emoji> search(const Set &set, const QString &query, int limit = 300);
// The recent list after picking `picked`: moved to the front, the newest `max` kept.
QStringList pushRecent(QStringList recent, const QString &picked, int max = kMaxRecent);
// Grid columns for a panel width: floor(W / 44) within 7..14.
int columns(qreal width);

// The families emoji are drawn with: "Segoe UI Emoji", then "Noto Color Emoji" where the
// first is missing.
QStringList families();

// The text as it is laid out and drawn: Qt splits a joined sequence (with U+200D) that
// holds U+FE0F into two glyphs, while the same sequence without its U+FE0F draws as one,
// so U+FE0F is left out inside such sequences only. `toShown`, when given, receives for
// every index of `text` (and its end) the index it lands on in the result; it stays
// empty when nothing was left out. Stored texts never change.
QString forLayout(const QString &text, QList<int> *toShown = nullptr);

// The drawing test's pieces, pure so that tests can feed them pictures.
inline constexpr QRgb kMarker = 0xFFFE01FD;
// The width test: at most 0.12 × the reference away from it.
bool widthPasses(qreal width, qreal reference);
// The pixel test of one cell of a straight (not premultiplied) RGBA8888 image: something
// is drawn (α ≥ 48) and at least 6 drawn pixels are not the marker colour.
bool pixelsPass(const QImage &rgba, const QRect &cell);

} // namespace emoji

class EmojiSupport {
public:
    using Test = std::function<QSet<QString>(const QStringList &texts)>;

    // The set of `lang` without the emoji the system cannot draw. The first call per
    // language runs the drawing test on a worker thread; its result is kept for the run.
    // When the test fails the unfiltered set comes back and nothing is kept.
    static QFuture<emoji::Set> load(const QString &lang);
    // The texts among `texts` that fail the drawing test.
    static QSet<QString> _unsupported(const QStringList &texts);
    // The filtered set without the emoji in `bad` (tone variants included); empty
    // categories are dropped.
    static emoji::Set without(const emoji::Set &set, const QSet<QString> &bad);
    // The thread the drawing test runs on (one at a time, ended when idle), for other
    // drawing of emoji done ahead of need.
    static QThreadPool *drawingThread();

    // For tests: how many filter runs started, a drawing test of their own, a fresh cache.
    static int filterRuns();
    static void setTestForTests(Test test);
    static void clearCacheForTests();
};
