#pragma once

namespace kavru {

// The owner kind of a picture: the avatar API picks its path by it.
enum class FaceKind { user, group, server };

}  // namespace kavru
