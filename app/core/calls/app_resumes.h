#pragma once

#include "base/stream/stream.h"

namespace kavru::calls {

// Whether the application is in front (resumed), as it changes.
class AppResumes {
public:
    Stream<bool>& changes() { return changes_; }
    void deliver(bool resumed) { changes_.add(resumed); }

private:
    Stream<bool> changes_;
};

}  // namespace kavru::calls
