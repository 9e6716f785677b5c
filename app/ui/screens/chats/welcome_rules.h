#pragma once
// The first-run page's rules: the name limit and what the profile save changes.

#include "core/ops/profile.h"

#include <QString>

namespace welcome {

inline constexpr int kNameMax = 64;

// At most `max` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString limitName(const QString &text, int max = kNameMax);
// The profile save: the trimmed name, and the photo only when an id is set.
ops::profile::Change profileChange(const QString &name, const QString &avatarId);

QString emptyNameText();

} // namespace welcome
