#pragma once

#include "base/async/lifetime.h"

#include <stdexcept>

namespace kavru::media {

// The object that started an operation was destroyed while it waited.
class OwnerGone : public std::runtime_error {
public:
    OwnerGone() : std::runtime_error("the media service was closed") {}
};

inline void ensureAlive(const LifetimeGuard& guard) {
    if (!guard.alive()) throw OwnerGone();
}

}  // namespace kavru::media
