#pragma once
// The colour of a user's name: eight fixed colours per palette, picked by the user's
// colour index when the client knows the user, else by the id.

#include <QColor>
#include <QtGlobal>

#include <optional>

class QWidget;
struct UiContext;

namespace common {

// The user's colour index when the client of `ui` knows the user, else the id, as a
// non-negative remainder modulo 8; the eight colours of the palette of `context`.
QColor nameColor(const UiContext &ui, const QWidget *context, qint64 userId);
QColor nameColorFor(bool dark, qint64 userId, std::optional<qint64> knownColor);

} // namespace common
