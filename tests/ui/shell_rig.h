#pragma once
// The whole start in one process: the real client over a device of its own, the root view
// with the shell and every area's pages, against the local test server, and a desktop
// that records what the shell hands it.

#include "../integration/fake_device.h"

#include "ui/screens/shell/root_view.h"
#include "ui/screens/shell/shell.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/toasts.h"

#include <QTest>

class RecordingDesktop : public ShellDesktop {
public:
    bool shown = true;
    bool hasFocus = true;
    QList<int> unread;
    int notes = 0;

    bool visible() const override { return shown; }
    bool focused() const override { return hasFocus; }
    void setUnread(int count) override { unread.append(count); }
    void notify(const shell::Notification &, qint64) override { ++notes; }
    void setOnOpenChat(std::function<void(qint64)>) override {}
    void setOnActive(std::function<void(bool)>) override {}
};

struct AppRig {
    explicit AppRig(testserver::TestServer *server) : device(server) {}

    // A fresh client over the device's data, and the root view shown; the start is the caller's.
    void build(int width = 1000, int height = 720)
    {
        root.reset();
        device.client = std::make_unique<QClient>(device.prefs.get(), &device.device, device.options());
        ShellServices services;
        services.desktop = &desktop;
        services.incomingSound = [] {};
        services.cleanup = [] {};
        root = std::make_unique<QuorvelApp>(client(), device.prefs.get(), services);
        root->themeService()->setApplyToApplication(false);
        root->resize(width, height);
        root->show();
        root->activateWindow();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qWarning("root view not exposed");
    }
    // As the program starts: the client's start with its failure handling.
    void start() { await(shell::startClient(client())); }
    // Gone as a closed program is: the view first, then the client.
    void stop()
    {
        root.reset();
        device.client.reset();
    }

    QClient *client() const { return device.client.get(); }
    Shell *shell() const { return root->shell(); }
    bool toastSeen(const QString &text) const
    {
        const common::ToastHost *t = root->root()->toasts();
        return t->currentText() == text || t->pendingText() == text;
    }

    ClientRig device;
    RecordingDesktop desktop;
    std::unique_ptr<QuorvelApp> root;
};
