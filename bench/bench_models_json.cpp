// Reading stored message rows into records and writing them back, against a bare
// RapidJSON parse of the same bytes in the same run.
//
// Rows look like the store's message rows: text with entities, one attachment and a
// reply. The three timings take turns within each round and each figure is the
// best round, so that a machine busy with other work skews them alike.

#include "core/models.h"

#include <rapidjson/document.h>

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Rows are built with designated initializers; GCC 12 warns about every member
// they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 9;

using Clock = std::chrono::steady_clock;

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

std::vector<QByteArray> buildRows()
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
        m.type = QStringLiteral("photo");
        m.text = words(rng, 8 + int(rng.bounded(20)));
        const qint64 len = m.text.size();
        m.entities = {Entity{.type = QStringLiteral("bold"), .offset = 0, .length = std::min<qint64>(5, len)},
                      Entity{.type = QStringLiteral("url"),
                             .offset = 1,
                             .length = std::min<qint64>(10, len - 1),
                             .url = QStringLiteral("https://example.org/a?b=c")},
                      Entity{.type = QStringLiteral("mention"), .offset = 2, .length = 3, .userId = 10001}};
        m.media = {Media{.kind = QStringLiteral("photo"),
                         .fileId = QStringLiteral("f%1").arg(i, 12, 16, QLatin1Char('0')),
                         .name = QStringLiteral("IMG_%1.jpg").arg(i),
                         .size = 100000 + i,
                         .mime = QStringLiteral("image/jpeg"),
                         .w = 1280,
                         .h = 960,
                         .thumb = thumb,
                         .thumbId = QStringLiteral("t%1").arg(i)}};
        m.reply = ReplyInfo{.id = m.id - 3, .senderId = 10002, .type = QStringLiteral("text"), .text = words(rng, 4)};
        if (i % 7 == 0)
            m.reactions = {Reaction{.emoji = QStringLiteral("👍"), .count = 2, .me = true}};
        m.clientId = QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0'));
        rows.push_back(m.toJsonText());
    }
    return rows;
}

template<typename F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main()
{
    const std::vector<QByteArray> rows = buildRows();
    double bytes = 0;
    for (const QByteArray &r : rows)
        bytes += double(r.size());
    const double mb = bytes / (1024.0 * 1024.0);

    // Side effects the optimiser cannot drop.
    volatile qint64 sink = 0;

    std::vector<Message> records(rows.size());
    double written = 0;
    double bare = 1e9, read = 1e9, write = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        bare = std::min(bare, seconds([&] {
                            qint64 s = 0;
                            for (const QByteArray &r : rows) {
                                rapidjson::Document d;
                                d.Parse(r.constData(), size_t(r.size()));
                                s += d.IsObject() ? d.MemberCount() : 0;
                            }
                            sink = sink + s;
                        }));
        read = std::min(read, seconds([&] {
                            for (size_t i = 0; i < rows.size(); ++i)
                                records[i] = Message::fromJsonText(rows[i]);
                            sink = sink + records.back().id;
                        }));
        write = std::min(write, seconds([&] {
                             qint64 s = 0;
                             for (const Message &m : records)
                                 s += m.toJsonText().size();
                             written = double(s);
                             sink = sink + s;
                         }));
    }

    // The records must be what was written, or the timings measure nothing useful.
    for (size_t i = 0; i < rows.size(); i += 97) {
        if (records[i].toJsonText() != rows[i]) {
            std::fprintf(stderr, "row %zu does not round-trip\n", i);
            return 1;
        }
    }

    std::printf("rows %d, %.1f MB, mean row %.0f bytes; best of %d rounds\n", kRows, mb, bytes / kRows, kRounds);
    std::printf("bare parse   %.3f s  %10.0f rows/s  %7.1f MB/s\n", bare, kRows / bare, mb / bare);
    std::printf("read records %.3f s  %10.0f rows/s  %7.1f MB/s\n", read, kRows / read, mb / read);
    std::printf("write        %.3f s  %10.0f rows/s  %7.1f MB/s\n", write, kRows / write,
                written / (1024.0 * 1024.0) / write);
    std::printf("metric models_read_rows_per_s %.0f rows/s\n", kRows / read);
    std::printf("metric models_read_mb_per_s %.1f MB/s\n", mb / read);
    std::printf("metric models_write_rows_per_s %.0f rows/s\n", kRows / write);
    std::printf("metric models_write_mb_per_s %.1f MB/s\n", written / (1024.0 * 1024.0) / write);
    std::printf("metric models_read_ratio %.2f x\n", bare / read);
    return 0;
}
