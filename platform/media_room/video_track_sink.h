// The end of a GStreamer branch that shows raw video on a `VideoTrack`: it
// converts each frame to 32-bit RGB and offers it to the track's feed. Only
// the newest frame is kept; the branch never waits for the screen.
#pragma once

#include "platform/media_room/video_track.h"

#include <memory>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// A new floating bin with one sink pad (any raw video); throws when
// GStreamer lacks an element it needs.
GstElement* makeVideoTrackSink(std::shared_ptr<VideoFrameFeed> feed);

}  // namespace kavru::media_room
