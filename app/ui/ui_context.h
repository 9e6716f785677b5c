#pragma once
// What the root view hands to every screen: the client and the services screens draw
// with. Screens keep no globals of their own; two roots with two clients can live in
// one test process.

class QClient;
class FileManager;
class ThemeService;
class Nav;
namespace common {
struct Timings;
}

struct UiContext {
    QClient *client = nullptr;
    FileManager *files = nullptr;   // the client's file manager (null until the client has one)
    ThemeService *theme = nullptr;
    const common::Timings *timings = nullptr;
    Nav *nav = nullptr;             // the open chat and the message to show
};
