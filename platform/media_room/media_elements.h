// The system's media elements: whether GStreamer has every element the
// media-room client builds its connections from (the frame cryptor sits
// between them), and the system's microphone capture.
#pragma once

#include "platform/media_room/room_transport.h"

#include <optional>
#include <string>
#include <vector>

namespace kavru::media_room {

// The elements the client's connections are made of.
const std::vector<std::string>& mediaRoomElements();

// The elements of `mediaRoomElements()` GStreamer cannot make here.
std::vector<std::string> missingMediaRoomElements();

// The system's capture: PulseAudio (or PipeWire's pulse server) at the named
// source ("default" or none: the system default), else whatever the system
// captures from.
AudioSourceFactory systemMicrophone(std::optional<std::string> deviceId);

}  // namespace kavru::media_room
