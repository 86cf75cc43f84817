// VP8 over RTP (RFC 7741) for frames that may be sealed: the payloader
// never reads the frame itself, it only cuts it into packets behind a
// payload descriptor, so it carries encrypted frames as well as clear
// ones. Each packet starts with a four-byte descriptor: the extension
// byte, the start-of-partition bit and partition index 0 on the first
// packet of a frame, and a 15-bit picture id that counts frames. The
// frame's last packet carries the RTP marker. Upstream events (a
// subscriber's key frame request arrives as force-key-unit) pass on to the
// encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// The payload descriptor's size: required byte, extension byte and a
// two-byte picture id.
inline constexpr std::size_t kVp8DescriptorSize = 4;

// Writes the descriptor of one packet into `out`.
void writeVp8Descriptor(std::span<uint8_t, kVp8DescriptorSize> out, bool startOfFrame, uint16_t pictureId) noexcept;

// Registers the element "kavrurtpvp8pay" (once) and makes one; null when
// GStreamer refuses. Properties of the base payloader apply ("mtu", "pt",
// "ssrc", ...), and "picture-id" sets the id of the next frame.
GstElement* makeVp8Payloader();

}  // namespace kavru::media_room
