#pragma once
// Choices offered in place: the context menu at a point (optionally topped by a bar of
// quick reactions) and the single-choice list (a dialog when wide, a bottom sheet when
// narrow). Both close themselves before the chosen action runs.

#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace menus {

struct MenuAction {
    QString icon;
    QString label;
    std::function<void()> onTap;
    bool danger = false;
};

struct ReactionOptions {
    std::function<void(const QString &emoji)> onReaction; // without it there is no bar
    QString currentReaction;                              // highlighted when it matches exactly
    std::function<void()> onMoreReactions;                // the chevron circle after the emoji
};

// The quick reactions, in bar order.
const QStringList &quickReactions();

// Animation timings of the context menu.
struct MenuTimings {
    int openMs = 150;
    int closeMs = 100;
    int hoverMs = 120;
};
MenuTimings &menuTimings();

// Where a menu of `size` opened at `pos` goes in a window of `window` with the top and
// bottom safe-area insets and the keyboard height (all 0 on the desktop).
QPointF placeMenu(QPointF pos, QSizeF size, QSizeF window, qreal top = 0, qreal bottom = 0, qreal keyboard = 0);
// The largest menu the window allows.
QSizeF maxMenuSize(QSizeF window, qreal top = 0, qreal bottom = 0, qreal keyboard = 0);

// Opens the context menu at `windowPos` (window coordinates: map a pointer's global
// position with window()->mapFromGlobal). Completes when the menu has closed, after the
// chosen action (if any) has been started.
void showContextMenuThen(QWidget *context, QPointF windowPos, const QList<MenuAction> &actions,
                         const ReactionOptions &reactions, std::function<void()> closed);
QCoro::Task<> showContextMenu(QWidget *context, QPointF windowPos, QList<MenuAction> actions,
                              ReactionOptions reactions = {});

template<typename T>
struct ChoiceOption {
    T value;
    QString icon;
    QString label;
};

struct ChoiceRow {
    QString icon;
    QString label;
    bool current = false;
};
// The list of rows under `title`; `done` gets the chosen row, or nothing when dismissed.
void showChoiceSheetIndex(QWidget *context, const QList<ChoiceRow> &rows, const QString &title,
                          std::function<void(std::optional<int>)> done);

template<typename T>
void showChoiceSheetThen(QWidget *context, const QList<ChoiceOption<T>> &options, const QString &title,
                         std::optional<T> current, std::function<void(std::optional<T>)> done)
{
    QList<ChoiceRow> rows;
    for (const auto &o : options)
        rows.append(ChoiceRow{o.icon, o.label, current.has_value() && o.value == *current});
    showChoiceSheetIndex(context, rows, title, [options, done = std::move(done)](std::optional<int> i) {
        if (!done)
            return;
        if (i && *i >= 0 && *i < options.size())
            done(options[*i].value);
        else
            done(std::nullopt);
    });
}

template<typename T>
QCoro::Task<std::optional<T>> showChoiceSheet(QWidget *context, QList<ChoiceOption<T>> options, QString title,
                                              std::optional<T> current = std::nullopt)
{
    auto state = std::make_shared<common::detail::AnyState>();
    auto cb = common::detail::callbackFor(state);
    std::function<void(std::optional<T>)> done = [cb](std::optional<T> v) { cb(v); };
    showChoiceSheetThen<T>(context, options, title, current, std::move(done));
    common::detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    if (auto *p = std::any_cast<std::optional<T>>(&v))
        co_return *p;
    co_return std::nullopt;
}

// The context menu's route; exposed for tests that inspect its layout.
class MenuRoute : public common::Route {
    Q_OBJECT
public:
    MenuRoute(QPointF position, QList<MenuAction> actions, ReactionOptions reactions, QWidget *parent = nullptr);
    QRect contentRect() const override;
    void relayout() override;
    bool coversBelow() const override { return false; }
    // The measured menu (bar and card) and its parts, in route coordinates once laid out.
    QSizeF menuSize() const { return _size; }
    QRectF cardRect() const;
    QRectF barRect() const;
    QRectF rowRect(int index) const;
    QStringList labels() const;
    QRectF emojiRect(int index) const;
    QRectF moreRect() const;
    bool hasBar() const { return bool(_reactions.onReaction); }
    bool hasMore() const { return hasBar() && bool(_reactions.onMoreReactions); }
    qreal progress() const { return _progress; }
    // Taps, as the pointer would make them (tests call these).
    void tapRow(int index);
    void tapEmoji(int index);
    void tapMore();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void leave() override;

private:
    void measure();
    void choose(std::function<void()> then);
    void animateTo(qreal to, int ms, bool closing);
    void setHover(int row, int emoji);

    QPointF _position;
    QList<MenuAction> _actions;
    ReactionOptions _reactions;
    QSizeF _size;
    QPointF _origin; // top-left of the menu in route coordinates
    qreal _cardWidth = 200;
    qreal _cardHeight = 12;
    QList<qreal> _rowHeights;
    QSizeF _barSize;
    qreal _progress = 1;
    int _hoverRow = -1;
    int _hoverEmoji = -1;
    int _pressRow = -1;
    QList<qreal> _emojiScale;
    bool _leaving = false;
};

} // namespace menus
