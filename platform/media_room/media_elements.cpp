/*
 * Looks up the GStreamer element factories that a media-room connection relies on and reports the
 * names that have none, and builds the callable that opens the system microphone.
 */
#include "platform/media_room/media_elements.h"

#include <gst/gst.h>

namespace kavru::media_room {

const std::vector<std::string>& mediaRoomElements() {
    static const std::vector<std::string> elements{
        "webrtcbin",    "opusenc",       "opusdec",     "rtpopuspay",  "rtpopusdepay", "appsink",
        "audioconvert", "audioresample", "nicesink",    "nicesrc",     "dtlssrtpenc",  "dtlssrtpdec",
        "vp8enc",       "vp8dec",        "rtpvp8depay", "rtpfunnel",   "videoconvert", "videoscale",
        "vp9enc",       "vp9dec",        "rtpvp9pay",   "rtpvp9depay", "videorate"};
    return elements;
}

std::vector<std::string> missingMediaRoomElements() {
    // Null arguments mean there is no command line to parse; repeated calls do no harm, since
    // GStreamer initialises once.
    gst_init(nullptr, nullptr);
    std::vector<std::string> missing;
    for (const std::string& name : mediaRoomElements()) {
        GstElementFactory* factory = gst_element_factory_find(name.c_str());
        if (!factory) {
            missing.push_back(name);
            continue;
        }
        // A found factory comes with a reference that must be given back; only its existence
        // matters here.
        gst_object_unref(factory);
    }
    return missing;
}

AudioSourceFactory systemMicrophone(std::optional<std::string> deviceId) {
    return [deviceId] {
        GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
        if (!source) return gst_element_factory_make("autoaudiosrc", nullptr);
        // The id is captured by value, so it stays valid for later calls; none, empty or "default"
        // leaves the property unset.
        if (deviceId && !deviceId->empty() && *deviceId != "default")
            g_object_set(source, "device", deviceId->c_str(), nullptr);
        return source;
    };
}

}  // namespace kavru::media_room
