#pragma once

#include <QString>

namespace kavru {

// The owner kind of a picture: the avatar API picks its path by it.
enum class FaceKind { user, group, server };

// "user", "group" or "server": the kind's name in stored rows and folders.
QString faceKindWireName(FaceKind kind);

}  // namespace kavru
