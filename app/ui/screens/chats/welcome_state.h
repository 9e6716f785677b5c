#pragma once
// What the first-run page does: the one save of the name and the photo, and whether it
// runs. The page draws, holds the photo the user chose and forwards Continue.

#include "ui/ui_context.h"

#include <QObject>
#include <QString>

class QWidget;

class WelcomeState : public QObject {
    Q_OBJECT
public:
    // `view` is the page: the parent, and what the errors show on.
    WelcomeState(const UiContext &ctx, QWidget *view);

    bool busy() const { return _busy; }
    // Saves the trimmed name and the photo (when an id is set). An empty name is refused
    // with a toast; while a save runs nothing else is sent.
    void save(const QString &name, const QString &photoId);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    UiContext _ctx;
    QWidget *_view;
    bool _busy = false;
};
