/*
 * Turns loaded messages into the items, geometry and texts that the shared media rows show, and
 * decides about paging, with no state beyond one constant list. Messages are kept oldest first but
 * the grid counts from the newest, so visualItems() walks the messages backwards and viewerFor()
 * turns the result round again. The grid functions build on each other: gridHeight() expects the
 * geometry that gridGeometry() returned.
 */
#include "shared_media_rules.h"

#include "core/ops/media.h"
#include "core/format.h"
#include "core/message_kinds.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace details {

const QStringList &sharedFilters()
{
    static const QStringList filters{QStringLiteral("media"), QStringLiteral("files"), QStringLiteral("links"),
                                     QStringLiteral("voice")};
    return filters;
}

QList<pages::ViewerItem> visualItems(const QList<MessagePtr> &oldestFirst)
{
    QList<pages::ViewerItem> out;
    // Only the messages are reversed, not the media inside one: A with a1, a2 followed by B with
    // b1 gives b1, a1, a2. Null pointers are skipped.
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        if (!*it)
            continue;
        for (const Media &m : (*it)->media)
            if (message_kinds::facts(m.kind).sharedTab == message_kinds::SharedTab::media)
                out.append(pages::ViewerItem{*it, m});
    }
    return out;
}

pages::MediaViewer viewerFor(const QList<pages::ViewerItem> &newestFirst, int tapped)
{
    pages::MediaViewer viewer;
    viewer.items.reserve(newestFirst.size());
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        viewer.items.append(*it);
    // Reversing the list mirrors the index: tile 1 of 5 becomes 5 - 1 - 1 = 3. The clamp keeps a
    // stray index in range and gives 0 for an empty list.
    viewer.initialIndex = std::clamp(int(newestFirst.size()) - tapped - 1, 0, std::max(0, int(newestFirst.size()) - 1));
    return viewer;
}

GridGeometry gridGeometry(int width)
{
    GridGeometry g;
    // There is one gap more than there are columns, so one is taken off first and each column then
    // counts as tile plus gap. A width of 480 leaves 478; 478 / 132 rounds up to 4 columns, with a
    // side of (478 - 8) / 4 = 117.5.
    const int room = std::max(0, width - kTileGap);
    g.columns = std::max(1, int(std::ceil(qreal(room) / (kTileMax + kTileGap))));
    g.side = std::max<qreal>(1, qreal(room - g.columns * kTileGap) / g.columns);
    return g;
}

int gridHeight(int count, const GridGeometry &g)
{
    // Rounds up to whole rows: 9 tiles in 4 columns need 3. The division relies on at least one
    // column, which gridGeometry() ensures.
    const int rows = (count + g.columns - 1) / g.columns;
    return kTileGap + int(std::ceil(rows * (g.side + kTileGap)));
}

std::optional<Media> fileRowMedia(const Message &message)
{
    for (const Media &m : message.media)
        if (!m.isVisual())
            return m;
    if (!message.media.isEmpty())
        return message.media.first();
    return std::nullopt;
}

std::optional<Media> voiceRowMedia(const Message &message)
{
    for (const Media &m : message.media)
        if (message_kinds::facts(m.kind).sharedTab == message_kinds::SharedTab::voice)
            return m;
    if (!message.media.isEmpty())
        return message.media.first();
    return std::nullopt;
}

std::optional<QString> firstLink(const QString &text)
{
    QRegularExpressionMatchIterator it = format::findLinks(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The link is the first capture group, and a match where that group took no part is passed
        // over.
        if (m.capturedStart(1) >= 0)
            // Offsets are those of `text`: the match itself may carry U+FFFD for a lone surrogate.
            return text.mid(m.capturedStart(1), m.capturedLength(1));
    }
    return std::nullopt;
}

QString linkTarget(const QString &link)
{
    if (link.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("https://") + link;
    return link;
}

QString oneLine(const QString &text)
{
    QString out = text;
    // The pair is replaced before the single characters, so a Windows line break becomes one blank
    // and not two.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : out)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return out;
}

QList<MessagePtr> withOlderPage(const QList<Message> &page, const QList<MessagePtr> &loaded)
{
    QList<MessagePtr> out;
    out.reserve(page.size() + loaded.size());
    // Each fetched message gets its own shared copy, while the loaded ones keep their pointers, so
    // whoever holds them still refers to the same objects.
    for (const Message &m : page)
        out.append(std::make_shared<Message>(m));
    out.append(loaded);
    return out;
}

bool endsList(int pageSize) { return pageSize < ops::media::kSharedPageSize; }

bool wantsMore(int contentHeight, int scrollTop, int viewportHeight)
{
    // With 1500 of content, a view of 700 and a scroll of 500, 300 remain and more is wanted;
    // exactly 400 is not yet enough. Content shorter than the view gives a negative rest, which
    // also counts.
    return contentHeight - (scrollTop + viewportHeight) < kLoadAheadPx;
}

QString sharedMediaTitle(const Chat *chat)
{
    if (chat && chat->isSaved())
        return format::tr(QStringLiteral("Избранное"), QStringLiteral("Saved Messages"));
    return format::tr(QStringLiteral("Медиа и файлы"), QStringLiteral("Media and files"));
}

} // namespace details
