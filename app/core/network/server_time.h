#pragma once

#include <cstdint>

namespace kavru {

// The service's clock as this device estimates it: the local clock moved by
// what the service's own time stamps taught.
class ServerTime {
public:
    virtual ~ServerTime() = default;
    virtual int64_t estimatedServerNowMs() const = 0;
};

}  // namespace kavru
