#pragma once
// Small pieces the details pages share: the divider line between their sections.

#include <QWidget>

namespace details {

class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace details
