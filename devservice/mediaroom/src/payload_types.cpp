/*
 * Chooses a payload type from the map alone and leaves the map unchanged, so callers must record
 * the result before asking about another stream.
 */
#include "payload_types.h"

namespace kavru::mediaroom {

int subscriberPayloadType(const std::map<int, std::string>& used, const std::string& codec, int publisherPayloadType) {
    auto own = used.find(publisherPayloadType);
    if (own == used.end() || own->second == codec) return publisherPayloadType;
    for (const auto& [pt, c] : used)
        if (c == codec) return pt;
    for (int pt = 96; pt <= 127; ++pt)
        if (!used.count(pt)) return pt;
    return -1;
}

}  // namespace kavru::mediaroom
