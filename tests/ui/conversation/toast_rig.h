#pragma once
// A shown root view whose home page hosts the views under test, so that their toasts
// have a message area to appear in.

#include "ui/widgets/routes.h"
#include "ui/widgets/toasts.h"

#include <QWidget>

struct ToastRig {
    common::RootView root;
    QWidget *home = new QWidget;

    ToastRig()
    {
        root.resize(500, 400);
        root.setHome(home);
        root.show();
    }
    QString toast() const { return root.toasts()->currentText(); }
};
