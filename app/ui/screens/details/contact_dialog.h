#pragma once
// The contact name dialog: one field, "Cancel" and "Save", shown without a nested event
// loop; gives the typed text, or nothing when cancelled.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace details {

QCoro::Task<std::optional<QString>> askContactName(QWidget *context, QString title, QString initial);

} // namespace details
