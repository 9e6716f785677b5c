#pragma once
// A small driving channel of test builds (CMake option QUORVEL_AUTOMATION): a test starts
// the real program with the environment variable QUORVEL_AUTOMATION naming a local socket,
// connects to it and works the program as a user would, by objectName. Without that
// variable nothing listens; the socket admits only the user who runs the program.
//
// Protocol: one JSON object per line each way. A request is {"id": n, "cmd": "...", ...};
// its reply is {"id": n, "ok": true, ...} or {"id": n, "ok": false, "error": "..."}.
// Widgets are named by "name" (objectName) and, among several of that name, "index"
// (0 = first in creation order, visible ones only when "visible" is true, the default).
//
//   find    {name, index?, visible?}   -> {found, visible, enabled, text, class, width, height,
//                                      count}
//                                      (and photoId of a photo button)
//   names   {prefix}                   -> {names: [objectName of each shown widget with it]}
//   click   {name, index?, x?, y?}     mouse press and release at (x, y) of the widget,
//                                      its centre by default; its window becomes active
//                                      first, as under a window manager
//   items   {name}                     -> {items: [display text of each row]} of an item view
//   clickItem {name, text | row, button?} clicks ("right": the context click) the first row
//                                      whose text contains `text`
//   message {text, button?}            clicks ("right": the context click) the newest shown
//                                      message row whose text contains `text`
//   menu    {label}                    taps the entry of the open context menu whose label
//                                      contains `label`; without one -> {labels}
//   type    {text, name?}              key presses that type the text into the widget (a
//                                      compound field: its editor), or into the focused one
//   key     {key, name?}               one key chord as QKeySequence reads it ("Return",
//                                      "Ctrl+B", "Escape") to the widget or the focused one
//   state   {}                         -> {page, active, me: {id, name} | null, openChat,
//                                      chats: [{id, title, unread, lastId, lastText}],
//                                      messages: [{id, clientId, text, out, ticks, media}]}
//                                      messages are the open chat's window; ticks are
//                                      "none" "failed" "pending" "single" "delivered" "read"
//   open    {chat}                     opens the chat as the chat list does
//   shot    {path, name? | message?}   writes the top window (a dialog over the main
//                                      window, else the main window) as PNG; with `name`
//                                      that widget, with `message` the newest shown row of
//                                      the message whose text contains it
//   choose  {paths: [...]}             answers the open file dialog with these files, as
//                                      the user picking them there would
//   microphone {tone: bool}            the voice recorder hears a steady tone instead of
//                                      the system's input (machines without one)
//   quit    {}                         the tray menu's "Quit" (replied to before it runs)

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QClient;
class Nav;
class QLocalServer;
class QLocalSocket;
class QMenu;
class QWidget;

namespace automation {

struct Hooks {
    QClient *client = nullptr;
    Nav *nav = nullptr;
    QWidget *window = nullptr;
    // "startup", "welcome" or "chats".
    std::function<QString()> page;
    // The tray's menu, once there is one.
    std::function<QMenu *()> trayMenu;
};

class Automation : public QObject {
    Q_OBJECT
public:
    explicit Automation(Hooks hooks, QObject *parent = nullptr);
    ~Automation() override;

    // Listens on the socket named by QUORVEL_AUTOMATION; false (and nothing listens) when
    // the variable is unset or empty, or the name cannot be taken.
    bool listen();
    // One request line to its reply line (also used by the socket).
    QByteArray handle(const QByteArray &line);

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    Hooks _hooks;
    QLocalServer *_server = nullptr;
};

} // namespace automation
