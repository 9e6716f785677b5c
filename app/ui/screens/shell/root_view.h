#pragma once
// The root view: the theme, the navigation state and the context every screen gets, the
// root route stack with its toasts, and the shell as its home page.

#include "ui/page_registry.h"
#include "ui/screens/shell/shell.h"
#include "ui/ui_context.h"
#include "ui/widgets/timings.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class Nav;
class Prefs;
class QClient;
namespace common {
class RootView;
}
namespace theme {
class ThemeService;
}

namespace shell {
class ThemeFade;
// Sets the UI language from a preference value ("ru", "en", else the system's) together
// with the toolkit's own translations of its built-in texts, and announces the change to
// every view (ui/language.h), also when the language stays the same.
void applyLanguage(const QString &code);
// Where the program keeps its own copy of the toolkit's translations (the Windows folder
// carries them in data/translations); tried before the toolkit's installed ones.
void setQtTranslationsDir(const QString &dir);
// The file the toolkit's texts come from now; empty when they are its built-in English.
QString qtTranslationsFile();

// The client's start, once the root view shows. A start that fails (no data directory,
// a store that cannot be opened, no device identity) is logged under "init" and leaves
// the start page in its error form, whose retry runs the start again.
QCoro::Task<> startClient(QClient *client);
} // namespace shell

class QuorvelApp : public QWidget {
    Q_OBJECT
public:
    QuorvelApp(QClient *client, Prefs *prefs, ShellServices services, shell::Timings timings = {},
               common::Timings uiTimings = {}, QWidget *parent = nullptr);
    ~QuorvelApp() override;

    UiContext context() const { return _ctx; }
    Nav *nav() const { return _nav; }
    Shell *shell() const { return _shell; }
    common::RootView *root() const { return _root; }
    theme::ThemeService *themeService() const { return _theme; }
    // Every area's pages and the shell's panes; tests put their own openers and makers in.
    pages::Registry &pages() { return _pages; }

private:
    void followPrefs(const QString &key);

    QClient *_client;
    Prefs *_prefs;
    theme::ThemeService *_theme;
    Nav *_nav;
    common::RootView *_root;
    Shell *_shell;
    common::Timings _uiTimings;
    pages::Registry _pages;
    UiContext _ctx;
    shell::ThemeFade *_fade = nullptr;
};
