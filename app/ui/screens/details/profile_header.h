#pragma once
// The centred head of the details and profile pages (avatar, title, a presence or count
// line) and the row of equal-width action tiles under it.

#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

namespace common {
class Label;
}
namespace shared {
class Avatar;
struct AvatarSpec;
} // namespace shared

class FileManager;
class QHBoxLayout;

namespace details {

// The header's title for `width`: at most two lines, broken at blanks where a line can
// break there and inside a word too long for a line, the second cut with an ellipsis when
// the rest does not fit it. The lines come joined by a line break.
QString twoLineTitle(const QString &title, const QFont &font, int width);

class ProfileHeader : public QWidget {
    Q_OBJECT
public:
    explicit ProfileHeader(QWidget *parent = nullptr);
    void set(const shared::AvatarSpec &avatar, FileManager *files, const QString &title, const QString &subtitle,
             bool online);
    // The title as shown (its lines joined by a line break), and as given.
    QString title() const;
    QString fullTitle() const { return _fullTitle; }
    QString subtitle() const;
    bool online() const { return _online; }

Q_SIGNALS:
    void avatarTapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // Cuts the title again for the header's width, which changes with the page's.
    void fitTitle();

    shared::Avatar *_avatar;
    common::Label *_title;
    common::Label *_subtitle;
    QString _fullTitle;
    bool _online = false;
};

// One action tile: the icon over the label, both in the accent colour, on a raised tile.
class ActionTile : public QAbstractButton {
    Q_OBJECT
public:
    ActionTile(const QString &icon, const QString &label, QWidget *parent = nullptr);
    void set(const QString &icon, const QString &label);
    QString iconName() const { return _icon; }
    QSize sizeHint() const override { return {96, 64}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QString _icon;
    bool _hover = false;
};

} // namespace details
