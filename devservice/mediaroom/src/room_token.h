// Room tokens: HS256-signed claims naming the room, the participant's
// identity, its expiry and whether it may publish.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavru::mediaroom {

struct RoomGrant {
    std::string identity;
    std::string room;
    bool canPublish = false;
    bool canSubscribe = false;
    int64_t expiresAt = 0;  // seconds since the epoch
};

// Why a token was refused; the text names the failed check.
class TokenRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the signature with the shared secret, then the time window
// (nbf, exp) against nowSeconds, then that a room and an identity are
// named. Throws TokenRefused on any failure.
RoomGrant checkRoomToken(const std::string& token, const std::string& secret, int64_t nowSeconds);

}  // namespace kavru::mediaroom
