// Message rows: laying out and painting 10,000 varied messages (text with entities,
// photos, replies, reactions) at a width of 600, beside the same texts laid out and
// painted as plain QTextLayout paragraphs, the two alternating in rounds in the same run
// (the layout ratio is the median of the rounds' ratios);
// a relayout through the cache with nothing changed; a row laid out and painted once
// against a paragraph laid out and drawn (bubble_row_ratio); and the emoji panel's first
// opening in the process.

#include "core/format.h"
#include "core/models.h"
#include "ui/screens/conversation/message_layout.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/emoji_panel.h"

#include "bench_pairs.h"
#include "bench_ui.h"
#include "ui/widgets/timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr int kRounds = 10;
constexpr qreal kWidth = 600;

const QStringList &words()
{
    static const QStringList w{QStringLiteral("plan"),     QStringLiteral("Saturday"), QStringLiteral("train"),
                               QStringLiteral("tickets"),  QStringLiteral("station"),  QStringLiteral("weather"),
                               QStringLiteral("tonight"),  QStringLiteral("book"),     QStringLiteral("early"),
                               QStringLiteral("together"), QStringLiteral("見て"),     QStringLiteral("привет")};
    return w;
}

std::vector<MessagePtr> messages()
{
    std::vector<MessagePtr> out;
    const qint64 t0 = QDateTime(QDate(2026, 3, 5), QTime(9, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < kMessages; ++i) {
        auto m = std::make_shared<Message>();
        m->id = i + 1;
        m->senderId = 1 + (i / 3) % 3;
        m->date = t0 + qint64(i) * 45000;
        const int n = 3 + (i * 7) % 40;
        QStringList text;
        for (int w = 0; w < n; ++w)
            text.append(words()[(i + w * 5) % words().size()]);
        m->text = text.join(u' ');
        if (i % 4 == 0)
            m->entities = {Entity{QStringLiteral("bold"), 0, 4, {}, 0}, Entity{QStringLiteral("italic"), 5, 6, {}, 0}};
        if (i % 9 == 0)
            m->text += QStringLiteral(" https://example.org/page");
        if (i % 7 == 0) {
            Media photo;
            photo.kind = MediaKind::photo;
            photo.w = 800;
            photo.h = 600 + i % 300;
            m->media = {photo};
        }
        if (i % 5 == 0)
            m->reply = ReplyInfo{qint64(i), 2, MessageType::text, QStringLiteral("an earlier message"), {}, false, {}};
        if (i % 6 == 0)
            m->reactions = {{QStringLiteral("👍"), 2, false}, {QStringLiteral("🔥"), 1, i % 12 == 0}};
        out.push_back(m);
    }
    return out;
}

bubble::RowEnv env()
{
    bubble::RowEnv e;
    e.chatType = QStringLiteral("group");
    e.me = 1;
    e.width = kWidth;
    e.nameOf = [](qint64 id) { return QStringLiteral("User %1").arg(id); };
    return e;
}

// The bare library's side: the text as one paragraph at the bubble's text width.
std::unique_ptr<QTextLayout> plainLayout(const QString &text, const QFont &font, qreal width)
{
    auto l = std::make_unique<QTextLayout>(text, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l->setTextOption(opt);
    l->beginLayout();
    qreal y = 0;
    for (QTextLine line = l->createLine(); line.isValid(); line = l->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    l->endLayout();
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    common::setAnimationsEnabled(false);
    bench::installAppStyle();
    L::setLanguage(QStringLiteral("en"));
    const std::vector<MessagePtr> list = messages();
    const bubble::RowEnv e = env();
    const QFont font = theme::font(15);
    const qreal textWidth = bubble::widthLimit(kWidth, true) - 22;

    // Layout, alternating ours and the plain paragraphs in rounds.
    qint64 oursNs = 0, plainNs = 0;
    std::vector<bubble::RowLayout> layouts(list.size());
    QElapsedTimer t;
    const int per = kMessages / kRounds;
    int oursRound = 0, plainRound = 0;
    auto oursLayout = [&] {
        const int r = oursRound++;
        t.start();
        for (int i = r * per; i < (r + 1) * per; ++i)
            layouts[i] = bubble::layoutRow(*list[i], i ? list[i - 1].get() : nullptr,
                                           i + 1 < kMessages ? list[i + 1].get() : nullptr, e);
        oursNs += t.nsecsElapsed();
        return double(t.nsecsElapsed());
    };
    auto plainLayouts = [&] {
        const int r = plainRound++;
        t.start();
        for (int i = r * per; i < (r + 1) * per; ++i) {
            auto l = plainLayout(list[i]->text, font, textWidth);
            if (l->lineCount() == 0)
                std::printf("empty\n");
        }
        plainNs += t.nsecsElapsed();
        return double(t.nsecsElapsed());
    };
    const bench::Pairs layoutPairs = bench::alternate(kRounds, plainLayouts, oursLayout);

    // Painting: one row refreshed in place per message, against the paragraphs drawn.
    QImage canvas = bench::canvas(QSize(int(kWidth), 1200));
    const QColors colors = theme::buildTheme(0, false).c;
    MessageRow row{UiContext()};
    theme::setPaletteOverride(&row, colors);
    Chat chat;
    chat.type = e.chatType;
    qint64 paintNs = 0, plainPaintNs = 0;
    const int painted = 2000;
    for (int r = 0; r < kRounds; ++r) {
        const int from = r * (painted / kRounds), to = from + painted / kRounds;
        t.start();
        for (int i = from; i < to; ++i) {
            bubble::RowLayout l = layouts[i];
            l.signature = quint64(i + 1);
            row.setMessage(list[i], chat, l);
            QPainter p(&canvas);
            row.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        paintNs += t.nsecsElapsed();
        t.start();
        for (int i = from; i < to; ++i) {
            auto l = plainLayout(list[i]->text, font, textWidth);
            QPainter p(&canvas);
            p.fillRect(QRectF(0, 0, kWidth, l->boundingRect().height() + 20), colors.bubbleIn);
            l->draw(&p, QPointF(11, 6));
        }
        plainPaintNs += t.nsecsElapsed();
    }

    // A relayout through the cache with no input changed.
    bubble::RowLayoutCache cache;
    for (int i = 0; i < kMessages; ++i)
        cache.layout(*list[i], i ? list[i - 1].get() : nullptr, i + 1 < kMessages ? list[i + 1].get() : nullptr, e);
    t.start();
    for (int i = 0; i < kMessages; ++i)
        cache.layout(*list[i], i ? list[i - 1].get() : nullptr, i + 1 < kMessages ? list[i + 1].get() : nullptr, e);
    const qint64 cachedNs = t.nsecsElapsed();

    // A row as the list makes it when it comes into view, laid out and painted once,
    // against the same text laid out and drawn as a plain paragraph; alternated rounds.
    int rowRound = 0, rowPlainRound = 0;
    const int rowsPer = painted / kRounds;
    auto oursRow = [&] {
        const int r = rowRound++;
        const int from = 4000 + r * rowsPer;
        QElapsedTimer rt;
        rt.start();
        for (int i = from; i < from + rowsPer; ++i) {
            bubble::RowLayout l = bubble::layoutRow(*list[i], list[i - 1].get(), list[i + 1].get(), e);
            l.signature = quint64(100000 + i);
            row.setMessage(list[i], chat, l);
            QPainter p(&canvas);
            row.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        return double(rt.nsecsElapsed());
    };
    auto plainRow = [&] {
        const int r = rowPlainRound++;
        const int from = 4000 + r * rowsPer;
        QElapsedTimer rt;
        rt.start();
        for (int i = from; i < from + rowsPer; ++i) {
            auto l = plainLayout(list[i]->text, font, textWidth);
            QPainter p(&canvas);
            p.fillRect(QRectF(0, 0, kWidth, l->boundingRect().height() + 20), colors.bubbleIn);
            l->draw(&p, QPointF(11, 6));
        }
        return double(rt.nsecsElapsed());
    };
    const bench::Pairs rowPairs = bench::alternate(kRounds, plainRow, oursRow);

    // The emoji panel's first opening in the process, to a painted grid, in a window that
    // is already on screen, as the composer's is. The program prepares the panel when a
    // conversation opens (the table's drawing test, then the first screen drawn at the
    // composer's width, both off the UI thread); here that preparation runs first (its
    // time printed apart), then the panel opens. The same opening without the preparation
    // (the table tested while the panel waits, the rows drawn on the UI thread) follows.
    QWidget host;
    host.resize(420, 310);
    auto *hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    host.show();
    for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 300;) {
        if (!settle.isValid())
            settle.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto openPanel = [&host, hostLayout] {
        QElapsedTimer ot;
        ot.start();
        auto *panel = new EmojiPanel;
        hostLayout->addWidget(panel);
        panel->show();
        while (!panel->loaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        QImage shot = bench::canvas(QSize(420, 310));
        QPainter p(&shot);
        host.render(&p);
        const double ms = ot.nsecsElapsed() / 1e6;
        delete panel;
        return ms;
    };
    t.start();
    QFuture<void> prepared = EmojiPanel::prepare(&host, nullptr);
    while (!prepared.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    const double prepareMs = t.nsecsElapsed() / 1e6;
    QElapsedTimer idleTimer;
    idleTimer.start();
    QCoreApplication::processEvents();
    const double idleMs = idleTimer.nsecsElapsed() / 1e6;
    const double openMs = openPanel();
    EmojiSupport::clearCacheForTests();
    EmojiGrid::clearRowsForTests();
    const double coldMs = openPanel();

    std::printf("metric bubble_layout_us %.2f us\n", oursNs / 1e3 / kMessages);
    std::printf("metric bubble_plain_layout_us %.2f us\n", plainNs / 1e3 / kMessages);
    bench::printRatio("bubble_layout_ratio", layoutPairs);
    std::printf("metric bubble_paint_us %.2f us\n", paintNs / 1e3 / painted);
    std::printf("metric bubble_plain_paint_us %.2f us\n", plainPaintNs / 1e3 / painted);
    std::printf("metric bubble_cached_layout_us %.3f us\n", cachedNs / 1e3 / kMessages);
    bench::printRatio("bubble_row_ratio", rowPairs);
    std::printf("metric emoji_table_prepare_ms %.1f ms\n", prepareMs);
    std::printf("metric emoji_panel_first_open_ms %.2f ms\n", std::max(0.0, openMs - idleMs));
    std::printf("metric emoji_panel_first_open_unprepared_ms %.2f ms\n", std::max(0.0, coldMs - idleMs));
    return bench::alsoAtScale2(0);
}
