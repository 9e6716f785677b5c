// Reading stored message rows into records and writing them back, against RapidJSON
// parsing the same bytes in the same run, on two sets of rows:
// - the realistic mix: mostly short texts, some with entities, some photos with a
//   caption, some replies, a few reactions;
// - heavy photo rows: text with entities, one attachment with its preview, a reply.
// Two baselines: RapidJSON at its fastest (in-situ on a copy of the row, allocating from
// a pool on the stack), and the same parse followed by making a QString of every string
// in the document, which is the least a parse into records must also do.
// Every ratio comes from alternated pairs; a ratio is records' throughput over the
// baseline's. Sizes are in MiB.

#include "core/models.h"

#include <rapidjson/document.h>

#include <QRandomGenerator>

#include "bench_pairs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Rows are built with designated initializers; GCC 12 warns about every member
// they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr int kRows = 50000;
constexpr int kPairs = 10;

QString words(QRandomGenerator &rng, int count)
{
    static const QStringList pool{
            QStringLiteral("привет"),      QStringLiteral("hello"),  QStringLiteral("встреча"),
            QStringLiteral("завтра"),      QStringLiteral("в"),      QStringLiteral("10:30"),
            QStringLiteral("😀"),           QStringLiteral("report"), QStringLiteral("https://example.org/a?b=c"),
            QStringLiteral("@anna"),       QStringLiteral("ёлка"),   QStringLiteral("\"quoted\""),
            QStringLiteral("line\nbreak"), QStringLiteral("ok")};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pool[int(rng.bounded(pool.size()))];
    return out.join(u' ');
}

std::vector<QByteArray> photoRows()
{
    QRandomGenerator rng(42);
    std::vector<QByteArray> rows;
    rows.reserve(kRows);
    const QString thumb = QString(QLatin1Char('A')).repeated(160) + QStringLiteral("==");
    for (int i = 0; i < kRows; ++i) {
        Message m;
        m.id = 1000000 + i;
        m.chatId = -1000000000123LL - (i % 50);
        m.senderId = 10000 + (i % 300);
        m.date = 1700000000000LL + qint64(i) * 61000;
        m.type = MessageType::photo;
        m.text = words(rng, 8 + int(rng.bounded(20)));
        const qint64 len = m.text.size();
        m.entities = {Entity{.type = QStringLiteral("bold"), .offset = 0, .length = std::min<qint64>(5, len)},
                      Entity{.type = QStringLiteral("url"),
                             .offset = 1,
                             .length = std::min<qint64>(10, len - 1),
                             .url = QStringLiteral("https://example.org/a?b=c")},
                      Entity{.type = QStringLiteral("mention"), .offset = 2, .length = 3, .userId = 10001}};
        m.media = {Media{.kind = MediaKind::photo,
                         .fileId = QStringLiteral("f%1").arg(i, 12, 16, QLatin1Char('0')),
                         .name = QStringLiteral("IMG_%1.jpg").arg(i),
                         .size = 100000 + i,
                         .mime = QStringLiteral("image/jpeg"),
                         .w = 1280,
                         .h = 960,
                         .thumb = thumb,
                         .thumbId = QStringLiteral("t%1").arg(i)}};
        m.reply = ReplyInfo{.id = m.id - 3, .senderId = 10002, .type = MessageType::text, .text = words(rng, 4)};
        if (i % 7 == 0)
            m.reactions = {Reaction{.emoji = QStringLiteral("👍"), .count = 2, .me = true}};
        m.clientId = QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0'));
        rows.push_back(m.toJsonText());
    }
    return rows;
}

// The mix a chat's history holds: of every 20 rows, 13 short texts, 2 texts with entities,
// 2 photos with a caption, 3 replies; every 11th row has a reaction.
std::vector<QByteArray> mixRows()
{
    QRandomGenerator rng(7);
    std::vector<QByteArray> rows;
    rows.reserve(kRows);
    const QString thumb = QString(QLatin1Char('A')).repeated(160) + QStringLiteral("==");
    for (int i = 0; i < kRows; ++i) {
        Message m;
        m.id = 2000000 + i;
        m.chatId = 4242;
        m.senderId = 10000 + (i % 7);
        m.date = 1700000000000LL + qint64(i) * 37000;
        const int kind = i % 20;
        m.text = words(rng, 2 + int(rng.bounded(kind < 13 ? 8 : 16)));
        const qint64 len = m.text.size();
        if (kind == 13 || kind == 14) {
            m.entities = {Entity{.type = QStringLiteral("bold"), .offset = 0, .length = std::min<qint64>(5, len)},
                          Entity{.type = QStringLiteral("url"),
                                 .offset = 1,
                                 .length = std::min<qint64>(10, len - 1),
                                 .url = QStringLiteral("https://example.org/a?b=c")}};
        } else if (kind == 15 || kind == 16) {
            m.type = MessageType::photo;
            m.media = {Media{.kind = MediaKind::photo,
                             .fileId = QStringLiteral("f%1").arg(i, 12, 16, QLatin1Char('0')),
                             .size = 100000 + i,
                             .mime = QStringLiteral("image/jpeg"),
                             .w = 1280,
                             .h = 960,
                             .thumb = thumb}};
        } else if (kind >= 17) {
            m.reply = ReplyInfo{.id = m.id - 2, .senderId = 10001, .type = MessageType::text, .text = words(rng, 3)};
        }
        if (i % 11 == 0)
            m.reactions = {Reaction{.emoji = QStringLiteral("👍"), .count = 1, .me = false}};
        rows.push_back(m.toJsonText());
    }
    return rows;
}

