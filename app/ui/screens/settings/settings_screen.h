#pragma once
// The settings hub: the signed-in user's profile card, one row per settings page, the
// interface language with its choice sheet, and About. Everything shown is read afresh
// from the client and the preferences at each refresh.

#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

namespace common {
class Label;
class PageBar;
} // namespace common
namespace shared {
class Avatar;
class MenuRow;
} // namespace shared

namespace settings {

// The tappable card at the top: avatar, name, username line and a chevron.
class ProfileCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProfileCard(QWidget *parent = nullptr);
    void set(const UiContext &ctx, const User &me);
    common::Label *nameLabel() const { return _name; }
    QString fullName() const { return _fullName; }
    common::Label *usernameLabel() const { return _username; }
    shared::Avatar *avatar() const { return _avatar; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void elideName();
    QString _fullName;
    shared::Avatar *_avatar;
    common::Label *_name;
    common::Label *_username;
    bool _hover = false;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(const UiContext &ctx, QWidget *parent = nullptr);

    common::PageBar *bar() const { return _bar; }
    ProfileCard *profileCard() const { return _card; }
    QWidget *body() const { return _body; }
    shared::MenuRow *row(const QString &objectName) const;

    // Re-reads the user and the preferences; the texts in the current language.
    void refresh();
    // The "Language" row: the choice sheet, then the language and the preference.
    QCoro::Task<> chooseLanguage();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void openSection(int section);

    UiContext _ctx;
    common::PageBar *_bar;
    QWidget *_body;
    ProfileCard *_card;
    QList<shared::MenuRow *> _rows;
};

} // namespace settings
