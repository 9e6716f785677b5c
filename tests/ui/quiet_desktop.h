#pragma once
// A desktop for the shell that is a window in the foreground and shows nothing itself
// (no unread badge, no notification): for rigs that look at the program's own window.

#include "ui/screens/shell/shell.h"

class QuietDesktop : public ShellDesktop {
public:
    bool visible() const override { return true; }
    bool focused() const override { return true; }
    void setUnread(int) override {}
    void notify(const shell::Notification &, qint64) override {}
    void setOnOpenChat(std::function<void(qint64)>) override {}
    void setOnActive(std::function<void(bool)>) override {}
};