using InsituDoc = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                             rapidjson::MemoryPoolAllocator<>>;

// Makes a QString of every string in `v`, keys aside; returns their total length.
qint64 makeStrings(const rapidjson::Value &v)
{
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength())).size();
    qint64 n = 0;
    if (v.IsObject())
        for (const auto &m : v.GetObject())
            n += makeStrings(m.value);
    else if (v.IsArray())
        for (const auto &e : v.GetArray())
            n += makeStrings(e);
    return n;
}

// Seconds for RapidJSON to parse every row in situ from a stack pool; with `strings`, it
// also makes the QStrings.
double insituParse(const std::vector<QByteArray> &rows, bool strings, volatile qint64 &sink)
{
    std::vector<char> scratch;
    return bench::seconds([&] {
        qint64 s = 0;
        for (const QByteArray &r : rows) {
            scratch.assign(r.constData(), r.constData() + r.size() + 1);
            char valueBuffer[32768];
            char parseBuffer[4096];
            rapidjson::MemoryPoolAllocator<> valueAlloc(valueBuffer, sizeof valueBuffer);
            rapidjson::MemoryPoolAllocator<> parseAlloc(parseBuffer, sizeof parseBuffer);
            InsituDoc d(&valueAlloc, sizeof parseBuffer, &parseAlloc);
            d.ParseInsitu(scratch.data());
            s += d.IsObject() ? d.MemberCount() : 0;
            if (strings)
                s += makeStrings(d);
        }
        sink = sink + s;
    });
}

struct SetFigures {
    double mib = 0;
    bench::Pairs insitu, strings; // sides: baseline, records
    double write = 0;             // median seconds
    double written = 0;           // bytes
};

// Runs one set of rows; false when the records do not write back what they read.
bool runSet(const std::vector<QByteArray> &rows, SetFigures *f, volatile qint64 &sink)
{
    double bytes = 0;
    for (const QByteArray &r : rows)
        bytes += double(r.size());
    f->mib = bytes / (1024.0 * 1024.0);
    std::vector<Message> records;
    auto read = [&] {
        std::vector<Message> fresh;
        fresh.reserve(rows.size());
        const double s = bench::seconds([&] {
            for (const QByteArray &row : rows)
                fresh.push_back(Message::fromJsonText(row));
            sink = sink + fresh.back().id;
        });
        // The previous run's records are freed here, outside the timer.
        records.swap(fresh);
        return s;
    };
    f->insitu = bench::alternate(
            kPairs, [&] { return insituParse(rows, false, sink); }, read);
    f->strings = bench::alternate(
            kPairs, [&] { return insituParse(rows, true, sink); }, read);
    std::vector<double> writes;
    for (int i = 0; i < kPairs; ++i) {
        writes.push_back(bench::seconds([&] {
            qint64 s = 0;
            for (const Message &m : records)
                s += m.toJsonText().size();
            f->written = double(s);
            sink = sink + s;
        }));
    }
    f->write = bench::median(writes);
    // The records must be what was written, or the timings measure nothing useful.
    for (size_t i = 0; i < rows.size(); i += 97) {
        if (records[i].toJsonText() != rows[i]) {
            std::fprintf(stderr, "row %zu does not round-trip\n", i);
            return false;
        }
    }
    return true;
}

void printSet(const char *name, const SetFigures &f)
{
    const double records = f.insitu.medianB();
    std::printf("%s: %d rows, %.1f MiB, mean row %.0f bytes\n", name, kRows, f.mib, f.mib * 1048576.0 / kRows);
    std::printf("  in-situ parse           %8.1f MiB/s\n", f.mib / f.insitu.medianA());
    std::printf("  in-situ + QStrings      %8.1f MiB/s\n", f.mib / f.strings.medianA());
    std::printf("  read records            %8.1f MiB/s %10.0f rows/s\n", f.mib / records, kRows / records);
    std::printf("  write records           %8.1f MiB/s %10.0f rows/s\n", f.written / 1048576.0 / f.write,
                kRows / f.write);
}

} // namespace

int main()
{
    // Side effects the optimiser cannot drop.
    volatile qint64 sink = 0;
    SetFigures mix, photo;
    if (!runSet(mixRows(), &mix, sink) || !runSet(photoRows(), &photo, sink))
        return 1;
    printSet("realistic mix", mix);
    printSet("photo rows", photo);
    // The sides are times (baseline, records); records' throughput over the baseline's is
    // the baseline's time over records'.
    bench::printRatio("json_read_ratio", mix.insitu);
    bench::printRatio("models_read_ratio_qstrings", mix.strings);
    bench::printRatio("models_read_ratio_photo", photo.insitu);
    bench::printRatio("models_read_ratio_photo_qstrings", photo.strings);
    std::printf("metric models_read_rows_per_s %.0f rows/s\n", kRows / mix.insitu.medianB());
    std::printf("metric models_read_mib_per_s %.1f MiB/s\n", mix.mib / mix.insitu.medianB());
    std::printf("metric models_write_rows_per_s %.0f rows/s\n", kRows / mix.write);
    std::printf("metric models_write_mib_per_s %.1f MiB/s\n", mix.written / 1048576.0 / mix.write);
    std::printf("metric models_read_photo_mib_per_s %.1f MiB/s\n", photo.mib / photo.insitu.medianB());
    return 0;
}
