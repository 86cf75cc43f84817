#pragma once

#include <QString>

#include <optional>

namespace kavru {

// Orders version names "major.minor.patch" (an optional "+build" is
// ignored); nothing when either is not such a name. Numbers of any length.
std::optional<int> compareVersionNames(const QString& a, const QString& b);

}  // namespace kavru
