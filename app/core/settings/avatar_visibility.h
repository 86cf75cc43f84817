#pragma once

#include <QString>

namespace kavru {

// Who may see the profile picture: everyone, or friends only. Its wire and
// stored form is "public" or "friends".
enum class AvatarVisibility { publicly, friends };

namespace AvatarVisibilityWire {
// "public" or "friends".
QString name(AvatarVisibility visibility);
// public only for exactly "public"; friends for anything else.
AvatarVisibility parse(const QString& text);
}  // namespace AvatarVisibilityWire

}  // namespace kavru
