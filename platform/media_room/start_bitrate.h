// A fresh video sender starts from a low bandwidth estimate and climbs
// slowly. The room's answers to the publishing connection are rewritten so
// that every primary video payload type starts at 3000 kbit/s.
#pragma once

#include <string>

namespace kavru::media_room {

inline constexpr int kVideoStartBitrateKbps = 3000;

// Adds "x-google-start-bitrate" to each primary video payload type of a
// session description (its format line, or a new one below its codec line);
// audio, data and the session part stay byte for byte. Never fails.
std::string withVideoStartBitrate(const std::string& sdp);

}  // namespace kavru::media_room
