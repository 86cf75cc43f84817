#pragma once

// Whether a one-to-one call is on, as the voice channels ask before they
// take the device's one room.

namespace kavru::calls {

class ActiveCallProbe {
public:
    virtual ~ActiveCallProbe() = default;
    // The call rings (either way), connects or runs.
    virtual bool isOnCall() const = 0;
    // The call runs.
    virtual bool isCallActive() const = 0;
};

}  // namespace kavru::calls
