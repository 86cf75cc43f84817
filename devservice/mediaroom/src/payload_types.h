// Payload types on one subscriber connection. Publishers choose their own
// payload types; a subscriber receives many publishers over one bundled
// connection, where one number must mean one codec.
#pragma once

#include <map>
#include <string>

namespace kavru::mediaroom {

// The payload type a forwarded stream of `codec` (e.g. "VP8/90000") gets on
// a connection that already uses `used` (payload type -> codec): the
// publisher's own when it is free or means the same codec there, else the
// one the connection already has for that codec, else the lowest free
// dynamic number (96-127); -1 when none is left.
int subscriberPayloadType(const std::map<int, std::string>& used, const std::string& codec, int publisherPayloadType);

}  // namespace kavru::mediaroom
