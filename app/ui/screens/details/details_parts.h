#pragma once
// Small pieces the details pages share: the divider line between their sections and the
// check that a page is still shown (alive and its route not closed).

#include <QWidget>

namespace details {

class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// False once the route holding `w` has closed, even before it is deleted.
bool stillShown(const QWidget *w);

} // namespace details
