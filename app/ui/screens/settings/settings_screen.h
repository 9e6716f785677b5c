#pragma once
// The settings hub: the signed-in user's profile card and one row per section, as the
// sections' table lays them out (settings_sections.h). Everything shown is read afresh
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

struct Section;

// The tappable card at the top: avatar, name, username line and a chevron. The texts are
// painted here: the name is cut with an ellipsis at whatever width the card has.
class ProfileCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProfileCard(QWidget *parent = nullptr);
    void set(const UiContext &ctx, const User &me);
    QString fullName() const { return _name; }
    QString usernameText() const { return _username; }
    bool usernameIsPrompt() const { return _prompt; }
    shared::Avatar *avatar() const { return _avatar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    shared::Avatar *_avatar;
    QString _name;
    QString _username;
    bool _prompt = false;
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
    void openSection(const Section &section);

    UiContext _ctx;
    common::PageBar *_bar;
    QWidget *_body;
    ProfileCard *_card;
    QList<shared::MenuRow *> _rows;
    QList<const Section *> _rowSections; // beside _rows, one each
};

} // namespace settings
