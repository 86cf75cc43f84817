/*
 * Builds the GStreamer bins for microphone capture and speaker playback, and moves a running
 * PulseAudio stream between devices. Each bin is a linear chain whose one open end is exposed as a
 * ghost pad. The two chains are tied together by the echo probe's name: playback names its probe
 * element, and capture's webrtcdsp looks that name up. Captured audio reaches the capture
 * processing through a pad probe at the end of its chain. A device move first checks the device
 * against the monitor's list, then sets the property on the live element.
 */
#include "platform/media_room/audio_paths.h"

#include <gst/gst.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavru::media_room {

namespace {

GstElement* makeAudioPathElement(const char* factory, const char* name = nullptr) {
    // GStreamer is initialised on first use, so callers of the builders need no set-up step of
    // their own.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e) throw std::runtime_error(std::string("cannot make the GStreamer element ") + factory);
    return e;
}

// `elements` linked in order inside a new bin, the first's sink pad or the
// last's source pad offered as the bin's.
GstElement* audioPathBin(std::initializer_list<GstElement*> elements, bool offersSource) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        // The bin takes over the element's floating reference, so from here the element lives and
        // dies with the bin; linking comes after because both ends must share a parent.
        gst_bin_add(GST_BIN(bin), element);
        if (previous && !gst_element_link(previous, element)) {
            gst_object_unref(bin);
            throw std::runtime_error("the audio path's elements do not fit together");
        }
        previous = element;
    }
    // For {convert, resample, probe, convertOut, sink} without a source, the end is convert and
    // its sink pad is offered; for capture it is the last element, the hook, and its src pad.
    GstElement* end = offersSource ? previous : *elements.begin();
    GstPad* pad = gst_element_get_static_pad(end, offersSource ? "src" : "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new(offersSource ? "src" : "sink", pad));
    // The ghost pad keeps its own hold on the target, so the reference returned by the lookup is
    // released.
    gst_object_unref(pad);
    return bin;
}

// Hands each 10 ms buffer to the capture processing, made writable first.
GstPadProbeReturn onCaptureFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    // This may consume the buffer and return a copy, so the result has to go back into the probe
    // info; otherwise the pad would push a stale pointer downstream.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        // Samples are mono 16-bit, so bytes divided by two is the frame count: 10 ms at 48 kHz is
        // 960 bytes and gives 480 frames.
        const int frames = static_cast<int>(map.size / sizeof(int16_t));
        static_cast<CaptureProcessing*>(data)->processFrame(reinterpret_cast<int16_t*>(map.data), frames, 1,
                                                            kCaptureRate);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// The PulseAudio device a running pulse element is on ("current-device"
// where it tells, else the one it was pointed at).
QString pulseDeviceNow(GstElement* element) {
    const char* property =
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "current-device") ? "current-device" : "device";
    gchar* value = nullptr;
    g_object_get(element, property, &value, nullptr);
    QString out = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return out;
}

}  // namespace

// Takes a fresh listing on each call, so a device plugged in or a default changed since the last
// one is seen. A monitor that cannot start gives none, the same answer as an unlisted device.
std::optional<QString> listedPulseDevice(MediaDeviceKind kind, const QString& deviceId) {
    std::optional<QString> found;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, kind == MediaDeviceKind::speaker ? "Audio/Sink" : "Audio/Source", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return found;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d && !found; d = d->next) {
        auto* device = GST_DEVICE(d->data);
        if (mediaDeviceKindOf(device) != kind) continue;
        const MediaDevice listed = mediaDeviceOf(device);
        // An empty id matches whichever device is flagged as default, and the result is that
        // device's real id, never the empty string passed in.
        if (deviceId.isEmpty() ? listed.isDefault : listed.id == deviceId) found = listed.id;
    }
    // The list carries a reference to each device, so the devices are released along with the
    // list's links.
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return found;
}

std::string uniqueEchoProbeName() {
    // The counter is atomic, so calls from different threads get different names; the first is
    // "kavru_echo_probe_1".
    static std::atomic<unsigned> made{0};
    return std::string(kEchoProbeName) + "_" + std::to_string(++made);
}

