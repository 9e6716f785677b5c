#pragma once
// The member section of a group's or channel's details: the members loaded page by page
// with "Show more", each row painted from the client's current user record (rows follow
// every change of the record in place), a tap opening the member's profile and the
// member menu on a secondary click, the Menu key or Shift+F10.

#include "details_rules.h"

#include "core/models.h"
#include "ui/ui_context.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

namespace common {
class Spinner;
class TextButton;
} // namespace common
namespace shared {
class EmptyState;
class SectionText;
} // namespace shared

namespace details {

class MemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UserIdRole = Qt::UserRole + 1, MemberRole };
    explicit MemberListModel(UiContext ctx, QObject *parent = nullptr);

    const QList<Member> &members() const { return _members; }
    // Replaces or appends, one row at a time, leaving rows that stay in place.
    void setMembers(const QList<Member> &members);
    void removeUser(qint64 userId);
    // Every row repaints from the record (names, photos, presence).
    void touchAll();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const UiContext &context() const { return _ctx; }

private:
    UiContext _ctx;
    QList<Member> _members;
};

class MemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;
    explicit MemberDelegate(UiContext ctx, QWidget *view);
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    UiContext _ctx;
    QPointer<QWidget> _view;
};

// A list that is as tall as its rows, inside the page's own scrolling.
class MemberListView : public QListView {
    Q_OBJECT
public:
    explicit MemberListView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void menuRequested(const QModelIndex &index, QPoint globalPos);
    void tapped(const QModelIndex &index);

protected:
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
};

class MemberSection : public QWidget {
    Q_OBJECT
public:
    MemberSection(UiContext ctx, qint64 chatId, QWidget *parent = nullptr);

    // Reloads the chat, then fetches one member page: from the start, or (append) from
    // the number of members listed when the load starts.
    QCoro::Task<> load(bool append = false);
    const QList<Member> &members() const { return _model->members(); }
    bool loading() const { return _loading; }
    bool more() const { return _more; }
    // The server's text of a load that failed with nobody listed; it shows with "Try again".
    const std::optional<QString> &error() const { return _error; }
    shared::EmptyState *errorView() const { return _errorView; }
    // "Try again": the first load once more, with the spinner.
    void retry();
    MemberListModel *model() const { return _model; }
    MemberListView *view() const { return _view; }
    common::TextButton *showMore() const { return _showMore; }
    void refresh();
    // The menu of the member at `row` at a global position (tests call it).
    void openMenu(int row, QPoint globalPos);
    void addMembers();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void fitErrorView();
    QCoro::Task<> runRole(Member member, QString role);
    QCoro::Task<> runRemove(Member member);
    QCoro::Task<> runAdd();

    UiContext _ctx;
    qint64 _chatId;
    bool _loading = true;
    bool _more = false;
    std::optional<QString> _error;
    shared::SectionText *_heading;
    common::Spinner *_spinner;
    shared::EmptyState *_errorView;
    MemberListModel *_model;
    MemberListView *_view;
    common::TextButton *_showMore;
};

} // namespace details
