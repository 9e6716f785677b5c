#pragma once
// Small views of the account pages: a wrapped text with its own line height, a rounded
// plate in one palette role, and the steps the pages share.

#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/text_block.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QClient;
namespace shared {
class MenuRow;
}
class QVBoxLayout;

namespace settings {

class TextView : public QWidget {
    Q_OBJECT
public:
    TextView(shared::TextBlock block, std::function<QColor(const QColors &)> role, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _block.text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    shared::TextBlock _block;
    std::function<QColor(const QColors &)> _role;
};

// The page is still in place (common::viewAlive): a page under another one is hidden but
// still in place.
bool mounted(const QWidget *page);
// The account of this device changes (sign-out, deletion): `leave` runs against the
// client; on success the root stack goes back to its first page (this page with it)
// and the open chat closes. A refusal is a toast while `page` is still in place. While
// a sign-out or deletion runs, a second one does nothing.
void leaveAccount(QWidget *page, const UiContext &ctx, std::function<QCoro::Task<>(QClient *)> leave);
// A column at most `maxWidth` wide, centred in `content`.
QVBoxLayout *centredColumn(QWidget *content, int maxWidth);
// Empties a list of rows that a reply replaces.
void clearRows(QVBoxLayout *rows);
// A settings row named `objectName` that runs `onTap`.
shared::MenuRow *menuRow(const QString &objectName, const QString &icon, const QString &title,
                         std::function<void()> onTap, const QString &subtitle = {}, bool danger = false);
// A thin line between list sections.
QWidget *divider();
// The page body's centred progress indicator.
QWidget *centredSpinner(QWidget **spinner = nullptr);

} // namespace settings
