#pragma once
// What the root view hands to every screen: the client and the services screens draw
// with. Screens keep no globals of their own; two roots with two clients can live in
// one test process.

#include "core/models.h"

#include <QString>
#include <QtGlobal>

#include <functional>

#include <optional>

class QClient;
class FileManager;
class Nav;
namespace theme {
class ThemeService;
}
namespace common {
struct Timings;
}
namespace pages {
class Registry;
}

struct UiContext {
    QClient *client = nullptr;
    FileManager *files = nullptr; // the client's file manager (null until the client has one)
    theme::ThemeService *theme = nullptr;
    const common::Timings *timings = nullptr;
    Nav *nav = nullptr;                     // the open chat and the message to show
    const pages::Registry *pages = nullptr; // opens every secondary page (ui/page_registry.h)
    std::function<void()> sentSound = {};   // plays the in-app "sent" sound; may be empty
    // Whether the program's window is the one the user works in (the system's foreground
    // window where the platform can tell). Empty: the toolkit's active window counts.
    std::function<bool()> isForeground = {};

    // What the shared views read from the client, at each use (the client's maps change
    // under a view that lives on). Without a client nothing is known.
    std::optional<User> user(qint64 userId) const;
    // The client's name for the user (its fallbacks included); without a client the
    // user's own name.
    QString userName(const User &user) const;
    // The signed-in user's id; 0 when nobody is signed in.
    qint64 meId() const;
    // `files` when set, else the client's own once it has one.
    FileManager *fileManager() const;
    // `timings` when set, else the defaults.
    const common::Timings &uiTimings() const;
};
