#pragma once
// The colour of a user's name: eight fixed colours per palette, picked by the user's
// colour index when the client knows the user, else by the id.

#include <QColor>
#include <QtGlobal>

#include <functional>
#include <optional>

class QWidget;

namespace common {

// The user's colour index when known, else the id, as a non-negative remainder modulo 8.
QColor nameColor(const QWidget *context, qint64 userId);
QColor nameColorFor(bool dark, qint64 userId, std::optional<qint64> knownColor);
// How nameColor finds users; the root view sets it to read the client's map.
void setUserColorLookup(std::function<std::optional<qint64>(qint64 userId)> lookup);

} // namespace common