std::optional<std::string> movePulseDevice(GstElement* pulse, MediaDeviceKind kind, const QString& deviceId) {
    const bool speaker = kind == MediaDeviceKind::speaker;
    const std::optional<QString> listed = listedPulseDevice(kind, deviceId);
    if (!listed)
        return std::string(speaker ? "the chosen speaker is not listed: " : "the chosen microphone is not listed: ") +
               deviceId.toStdString();
    // Read before the property is set, because afterwards the element may no longer report where
    // it was playing.
    const QString previous = pulseDeviceNow(pulse);
    g_object_set(pulse, "device", listed->toUtf8().constData(), nullptr);
    // The read-back applies to speakers only; for a microphone, setting the property counts as the
    // move.
    if (!speaker || pulseDeviceNow(pulse) == *listed) return std::nullopt;
    // Not playing where it was sent: back where it played.
    if (!previous.isEmpty()) g_object_set(pulse, "device", previous.toUtf8().constData(), nullptr);
    return "the output " + listed->toStdString() + " would not take";
}

GstElement* makePulseMicrophone(const QString& deviceId) {
    GstElement* source = makeAudioPathElement("pulsesrc");
    // Leaving the property unset is what lets PulseAudio choose its default source.
    if (!deviceId.isEmpty()) g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
    return source;
}

// `processing` is stored as a plain pointer in the pad probe and called on the streaming thread,
// so it must outlive the returned bin.
GstElement* makeMicrophoneCapture(GstElement* input, CaptureProcessing& processing, bool echoCancel,
                                  const char* echoProbe) {
    GstElement* convert = makeAudioPathElement("audioconvert");
    GstElement* resample = makeAudioPathElement("audioresample");
    // Conversion and resampling come before this filter so that any input format can meet the
    // fixed one, which webrtcdsp needs as interleaved S16LE at a rate it supports.
    GstElement* format = makeAudioPathElement("capsfilter");
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kCaptureRate,
                            "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* dsp = makeAudioPathElement("webrtcdsp");
    // Noise is suppressed by the capture processing's processor alone, at the
    // level the user picked: a second, fixed suppressor here would make "off"
    // never off and wears steady sounds down.
    g_object_set(dsp, "echo-cancel", echoCancel ? TRUE : FALSE, "noise-suppression", FALSE, "gain-control", FALSE,
                 "high-pass-filter", TRUE, "probe", echoProbe, nullptr);
    GstElement* split = makeAudioPathElement("audiobuffersplit");
    // A hundredth of a second per buffer, 480 samples at 48 kHz, gives the hook frames of equal
    // length whatever sizes arrive from upstream.
    gst_util_set_object_arg(G_OBJECT(split), "output-buffer-duration", "1/100");
    // The identity element changes nothing; it supplies a source pad after the splitter on which
    // the probe can sit.
    GstElement* hook = makeAudioPathElement("identity");
    GstPad* hookPad = gst_element_get_static_pad(hook, "src");
    gst_pad_add_probe(hookPad, GST_PAD_PROBE_TYPE_BUFFER, &onCaptureFrame, &processing, nullptr);
    gst_object_unref(hookPad);
    return audioPathBin({input, convert, resample, format, dsp, split, hook}, true);
}

GstElement* makeSpeakerPlayback(const QString& deviceId, const char* echoProbe) {
    GstElement* convert = makeAudioPathElement("audioconvert");
    GstElement* resample = makeAudioPathElement("audioresample");
    // The probe's element name is the key capture searches by, so `echoProbe` must be the same
    // string in both calls.
    GstElement* probe = makeAudioPathElement("webrtcechoprobe", echoProbe);
    // The second conversion lets the output take a sample format other than the one the probe
    // passes.
    GstElement* convertOut = makeAudioPathElement("audioconvert");
    GstElement* sink = makeAudioPathElement("pulsesink");
    if (!deviceId.isEmpty()) g_object_set(sink, "device", deviceId.toUtf8().constData(), nullptr);
    return audioPathBin({convert, resample, probe, convertOut, sink}, false);
}

// The result is borrowed: no reference is added for the caller, so it is valid only while `path`
// keeps the element.
GstElement* pulseElementOf(GstElement* path) {
    if (!path) return nullptr;
    const auto isPulse = [](GstElement* element) {
        // Matched by factory rather than element name, since the pulse elements are made here
        // without a name and get a generated one.
        GstElementFactory* factory = gst_element_get_factory(element);
        const gchar* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
        return name && (g_str_equal(name, "pulsesrc") || g_str_equal(name, "pulsesink"));
    };
    if (!GST_IS_BIN(path)) return isPulse(path) ? path : nullptr;
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(path));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (isPulse(element)) found = element;
        // Drops the reference the iterator put in the value, making it ready for the next step;
        // the bin still holds the element found.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

}  // namespace kavru::media_room
