#pragma once
// The rows of the shared media page: a row of square picture tiles for the media grid,
// and the entry rows of the files, links and voice lists (the entry, then the sender, the
// date and "in chat"). Their heights come from the data and the width alone, so the list
// knows where every row is without building it.

#include "core/models.h"
#include "ui/ui_context.h"
#include "ui/page_registry.h"
#include "ui/screens/details/shared_media_rules.h"
#include "ui/widgets/file_access.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class VisualTile;

namespace details {

inline constexpr int kRowIndent = 20;
inline constexpr int kLongPressMs = 500;

// One row of the grid: the tiles of `items` from `first`, at most `g.columns`.
class GridRow : public QWidget {
    Q_OBJECT
public:
    GridRow(const UiContext &ctx, const QList<pages::ViewerItem> &items, int first, const GridGeometry &g,
            std::function<void(int index)> onOpen, QWidget *parent = nullptr);
    QList<VisualTile *> tiles() const { return _tiles; }

private:
    QList<VisualTile *> _tiles;
};

// Which list an entry row belongs to.
enum class ListKind { files, links, voice };

// What a list row needs beside its message.
struct RowServices {
    UiContext ctx;
    qint64 chatId = 0;
    media_tiles::FileServices files;
    std::function<void(const QString &link)> openLink;
    std::function<void(qint64 messageId)> showInChat;
};

int listRowHeight(ListKind kind, const Message &message, int width, bool last);

class ListRow : public QWidget {
    Q_OBJECT
public:
    ListRow(ListKind kind, MessagePtr message, const RowServices &services, bool last, QWidget *parent = nullptr);
    // Where "in chat" and the link are, in row coordinates (the link's rect is empty without one).
    QRectF inChatRect() const;
    QRectF linkRect() const;
    QWidget *tile() const { return _tile; }
    const MessagePtr &message() const { return _message; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void pressStarted();
    bool pressEnded(); // true when the press already became a long press

    ListKind _kind;
    MessagePtr _message;
    RowServices _services;
    bool _last;
    QWidget *_tile = nullptr;
    std::optional<QString> _link;
    QString _meta;
    QTimer _longPress;
    bool _longFired = false;
};

} // namespace details
