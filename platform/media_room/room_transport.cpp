/*
 * Carries one room's media in a single GStreamer pipeline holding two webrtcbin connections: the
 * publisher sends the microphone, the camera and the screen share, the subscriber receives what
 * others send. Calls that change the pipeline are posted to a media thread, and events travel back
 * through `tell` to the thread the transport was made on. Outgoing frames are sealed in a pad
 * probe between encoder and payloader, and incoming ones opened between depayloader and decoder.
 * Video goes out in two steps, prepare and then send, and each change to what is sent ends in a
 * new publisher offer, one open at a time. Streaming threads share state with the rest through
 * three mutexes and a few atomics.
 */
#include "platform/media_room/room_transport.h"

#include "platform/media_room/audio_paths.h"
#include "platform/media_room/capture_processing.h"
#include "platform/media_room/start_bitrate.h"
#include "platform/media_room/video_layers.h"
#include "platform/media_room/vp8_payloader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>
#include <gst/webrtc/webrtc.h>
#include <agent.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kavru::media_room {

namespace {

// Decoded audio kept per sender until taken: ten to twenty seconds at 48 kHz.
constexpr std::size_t kDecodedAudioCap = 480'000;
// The jitter buffer of received media, in milliseconds.
constexpr unsigned kReceiveLatencyMs = 60;
// Sizes of decoded video frames kept per sender until taken.
constexpr std::size_t kDecodedVideoCap = 1000;

// Runs the set-up once per process: concurrent first calls wait on the static, and if the lambda
// throws, the static stays unset and the next call tries again.
void initialiseTransportGst() {
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        // Looks every element up in advance, so a missing plugin fails the constructor instead of
        // a call already running. `nicesink` and `dtlssrtpenc` are not made in this code;
        // webrtcbin needs them inside.
        for (const char* name :
             {"webrtcbin",     "opusenc",    "opusdec",     "rtpopuspay", "rtpopusdepay", "appsink",     "audioconvert",
              "audioresample", "nicesink",   "dtlssrtpenc", "vp8enc",     "vp8dec",       "rtpvp8depay", "rtpfunnel",
              "videoconvert",  "videoscale", "vp9enc",      "vp9dec",     "rtpvp9pay",    "rtpvp9depay", "videorate"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) throw std::runtime_error(std::string("the GStreamer element ") + name + " is missing");
            // The lookup hands back a reference. Just the factory's presence matters here, so it
            // is given up at once.
            gst_object_unref(factory);
        }
        return true;
    }();
    (void)ready;
}

// Returns a floating reference, which the bin the element is added to takes over. Throwing here
// spares the callers a null check before they set properties.
GstElement* makeTransportElement(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e) throw std::runtime_error(std::string("cannot make the GStreamer element ") + factory);
    return e;
}

// A capsfilter holding `caps` (taken over).
GstElement* makeTransportCapsFilter(GstCaps* caps) {
    GstElement* filter = makeTransportElement("capsfilter");
    // Setting the property takes a reference of its own, so the caller's can be dropped right
    // after.
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

// An appsink that neither waits for the clock nor for preroll: tests and
// views read what arrived.
GstElement* makeTransportAppSink() {
    GstElement* sink = makeTransportElement("appsink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}

// A missing description gives an empty string. The text is allocated by GStreamer, hence the copy
// and the `g_free`.
std::string sdpText(const GstWebRTCSessionDescription* description) {
    if (!description || !description->sdp) return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Returns null for text that does not parse and for text without a media section. On success the
// caller owns the description and must free it.
GstWebRTCSessionDescription* readSdp(GstWebRTCSDPType type, const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) return nullptr;
    // Such a text parses but describes no stream. The message still belongs to this function here,
    // so it is freed by hand.
    if (gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    // The description takes the message over, and freeing the description frees both.
    return gst_webrtc_session_description_new(type, message);
}

// The frame a buffer carries, copied out.
Bytes transportBufferBytes(GstBuffer* buffer) {
    // The mapped memory is readable only until the unmap, so the bytes are copied. A buffer that
    // cannot be mapped gives an empty result, the same as an empty frame.
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    Bytes out(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return out;
}

// Replaces the probe's buffer by one holding `frame`, keeping timing and flags.
void replaceProbeBuffer(GstPadProbeInfo* info, const Bytes& frame) {
    // The probe info owns its buffer. Whoever swaps it must release the old one and leave exactly
    // one reference to the new one in its place. A new buffer is needed because the replacing
    // frame may have another length.
    GstBuffer* old = GST_PAD_PROBE_INFO_BUFFER(info);
    GstBuffer* fresh = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
    gst_buffer_fill(fresh, 0, frame.data(), frame.size());
    // Copies no memory, for just flags and timestamps are asked for. Offset 0 and size -1 name the
    // whole old buffer, which is the condition for its duration to be carried over along with its
    // times.
    gst_buffer_copy_into(fresh, old,
                         static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
                         static_cast<gsize>(-1));
    gst_buffer_unref(old);
    GST_PAD_PROBE_INFO_DATA(info) = fresh;
}

// The screen share's and the camera's elements are named with these prefixes.
constexpr char kScreenShareElementPrefix[] = "screen-share-";
// The camera gives this prefix to its source alone, while the share names each of its elements.
// The two prefixes must stay distinguishable, since the bus handler decides by them which capture
// an error ends.
constexpr char kCameraElementPrefix[] = "own-camera-";

// Whether `object` is one of the elements named with `prefix` or inside one.
bool fromElementsNamed(GstObject* object, const char* prefix) {
    // Walks from the object up through its parents, because a capture may be a bin whose inner
    // element reports the error. For an element inside `own-camera-source`, the first round finds
    // no match, the second matches the bin. One reference is held at each step and passed on to
    // the parent.
    GstObject* at = object ? GST_OBJECT(gst_object_ref(object)) : nullptr;
    bool found = false;
    while (at && !found) {
        gchar* name = gst_object_get_name(at);
        found = name && g_str_has_prefix(name, prefix);
        g_free(name);
        GstObject* parent = gst_object_get_parent(at);
        gst_object_unref(at);
        at = parent;
    }
    // On a match `at` has already moved to the matched object's parent, whose reference is still
    // held.
    if (at) gst_object_unref(at);
    return found;
}

}  // namespace

// Turns a state into a fixed string that callers need not free. The switch has no default, so a
// compiler can warn about a state added later; a value outside the enumeration falls through to
// the last line.
const char* frameCryptorStateName(FrameCryptorState state) noexcept {
    switch (state) {
    case FrameCryptorState::New:
        return "new";
    case FrameCryptorState::Ok:
        return "ok";
    case FrameCryptorState::EncryptionFailed:
        return "encryptionFailed";
    case FrameCryptorState::DecryptionFailed:
        return "decryptionFailed";
    case FrameCryptorState::MissingKey:
        return "missingKey";
    case FrameCryptorState::InternalError:
        return "internalError";
    }
    return "internalError";
}

// `sealing` tells the direction: true for own frames on their way out, false for received ones. A
// missing key reads the same both ways, the other failures depend on the direction.
FrameCryptorState frameCryptorStateOf(FrameOutcome outcome, bool sealing) noexcept {
    switch (outcome) {
    case FrameOutcome::Ok:
        return FrameCryptorState::Ok;
    case FrameOutcome::NoKey:
        return FrameCryptorState::MissingKey;
    case FrameOutcome::Truncated:
    case FrameOutcome::Malformed:
    case FrameOutcome::FailedToOpen:
        return sealing ? FrameCryptorState::EncryptionFailed : FrameCryptorState::DecryptionFailed;
    // When opening, this outcome is kept apart from the three above: it reads as an internal error
    // and not as a failed decryption.
    case FrameOutcome::CipherFailed:
        return sealing ? FrameCryptorState::EncryptionFailed : FrameCryptorState::InternalError;
    }
    return FrameCryptorState::InternalError;
}

// Opens nothing itself: the returned factory is called later, on the media thread, by the code
// that builds the camera. An empty device name leaves v4l2src at its own default.
VideoSourceFactory systemCameraSource(std::string device) {
    return [device = std::move(device)]() -> GstElement* {
        // Made without the throwing helper, so a failure comes back as null and the caller reports
        // that no camera opened.
        GstElement* src = gst_element_factory_make("v4l2src", nullptr);
        if (src && !device.empty()) g_object_set(src, "device", device.c_str(), nullptr);
        return src;
    };
}

// Gives the loudness as decibels below full scale with the sign dropped, so 0 is loudest and 127
// is silence. Samples that all sit at 16384 have an RMS of 0.5, and -20 * log10(0.5) is 6.02,
// giving 6. No samples at all count as silence.
int audioLevelDbov(const int16_t* samples, std::size_t count) noexcept {
    if (count == 0) return 127;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // The logarithm of zero is minus infinity, which cannot be rounded to an integer, so digital
    // silence returns before it.
    if (rms <= 0) return 127;
    const double dbov = -20.0 * std::log10(rms);
    // The range is what fits the seven level bits of the RTP header extension. Samples all at
    // -32768 give an RMS of 1 and so 0.
    return static_cast<int>(std::clamp(std::lround(dbov), 0L, 127L));
}

// Holds what the media thread, GStreamer's streaming threads and the caller's thread work on
// together. It is shared so that posted work can keep it alive after the transport has gone. The
// pipeline and its elements are touched from posted work, while the parts other threads also reach
// have a mutex or are atomic.
struct RoomTransport::Media : std::enable_shared_from_this<RoomTransport::Media> {
    std::shared_ptr<FrameKeyProvider> keys;
    std::string identity;
    TransportOptions options;
    // Not owned and called just through `tell`, so it must stay alive until the transport's
    // destructor has returned.
    TransportHandler* handler = nullptr;

    // Keeps `owner` from being deleted while another thread is queueing an event to it.
    std::mutex ownerMutex;
    QObject* owner = nullptr;  // on the owner's thread; null once the transport goes
    // Not owned here. It is either the transport's own thread or one given by the caller, which
    // must then outlive the transport, as the destructor still runs work on it.
    MediaThread* thread = nullptr;

    // Null before `start` and after `stop`. Posted work tests it first, since work can still
    // arrive after the pipeline is gone. The pipeline owns the elements, and the pointers below it
    // are plain views into it.
    GstElement* pipeline = nullptr;
    GstElement* publisher = nullptr;
    GstElement* subscriber = nullptr;
    // Null until a microphone is published. Muting acts on this element.
    GstElement* micVolume = nullptr;
    // The microphone's PulseAudio input and the speaker's sink (null when
    // there is none), and the mixer received audio is played through.
    GstElement* micPulse = nullptr;
    GstElement* speakerPulse = nullptr;
    GstElement* mixer = nullptr;
    // The playback and the microphone capture are both given this name, which ties the echo
    // canceller to what this transport plays. It is unique so that several transports in one
    // process do not meet on the same probe.
    const std::string echoProbe = uniqueEchoProbeName();

    // One cryptor seals microphone, camera and screen share alike, each from its encoder's
    // streaming thread. It is made before `start` is posted, so no probe finds it null.
    std::unique_ptr<FrameCryptor> sender;
    std::atomic<FrameCryptorState> senderState{FrameCryptorState::New};
    // Receives each encoded microphone frame before it is sealed, on the streaming thread that
    // encoded it.
    std::function<void(const Bytes&)> ownFrameObserver;
    // Written by the probe in front of the Opus encoder and read by the one behind the payloader.
    // It starts at 127, silence, for packets that leave before a level was measured.
    std::atomic<int> micLevel{127};
    // Where a key frame request for each own video stream goes: the
    // payloader of its layer, which passes it on to the encoder.
    std::mutex keyFrameMutex;
    // Keyed by RTP stream id. Each pad is held with a reference, which `retireSending` or `stop`
    // gives back.
    std::map<uint32_t, GstPad*> keyFrameTargets;
    // Guarded by `keyFrameMutex`. The streams are bundled into one session, so one hook serves
    // them all.
    bool keyFramesHooked = false;
    void requestOwnKeyFrame(uint32_t ssrc);
    // The camera's elements, source first, its streams and whether its
    // media section was linked to the publisher.
    std::vector<GstElement*> cameraElements;
    // One id per layer in the order the layers were given. The first also stands for the camera as
    // a whole between `prepareCamera` and `sendCamera`.
    std::vector<uint32_t> cameraSsrcs;
    uint32_t cameraLastSsrc = 0;
    bool cameraSent = false;
    // The screen share's elements, source first, and the stream they send.
    std::vector<GstElement*> shareElements;
    uint32_t shareSsrc = 0;
    // Kept beyond the build because `moveScreenShareSource` reuses its frame rate and stream id
    // with a new size.
    ScreenShareStream shareStream;
    bool shareSent = false;
    // One publisher offer at a time: a publish while one is open offers again after its answer.
    bool offerOpen = false;
    bool offerAgain = false;

    // What is kept for one remote sender, shared by their audio and video. The map holds it for as
    // long as Media lives, and the appsink callbacks hold it too.
    struct Receiver {
        Media* media = nullptr;
        std::string identity;
        std::unique_ptr<FrameCryptor> cryptor;
        std::atomic<FrameCryptorState> state{FrameCryptorState::New};
        // Mono samples at 48 kHz, guarded by `receiveMutex`: a streaming thread appends and
        // `takeDecodedAudio` empties.
        std::vector<int16_t> decoded;
        std::vector<DecodedVideoFrame> decodedVideo;
        // The gain of the sender's sound, once its audio is received.
        GstElement* gain = nullptr;
    };
    // Reports a cryptor's state once each time it changes.
    void noteState(std::atomic<FrameCryptorState>& slot, FrameCryptorState now, const std::string& identity) {
        // The exchange returns the previous state, so when two streaming threads see the same
        // change, one of them reports it. The outcomes Ok, Ok, MissingKey, Ok on a fresh slot are
        // reported as Ok, MissingKey, Ok.
        if (slot.exchange(now) == now) return;
        tell([identity, now](TransportHandler& h) { h.onCryptorState(identity, now); });
    }
    mutable std::mutex receiveMutex;
    // Maps a media section's id to the sender behind it. Filled before the room's offer is
    // applied, so the names are there when the pads appear. Entries are added or replaced, not
    // removed.
    std::map<std::string, std::string> midIdentities;
    std::map<std::string, std::shared_ptr<Receiver>> receivers;
    // The playback volume asked for each sender, kept for its sound to come.
    std::map<std::string, double> playbackVolumes;

    // Can be called from any thread. The event is queued to the owner's thread, so the handler
    // does not run inside this call or under its lock. Once `owner` is null events are dropped,
    // and those already queued go with the deleted QObject.
    void tell(std::function<void(TransportHandler&)> event) {
        std::lock_guard lock(ownerMutex);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner, [h = handler, event = std::move(event)] { event(*h); }, Qt::QueuedConnection);
    }
    // Brings work from GStreamer's callbacks back to the media thread. Unlike
    // `RoomTransport::post` it catches no exceptions. Media is kept alive but its pipeline may be
    // gone by then, so the work has to test for that.
    void onMediaThread(std::function<void()> work) {
        // Held until the work ran, however late it comes.
        thread->post([self = shared_from_this(), work = std::move(work)] { work(); });
    }

    GstElement* makeConnection(const char* name, livekit::SignalTarget target);
    void start();
    void stop();
    void addSpeaker(const QString& deviceId);
    void addMicrophone(const AudioSourceFactory& source, uint32_t ssrc, const std::optional<QString>& device);
    // A returned value is the text of what went wrong, which the caller's `DeviceMoved` callback
    // receives as it is.
    std::optional<std::string> moveMicrophone(const QString& deviceId);
    std::optional<std::string> moveSpeaker(const QString& deviceId);
    // Makes the camera's elements up to its funnel and opens its capture
    // (not yet sent): a capture that cannot open fails here.
    void buildCamera(const VideoSourceFactory& source, int width, int height,
                     const std::vector<CameraLayerStream>& layers);
    // Sends the built camera on a media section of its own.
    void attachCamera();
    // Takes the camera's elements out; false when none was sent.
    bool removeCamera();
    // Stops a sending chain (source first, so the device is let go and
    // nothing is pushed into an element already stopped), ends its media
    // section for good and takes it out of the pipeline; its key-frame
    // targets go with it.
    void retireSending(const std::vector<GstElement*>& elements, const std::vector<uint32_t>& ssrcs);
    // Makes the share's elements, up to its payloader (not yet sent).
    void buildScreenShare(const VideoSourceFactory& source, const ScreenShareStream& stream);
    // Sends the built share on a media section of its own.
    void attachScreenShare();
    // Puts a new capture (at a new size) in front of the share's encoder.
    void moveScreenShareSource(const VideoSourceFactory& source, int width, int height);
    // Takes the share's elements out; false when none ran.
    bool removeScreenShare();
    // Seals every frame leaving `encoder` (of `codec`); one that cannot be sealed is dropped.
    void sealEncoded(GstElement* encoder, FrameCodec codec, bool observed);
    void offerPublisher();
    void answered();
    void receivePad(GstPad* pad);
    void receiveAudio(GstPad* pad, const std::shared_ptr<Receiver>& receiver);
    void receiveVideo(GstPad* pad, const std::shared_ptr<Receiver>& receiver, FrameCodec codec);
    // Opens every frame leaving `depay` before it reaches the decoder.
    void openDepayloaded(GstElement* depay, FrameCodec codec, const std::shared_ptr<Receiver>& receiver);
    std::shared_ptr<Receiver> receiverFor(const std::string& identity);
};

// Tells the one candidate callback which of the two connections it was called for. The signal
// connection owns it and frees it when the handler is disconnected.
struct RoomTransport::CandidateContext {
    Media* media;
    livekit::SignalTarget target;
};

// Called by webrtcbin on a thread of its own for each local ICE candidate. The text belongs to the
// signal, so it is copied before the event is queued; a null becomes an empty string.
void RoomTransport::onTransportCandidate(GstElement*, unsigned mline, char* candidate, void* data) {
    auto* c = static_cast<CandidateContext*>(data);
    IceCandidate ice;
    ice.mline = mline;
    ice.candidate = candidate ? candidate : "";
    c->media->tell([target = c->target, ice](TransportHandler& h) { h.onLocalCandidate(target, ice); });
}

// Makes one webrtcbin, gives it the ICE servers and adds it to the pipeline. Candidates are hooked
// up before it is returned, so none found later is missed.
GstElement* RoomTransport::Media::makeConnection(const char* name, livekit::SignalTarget target) {
    GstElement* webrtc = makeTransportElement("webrtcbin");
    gst_object_set_name(GST_OBJECT(webrtc), name);
    // With max-bundle the media sections share one transport and one RTP session, which is why the
    // key frame hook in `start` is needed just once.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kReceiveLatencyMs, nullptr);
    for (const std::string& server : options.iceServers) {
        // `rfind(prefix, 0) == 0` is a test for the start of the string. A later STUN entry
        // replaces an earlier one, as it is a single property, whereas TURN entries add up.
        // Entries with another scheme are passed over.
        if (server.rfind("stun://", 0) == 0) {
            g_object_set(webrtc, "stun-server", server.c_str(), nullptr);
        } else if (server.rfind("turn://", 0) == 0 || server.rfind("turns://", 0) == 0) {
            gboolean added = FALSE;
            // The signal returns a gboolean, so it has to be given a place to write it.
            g_signal_emit_by_name(webrtc, "add-turn-server", server.c_str(), &added);
        }
    }
    gst_bin_add(GST_BIN(pipeline), webrtc);
    // Confines ICE to this machine. It has to be set before candidates are gathered, which starts
    // once a local description is applied.
    if (options.loopbackOnly) {
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            // Leaves UDP candidates alone in play.
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
            // The ICE object wraps the libnice agent. Both property reads hand over a reference,
            // so each is released below.
            NiceAgent* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                NiceAddress loopback;
                nice_address_init(&loopback);
                nice_address_set_from_string(&loopback, "127.0.0.1");
                // Once an agent has been given a local address it gathers on that one and no
                // longer looks up the machine's interfaces by itself.
                nice_agent_add_local_address(agent, &loopback);
                // Keeps the agent from asking a router for port mappings.
                g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
            g_object_unref(ice);
        }
    }
    // The destroy callback ties the context's lifetime to the signal handler, so no one else may
    // delete it.
    g_signal_connect_data(
        webrtc, "on-ice-candidate", G_CALLBACK(onTransportCandidate), new CandidateContext{this, target},
        [](gpointer data, GClosure*) { delete static_cast<CandidateContext*>(data); }, static_cast<GConnectFlags>(0));
    return webrtc;
}

// Builds the pipeline on the media thread, posted by the constructor ahead of any other call on
// this transport. Handlers for pads, feedback and errors are in place before the pipeline is set
// to playing, so that nothing which happens early is lost.
void RoomTransport::Media::start() {
    pipeline = gst_pipeline_new("room");
    publisher = makeConnection("publisher", livekit::PUBLISHER);
    // The connection bundles every stream into one RTP session and routes
    // a received key frame request upstream only for the stream id its
    // input announces; a camera sends one stream per layer, so requests
    // are taken from the session's feedback and sent to the layer itself.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(publisher), "rtpbin")) {
        // The RTP session comes into being with the connection's traffic, so the first stream id
        // seen serves as the cue to fetch it. The callback runs on a GStreamer thread, hence the
        // lock around the flag.
        g_signal_connect(rtpbin, "on-new-ssrc", G_CALLBACK(+[](GstElement* bin, guint sessionId, guint, gpointer data) {
                             auto* media = static_cast<Media*>(data);
                             {
                                 std::lock_guard lock(media->keyFrameMutex);
                                 // Hooking the session again for each further stream id would pass
                                 // every key frame request to the encoder several times.
                                 if (media->keyFramesHooked) return;
                                 media->keyFramesHooked = true;
                             }
                             GObject* session = nullptr;
                             // The session comes back with a reference, dropped below. The
                             // feedback handler stays connected for as long as the session itself
                             // exists.
                             g_signal_emit_by_name(bin, "get-internal-session", sessionId, &session);
                             if (!session) return;
                             g_signal_connect(session, "on-feedback-rtcp",
                                              G_CALLBACK(+[](GObject*, guint type, guint fbtype, guint, guint mediaSsrc,
                                                             GstBuffer* fci, gpointer data) {
                                                  auto* m = static_cast<Media*>(data);
                                                  // Key frame requests are payload-specific feedback.
                                                  // Other kinds, such as retransmission requests, are
                                                  // left to webrtcbin.
                                                  if (type != GST_RTCP_TYPE_PSFB) return;
                                                  // A PLI names the wanted stream in its header, while
                                                  // a FIR lists the streams in its body and can ask
                                                  // for several at once.
                                                  if (fbtype == GST_RTCP_PSFB_TYPE_PLI) {
                                                      m->requestOwnKeyFrame(mediaSsrc);
                                                  } else if (fbtype == GST_RTCP_PSFB_TYPE_FIR && fci) {
                                                      // Each entry: the stream id, then a sequence number and padding.
                                                      GstMapInfo map;
                                                      if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
                                                      // Steps through whole entries of eight bytes. A body
                                                      // of 16 bytes gives entries at 0 and 8; one of 12
                                                      // bytes gives the entry at 0, and the four bytes
                                                      // left over are ignored.
                                                      for (gsize at = 0; at + 8 <= map.size; at += 8)
                                                          m->requestOwnKeyFrame(GST_READ_UINT32_BE(map.data + at));
                                                      gst_buffer_unmap(fci, &map);
                                                  }
                                              }),
                                              media);
                             g_object_unref(session);
                         }),
                         this);
        gst_object_unref(rtpbin);
    }
    subscriber = makeConnection("subscriber", livekit::SUBSCRIBER);
    // Only the subscriber is watched for new pads, because the publisher's media flows outwards.
    g_signal_connect(
        subscriber, "pad-added",
        G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) { static_cast<Media*>(data)->receivePad(pad); }), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    // The handler runs on the thread that posted the message, often the failing element's own
    // streaming thread. Setting an element to NULL waits for that thread, so the handler must not
    // take elements out itself and posts the removal to the media thread.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const std::string what = error ? error->message : "unknown media error";
                if (error) g_error_free(error);
                auto* media = static_cast<Media*>(data);
                if (fromElementsNamed(GST_MESSAGE_SRC(message), kCameraElementPrefix)) {
                    // The camera's capture broke: the camera ends, the room goes on.
                    media->onMediaThread([media] {
                        // By now the room may be closed or the camera already removed, as one
                        // broken capture can post several errors. `removeCamera` then returns
                        // false and nothing is offered.
                        if (media->pipeline && media->removeCamera()) media->offerPublisher();
                    });
                    media->tell([what](TransportHandler& h) { h.onCameraFailed(what); });
                    return GST_BUS_DROP;
                }
                if (fromElementsNamed(GST_MESSAGE_SRC(message), kScreenShareElementPrefix)) {
                    // The share's capture broke: the share ends, the room goes on.
                    media->onMediaThread([media] {
                        if (media->pipeline && media->removeScreenShare()) media->offerPublisher();
                    });
                    media->tell([what](TransportHandler& h) { h.onScreenShareFailed(what); });
                    return GST_BUS_DROP;
                }
                // An error from anywhere else concerns the room as a whole.
                media->tell([what](TransportHandler& h) { h.onFailure(what); });
            }
            // No one reads this bus, so each message is dropped; kept ones would pile up in its
            // queue.
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
    // An absent speaker means nothing is played and no mixer is made. An empty device id still
    // plays, on the system default.
    if (options.speaker) addSpeaker(*options.speaker);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
}

void RoomTransport::Media::addSpeaker(const QString& deviceId) {
    // A silent input keeps the mixer, the echo probe and the sink running
    // while nobody is heard.
    GstElement* silence = makeTransportElement("audiotestsrc");
    gst_util_set_object_arg(G_OBJECT(silence), "wave", "silence");
    // A live source delivers at the pace of the clock instead of as fast as it can, which is what
    // makes it fit to keep the mixer going.
    g_object_set(silence, "is-live", TRUE, "samplesperbuffer", kCaptureFrame, nullptr);
    // The same format that `receiveAudio` produces, so the silent input and the senders agree at
    // the mixer.
    GstElement* format =
        makeTransportCapsFilter(gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1"));
    mixer = makeTransportElement("audiomixer");
    // A chosen speaker that is gone gives way to the system default.
    const bool listed = deviceId.isEmpty() || listedPulseDevice(MediaDeviceKind::speaker, deviceId);
    GstElement* playback = makeSpeakerPlayback(listed ? deviceId : QString(), echoProbe.c_str());
    gst_bin_add_many(GST_BIN(pipeline), silence, format, mixer, playback, nullptr);
    if (!gst_element_link_many(silence, format, mixer, playback, nullptr))
        throw std::runtime_error("the speaker's pipeline does not link");
    // Kept for `moveSpeaker`, which changes the device on the running element.
    speakerPulse = pulseElementOf(playback);
}

// Sends a key frame request into the source pad of the payloader that owns the stream. From there
// it travels upstream to that layer's encoder alone, leaving the other layers undisturbed.
void RoomTransport::Media::requestOwnKeyFrame(uint32_t ssrc) {
    GstPad* target = nullptr;
    {
        std::lock_guard lock(keyFrameMutex);
        auto it = keyFrameTargets.find(ssrc);
        // A reference of its own lets the pad outlive a removal that happens between here and the
        // event. The event is sent after the lock is released, as it runs the elements' event
        // code.
        if (it != keyFrameTargets.end()) target = GST_PAD(gst_object_ref(it->second));
    }
    // A stream that has been taken out, or was not one of ours, is ignored.
    if (!target) return;
    // No running time means the key frame is wanted at once, and TRUE asks for the stream headers
    // along with it.
    gst_pad_send_event(target, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(target);
}

// Takes the pipeline down, on the media thread. A second call returns at once, as does one after a
// start that made no pipeline.
void RoomTransport::Media::stop() {
    if (!pipeline) return;
    // Comes first because it ends the streaming threads. After it no probe or sink callback runs
    // on the state cleared below.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // These lists hold plain pointers into the pipeline, so they are emptied and not released
    // element by element.
    shareElements.clear();
    cameraElements.clear();
    cameraSsrcs.clear();
    {
        std::lock_guard lock(keyFrameMutex);
        for (auto& [ssrc, pad] : keyFrameTargets) gst_object_unref(pad);
        keyFrameTargets.clear();
    }
    gst_object_unref(pipeline);
    // Tells work still queued that the room is closed. The receivers stay for the take calls, but
    // their `gain` pointers are dead from here on, so they may be used only after `pipeline` has
    // been tested.
    pipeline = publisher = subscriber = micVolume = micPulse = speakerPulse = mixer = nullptr;
}

// Builds capture, volume, Opus encoder and payloader, puts three probes on the chain and links it
// to a new media section of the publisher. The caller makes the offer. A failure throws, and
// `post` reports it as a failure of the room.
void RoomTransport::Media::addMicrophone(const AudioSourceFactory& source, uint32_t ssrc,
                                         const std::optional<QString>& device) {
    GstElement* src = source ? source() : nullptr;
    if (!src) throw std::runtime_error("no capture device opened");
    // Null for a source that has no PulseAudio element. The device below is then not applied and
    // `moveMicrophone` refuses.
    micPulse = pulseElementOf(src);
    // No device given leaves the source as the factory made it, while an empty id sets null, which
    // selects the system default.
    if (micPulse && device)
        g_object_set(micPulse, "device", device->isEmpty() ? nullptr : device->toUtf8().constData(), nullptr);
    // The capture processing of every room, echo cancelled against what
    // this transport plays.
    GstElement* capture =
        makeMicrophoneCapture(src, CaptureProcessing::installed(), mixer != nullptr, echoProbe.c_str());
    // Sits before the encoder, so a muted microphone goes on sending encoded silence and the
    // connection keeps its stream. The level probe comes after it, so mute also shows as level
    // 127.
    micVolume = makeTransportElement("volume");
    GstElement* encoder = makeTransportElement("opusenc");
    // Without discontinuous transmission, packets keep coming through pauses in speech.
    g_object_set(encoder, "bitrate", kOpusBitrate, "dtx", FALSE, nullptr);
    GstElement* payloader = makeTransportElement("rtpopuspay");
    // The level extension is written by the probe further down, so the payloader is told to add no
    // header extensions by itself.
    g_object_set(payloader, "pt", kOpusPayloadType, "ssrc", ssrc, "auto-header-extension", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), capture, micVolume, encoder, payloader, nullptr);
    if (!gst_element_link_many(capture, micVolume, encoder, payloader, nullptr))
        throw std::runtime_error("the microphone's pipeline does not link");

    // The level of what is about to be encoded, for the header extension.
    GstPad* encoderSink = gst_element_get_static_pad(encoder, "sink");
    // Runs on the streaming thread for each raw buffer. Reading it as 16-bit samples holds because
    // opusenc accepts no other sample format. If the mapping fails, the last level stands.
    gst_pad_add_probe(
        encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstMapInfo map;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                static_cast<Media*>(data)->micLevel.store(
                    audioLevelDbov(reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t)));
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(encoderSink);

    // Must sit between encoder and payloader: a frame is sealed whole, before it is packetised.
    // The microphone is the one stream whose frames also go to the observer.
    sealEncoded(encoder, FrameCodec::Opus, true);

    GstPad* payloaderSrc = gst_element_get_static_pad(payloader, "src");
    gst_pad_add_probe(
        payloaderSrc, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* media = static_cast<Media*>(data);
            // The header is about to be changed, and the buffer may be shared. Making it writable
            // can give back a different buffer and drops the old reference, so the result has to
            // be put into the probe info whatever happens next.
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp)) {
                // Voice activity bit clear; the level in its low seven bits.
                const guint8 level = static_cast<guint8>(media->micLevel.load() & 0x7f);
                // The level lies in the RTP header, outside the sealed payload, so a forwarding
                // server can read it without the frame key.
                gst_rtp_buffer_add_extension_onebyte_header(&rtp, kAudioLevelExtensionId, &level, 1);
                gst_rtp_buffer_unmap(&rtp);
            }
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);

    // Each request makes a new transceiver, and with it a media section of its own in the next
    // offer.
    GstPad* sink = gst_element_request_pad_simple(publisher, "sink_%u");
    // Describes the one codec the section may offer. Opus is declared with 48000 Hz and two
    // channels whatever is really sent, as its RTP format demands. The stream id has to match the
    // payloader's.
    GstCaps* caps =
        gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                            "OPUS", "payload", G_TYPE_INT, kOpusPayloadType, "clock-rate", G_TYPE_INT, 48000,
                            "encoding-params", G_TYPE_STRING, "2", "ssrc", G_TYPE_UINT, ssrc, nullptr);
    // An `extmap-N` field makes webrtcbin announce the extension in the offer. N must be the id
    // the payloader probe writes, or receivers would not find the level.
    const std::string extmap = "extmap-" + std::to_string(kAudioLevelExtensionId);
    gst_caps_set_simple(caps, extmap.c_str(), G_TYPE_STRING, "urn:ietf:params:rtp-hdrext:ssrc-audio-level", nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // Reading the property gives a reference, released below. Send-only keeps the publisher from
    // inviting media on this section.
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                     nullptr);
        gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
    if (gst_pad_link(payloaderSrc, sink) != GST_PAD_LINK_OK)
        throw std::runtime_error("the microphone does not link to the publisher connection");
    gst_object_unref(payloaderSrc);
    gst_object_unref(sink);
    // Elements added to a playing pipeline stay stopped until synced. Going from the payloader
    // back to the capture has each one ready before the element ahead of it pushes data.
    for (GstElement* e : {payloader, encoder, micVolume, capture}) gst_element_sync_state_with_parent(e);
}

std::optional<std::string> RoomTransport::Media::moveMicrophone(const QString& deviceId) {
    // True before a microphone is published, after `stop`, and for a source without a PulseAudio
    // element.
    if (!micPulse) return "the microphone cannot change its device";
    // The running capture stream is moved; the connection keeps its track.
    return movePulseDevice(micPulse, MediaDeviceKind::microphone, deviceId);
}

std::optional<std::string> RoomTransport::Media::moveSpeaker(const QString& deviceId) {
    // Set when a speaker was asked for at the start and its playback contains a PulseAudio
    // element.
    if (!speakerPulse) return "nothing is played here";
    return movePulseDevice(speakerPulse, MediaDeviceKind::speaker, deviceId);
}

void RoomTransport::Media::sealEncoded(GstElement* encoder, FrameCodec codec, bool observed) {
    // Every encoded frame is sealed before it is packetised; one that
    // cannot be sealed is dropped, never sent in the clear.
    struct SealContext {
        // One per probed encoder, since the codec and the observer setting differ. The probe owns
        // it and deletes it when the probe goes.
        Media* media;
        FrameCodec codec;
        bool observed;
    };
    GstPad* encoderSrc = gst_element_get_static_pad(encoder, "src");
    gst_pad_add_probe(
        encoderSrc, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<SealContext*>(data);
            Media* media = c->media;
            // The encoded bytes are copied out, so sealing can produce a frame of another length,
            // and the original goes on unchanged to the observer.
            const Bytes frame = transportBufferBytes(GST_PAD_PROBE_INFO_BUFFER(info));
            if (c->observed && media->ownFrameObserver) media->ownFrameObserver(frame);
            FrameResult sealed = media->sender->encrypt(c->codec, frame);
            // The empty identity marks the state as that of the own sender. The three kinds of
            // media share this one state.
            media->noteState(media->senderState, frameCryptorStateOf(sealed.outcome, true), std::string());
            if (!sealed.ok()) return GST_PAD_PROBE_DROP;
            replaceProbeBuffer(info, sealed.frame);
            return GST_PAD_PROBE_OK;
        },
        new SealContext{this, codec, observed}, [](gpointer data) { delete static_cast<SealContext*>(data); });
    gst_object_unref(encoderSrc);
}

// One capture is brought to a common size and split by a tee. Each layer scales and encodes its
// own branch, and a funnel joins them into one output. Two layers make 6 + 2 * 5 = 16 elements. It
// may throw halfway; what was added by then is listed in `cameraElements`, and the caller has to
// run `removeCamera`.
void RoomTransport::Media::buildCamera(const VideoSourceFactory& source, int width, int height,
                                       const std::vector<CameraLayerStream>& layers) {
    // The last layer's stream id is read at the end, which needs at least one entry.
    if (layers.empty()) throw std::runtime_error("a camera needs at least one layer");
    GstElement* src = source ? source() : nullptr;
    if (!src) throw std::runtime_error("no camera opened");
    GstElement* convert = makeTransportElement("videoconvert");
    GstElement* scale = makeTransportElement("videoscale");
    // Fixes the picture once before the split, so each branch starts from the same I420 frames.
    GstElement* raw =
        makeTransportCapsFilter(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                                    width, "height", G_TYPE_INT, height, nullptr));
    GstElement* tee = makeTransportElement("tee");
    GstElement* funnel = makeTransportElement("rtpfunnel");
    // Named before it joins the pipeline: what its capture reports is known as the camera's.
    gst_object_set_name(GST_OBJECT(src), (std::string(kCameraElementPrefix) + "source").c_str());
    gst_bin_add_many(GST_BIN(pipeline), src, convert, scale, raw, tee, funnel, nullptr);
    // Source first, the funnel last: the order they are stopped in.
    cameraElements = {src, convert, scale, raw, tee, funnel};
    // The funnel is not in this chain, as each layer links to it on a pad of its own.
    if (!gst_element_link_many(src, convert, scale, raw, tee, nullptr))
        throw std::runtime_error("the camera's pipeline does not link");
    for (const CameraLayerStream& layer : layers) {
        GstElement* queue = makeTransportElement("queue");
        // Gives each layer its own thread and at most two waiting frames; zero lifts the limits on
        // bytes and time. Being leaky downstream, a full queue drops its oldest frame, so a slow
        // encoder holds up neither the capture nor the other layers.
        g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
        gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
        GstElement* layerScale = makeTransportElement("videoscale");
        GstElement* layerRaw = makeTransportCapsFilter(gst_caps_new_simple(
            "video/x-raw", "width", G_TYPE_INT, layer.width, "height", G_TYPE_INT, layer.height, nullptr));
        GstElement* encoder = makeTransportElement("vp8enc");
        // Real time, constant rate at the layer's cap, no frames held back.
        gst_util_set_object_arg(G_OBJECT(encoder), "deadline", "1");
        gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
        // The distance between key frames is counted in frames: at 30 a second, 300 means at least
        // one every ten seconds. Others come on request through `requestOwnKeyFrame`.
        g_object_set(encoder, "target-bitrate", static_cast<int>(layer.maxBitrate), "cpu-used", 8, "lag-in-frames", 0,
                     "keyframe-max-dist", 300, "threads", 1, nullptr);
        GstElement* payloader = makeVp8Payloader();
        if (!payloader) {
            // These four are not in the pipeline yet, so their floating references are taken and
            // dropped to free them. Earlier layers are in the pipeline and are cleared by
            // `removeCamera`.
            for (GstElement* e : {queue, layerScale, layerRaw, encoder}) gst_object_unref(gst_object_ref_sink(e));
            throw std::runtime_error("cannot make the VP8 payloader");
        }
        g_object_set(payloader, "pt", kVp8PayloadType, "ssrc", layer.ssrc, "mtu", kVideoMtu, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), queue, layerScale, layerRaw, encoder, payloader, nullptr);
        // Inserted in front of the last entry, so the funnel stays at the end. `attachCamera` and
        // `retireSending` take the last element for the chain's output.
        cameraElements.insert(cameraElements.end() - 1, {queue, layerScale, layerRaw, encoder, payloader});
        // The link requests a new pad from the tee and another from the funnel, so the number of
        // layers needs no set-up.
        if (!gst_element_link_many(tee, queue, layerScale, layerRaw, encoder, payloader, funnel, nullptr))
            throw std::runtime_error("the camera's layer " + layer.rid + " does not link");
        sealEncoded(encoder, FrameCodec::Vp8, false);
        {
            std::lock_guard lock(keyFrameMutex);
            // Stores the reference the call returns. Each layer has its own entry, so a request
            // reaches the encoder of exactly that picture size.
            keyFrameTargets[layer.ssrc] = gst_element_get_static_pad(payloader, "src");
        }
        cameraSsrcs.push_back(layer.ssrc);
    }
    // The one id that `attachCamera` writes into the caps of the media section.
    cameraLastSsrc = layers.back().ssrc;
    // The capture opens now (a live one sends nothing before it plays): a
    // device that is missing or taken fails before the room hears of it.
    if (gst_element_set_state(src, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the camera could not be opened");
}

// Needs a built camera, which `sendCamera` checks beforehand. If it throws, the elements are still
// in the pipeline and the caller removes them.
void RoomTransport::Media::attachCamera() {
    GstElement* funnel = cameraElements.back();
    // The list comes back empty when frames of this codec cannot be sealed. Asking before a pad is
    // requested means no media section is opened for a camera that may not be sent.
    std::vector<std::string> codecs = coveredCodecsOnly({"video/VP8"});
    if (codecs.empty()) throw std::runtime_error("VP8 cannot be frame-encrypted");
    GstPad* sink = gst_element_request_pad_simple(publisher, "sink_%u");
    if (!sink) throw std::runtime_error("the publisher connection takes no camera");
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "VP8", "payload", G_TYPE_INT, kVp8PayloadType, "clock-rate",
                                        G_TYPE_INT, 90000, "ssrc", G_TYPE_UINT, cameraLastSsrc, nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                     nullptr);
        gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
    GstPad* funnelSrc = gst_element_get_static_pad(funnel, "src");
    // The result is kept so that both pad references are released before a failure throws.
    const bool linked = gst_pad_link(funnelSrc, sink) == GST_PAD_LINK_OK;
    gst_object_unref(funnelSrc);
    gst_object_unref(sink);
    if (!linked) throw std::runtime_error("the camera does not link to the publisher connection");
    // Set as soon as the link stands, for from here on a removal has to be offered to the room.
    cameraSent = true;
    // Starts at the funnel and ends at the capture, so no frame reaches an element that is still
    // stopped.
    for (auto it = cameraElements.rbegin(); it != cameraElements.rend(); ++it) gst_element_sync_state_with_parent(*it);
}

// Expects a list that is not empty, with the source first and the chain's output last. Camera and
// share both end here.
void RoomTransport::Media::retireSending(const std::vector<GstElement*>& elements, const std::vector<uint32_t>& ssrcs) {
    {
        // The targets go first, so a key frame request arriving meanwhile finds no pad of a chain
        // being stopped.
        std::lock_guard lock(keyFrameMutex);
        for (uint32_t ssrc : ssrcs) {
            if (auto it = keyFrameTargets.find(ssrc); it != keyFrameTargets.end()) {
                gst_object_unref(it->second);
                keyFrameTargets.erase(it);
            }
        }
    }
    GstPad* lastSrc = gst_element_get_static_pad(elements.back(), "src");
    // The peer is the publisher's sink pad, or null when the chain was built but not attached. It
    // has to be fetched before the unlink, which would lose it.
    GstPad* sink = gst_pad_get_peer(lastSrc);
    for (GstElement* e : elements) gst_element_set_state(e, GST_STATE_NULL);
    if (sink) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            // A media section cannot be taken out of a session description once it was there, so
            // it is marked inactive and stays in later offers.
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
            gst_object_unref(transceiver);
        }
        gst_pad_unlink(lastSrc, sink);
        gst_object_unref(sink);
    }
    gst_object_unref(lastSrc);
    // Removal drops the pipeline's reference, after which the pointers in `elements` are dead.
    // They must be in the NULL state by then, which the loop above saw to.
    for (GstElement* e : elements) gst_bin_remove(GST_BIN(pipeline), e);
}

bool RoomTransport::Media::removeCamera() {
    // Covers repeated stops and a failed build that had added nothing.
    if (cameraElements.empty()) return false;
    // The media section stops sending for good; a later camera gets its own.
    retireSending(std::exchange(cameraElements, {}), std::exchange(cameraSsrcs, {}));
    // Offered again only when its media section was offered.
    return std::exchange(cameraSent, false);
}

// Builds a single chain with one encoder, where the camera has a branch per layer. The capture is
// not opened here: the elements stay stopped until `attachScreenShare`.
void RoomTransport::Media::buildScreenShare(const VideoSourceFactory& source, const ScreenShareStream& stream) {
    // These numbers go into fixed caps and into the key frame distance, where zero or less has no
    // meaning.
    if (stream.width <= 0 || stream.height <= 0 || stream.frameRate <= 0)
        throw std::runtime_error("a screen share needs a size and a frame rate");
    GstElement* src = source ? source() : nullptr;
    if (!src) throw std::runtime_error("no screen capture opened");
    GstElement* convert = makeTransportElement("videoconvert");
    GstElement* scale = makeTransportElement("videoscale");
    // Repeats or drops frames to reach the rate in the caps, as a screen capture need not deliver
    // evenly.
    GstElement* rate = makeTransportElement("videorate");
    GstElement* raw = makeTransportCapsFilter(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, stream.width, "height",
                            G_TYPE_INT, stream.height, "framerate", GST_TYPE_FRACTION, stream.frameRate, 1, nullptr));
    GstElement* queue = makeTransportElement("queue");
    // The same two-frame leaky queue as a camera layer has: encoding runs on its own thread and
    // sheds old frames when it falls behind.
    g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    GstElement* encoder = makeTransportElement("vp9enc");
    // Real time at the share's cap, no frames held back (a held-back frame
    // would leave as a superframe), a keyframe at least every ten seconds.
    gst_util_set_object_arg(G_OBJECT(encoder), "deadline", "1");
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    // The distance follows the frame rate: at 15 frames a second it is 150 frames, which is ten
    // seconds.
    g_object_set(encoder, "target-bitrate", static_cast<int>(stream.maxBitrate), "cpu-used", 8, "lag-in-frames", 0,
                 "keyframe-max-dist", stream.frameRate * 10, "threads", 2, nullptr);
    GstElement* payloader = makeTransportElement("rtpvp9pay");
    g_object_set(payloader, "pt", kVp9PayloadType, "ssrc", stream.ssrc, "mtu", kVideoMtu, nullptr);
    // The order is relied on elsewhere. `moveScreenShareSource` takes entries 0, 1 and 4 as
    // source, converter and caps filter, and the payloader has to stay last.
    shareElements = {src, convert, scale, rate, raw, queue, encoder, payloader};
    // Gives the names `screen-share-0` to `screen-share-7` before the elements join the pipeline,
    // so an error from any of them ends the share and not the room.
    for (std::size_t i = 0; i < shareElements.size(); ++i)
        gst_object_set_name(GST_OBJECT(shareElements[i]), (kScreenShareElementPrefix + std::to_string(i)).c_str());
    gst_bin_add_many(GST_BIN(pipeline), src, convert, scale, rate, raw, queue, encoder, payloader, nullptr);
    // Set before the link is tried, because a removal reads it.
    shareSsrc = stream.ssrc;
    if (!gst_element_link_many(src, convert, scale, rate, raw, queue, encoder, payloader, nullptr)) {
        // Clears the list, so the second removal in `prepareScreenShare`'s error path returns at
        // once.
        removeScreenShare();
        throw std::runtime_error("the screen share's pipeline does not link");
    }
    sealEncoded(encoder, FrameCodec::Vp9, false);
    {
        std::lock_guard lock(keyFrameMutex);
        keyFrameTargets[stream.ssrc] = gst_element_get_static_pad(payloader, "src");
    }
    // Recorded once the chain stands. Until `attachScreenShare` runs, removing it calls for no
    // offer.
    shareStream = stream;
    shareSent = false;
}

// Needs a built share, which `sendScreenShare` checks. The share gets a media section apart from
// the camera's, and on a throw the caller takes the elements out.
void RoomTransport::Media::attachScreenShare() {
    GstElement* payloader = shareElements.back();

    // Checked before the pad is requested, so a codec that cannot be sealed opens no media
    // section.
    if (coveredCodecsOnly({"video/VP9"}).empty()) throw std::runtime_error("VP9 cannot be frame-encrypted");
    GstPad* sink = gst_element_request_pad_simple(publisher, "sink_%u");
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "VP9", "payload", G_TYPE_INT, kVp9PayloadType, "clock-rate",
                                        G_TYPE_INT, 90000, "ssrc", G_TYPE_UINT, shareStream.ssrc, nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                     nullptr);
        gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
    GstPad* payloaderSrc = gst_element_get_static_pad(payloader, "src");
    const bool linked = gst_pad_link(payloaderSrc, sink) == GST_PAD_LINK_OK;
    gst_object_unref(payloaderSrc);
    gst_object_unref(sink);
    if (!linked) throw std::runtime_error("the screen share does not link to the publisher connection");
    shareSent = true;
    // From the payloader back to the capture, which therefore opens last, with everything behind
    // it running.
    for (auto it = shareElements.rbegin(); it != shareElements.rend(); ++it) gst_element_sync_state_with_parent(*it);
}

// Swaps just the capture. Encoder, payloader, stream id and media section stay, so no new offer is
// needed. A throw at any step ends the share, since `moveScreenShare` then removes it.
void RoomTransport::Media::moveScreenShareSource(const VideoSourceFactory& source, int width, int height) {
    GstElement* fresh = source ? source() : nullptr;
    if (!fresh) throw std::runtime_error("no screen capture opened");
    GstElement* old = shareElements.front();
    GstElement* convert = shareElements[1];
    GstElement* raw = shareElements[4];
    // Stopping the old capture first ends its thread and lets its source go, and an element must
    // be in the NULL state before it is freed.
    gst_element_set_state(old, GST_STATE_NULL);
    gst_element_unlink(old, convert);
    gst_bin_remove(GST_BIN(pipeline), old);
    // Removal has freed the old capture, so its entry must be replaced before anything reads the
    // list again.
    shareElements.front() = fresh;
    // Takes over the name the old capture gave up, so that errors of the new one still count as
    // the share's. Names within a bin must differ, which is why the old one leaves first.
    gst_object_set_name(GST_OBJECT(fresh), (std::string(kScreenShareElementPrefix) + "0").c_str());
    gst_bin_add(GST_BIN(pipeline), fresh);
    shareStream.width = width;
    shareStream.height = height;
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width, "height",
                            G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, shareStream.frameRate, 1, nullptr);
    // The encoder learns the new size when the changed caps reach it. The frame rate stays as it
    // was when the share was built.
    g_object_set(raw, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (!gst_element_link(fresh, convert)) throw std::runtime_error("the moved screen share does not link");
    // A share that was prepared but not sent keeps its capture stopped; `attachScreenShare` starts
    // it with the rest.
    if (shareSent) gst_element_sync_state_with_parent(fresh);
    // The others need a keyframe of the new picture at once.
    requestOwnKeyFrame(shareStream.ssrc);
}

bool RoomTransport::Media::removeScreenShare() {
    if (shareElements.empty()) return false;
    // The media section stops sending for good; a later share gets its own.
    retireSending(std::exchange(shareElements, {}), {shareSsrc});
    // No share is left for `sendScreenShare` to match against this id.
    shareSsrc = 0;
    // Offered again only when its media section was offered.
    return std::exchange(shareSent, false);
}

// Starts one round of negotiation: the offer is created, applied locally and told to the handler,
// and the round closes when `setPublisherAnswer` calls `answered`. Runs on the media thread, which
// is why the two flags need no lock.
void RoomTransport::Media::offerPublisher() {
    if (offerOpen) {
        // However many changes come while an offer is open, they share one follow-up. A microphone
        // offered first, then a camera and a share before the answer, make two offers in all.
        offerAgain = true;
        return;
    }
    offerOpen = true;
    g_signal_emit_by_name(
        publisher, "create-offer", nullptr,
        gst_promise_new_with_change_func(
            [](GstPromise* promise, gpointer data) {
                // Runs on a webrtcbin thread, so it touches neither flags nor elements and posts
                // that work instead.
                auto* media = static_cast<Media*>(data);
                GstWebRTCSessionDescription* offer = nullptr;
                const GstStructure* reply = gst_promise_get_reply(promise);
                // Extracting the offer gives a copy that has to be freed. Without a reply, or with
                // one that holds an error, `offer` stays null.
                if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                if (!offer) {
                    // Closes the round, as no answer will come to do so.
                    media->onMediaThread([media] { media->offerOpen = false; });
                    media->tell([](TransportHandler& h) { h.onFailure("the publisher made no offer"); });
                    return;
                }
                // The text is made now because the posted work below frees the description.
                const std::string sdp = sdpText(offer);
                // Posted before the handler hears of the offer. The answer can come only after
                // that, so its work is queued behind this one.
                media->onMediaThread([media, offer] {
                    if (media->publisher)
                        g_signal_emit_by_name(media->publisher, "set-local-description", offer, nullptr);
                    gst_webrtc_session_description_free(offer);
                });
                media->tell([sdp](TransportHandler& h) { h.onPublisherOffer(sdp); });
            },
            this, nullptr));
}

// Ends the round. The flag is cleared before the next offer starts, so changes made during that
// offer are noted afresh.
void RoomTransport::Media::answered() {
    offerOpen = false;
    if (!offerAgain) return;
    offerAgain = false;
    offerPublisher();
}

// Finds or makes the one receiver of a sender. A sender's audio and video thus share a cryptor and
// a reported state.
std::shared_ptr<RoomTransport::Media::Receiver> RoomTransport::Media::receiverFor(const std::string& sender) {
    std::lock_guard lock(receiveMutex);
    // The lookup inserts an empty slot for a new sender, which is filled before the lock is
    // released, so other threads do not see it empty.
    auto& slot = receivers[sender];
    if (!slot) {
        slot = std::make_shared<Receiver>();
        slot->media = this;
        slot->identity = sender;
        slot->cryptor = std::make_unique<FrameCryptor>(*keys, sender);
    }
    return slot;
}

// Called on a webrtcbin thread for each new pad of the subscriber. The media section's id leads to
// the sender and the caps to the codec; with both known, the pad gets a decoding chain.
void RoomTransport::Media::receivePad(GstPad* pad) {
    // webrtcbin also announces sink pads this way, but received media leaves it through source
    // pads.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar* mid = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &mid, nullptr);
        gst_object_unref(transceiver);
    }
    std::string sender;
    {
        // A section that is unknown leaves `sender` empty, which sends the pad to the drain below.
        std::lock_guard lock(receiveMutex);
        if (mid) {
            auto it = midIdentities.find(mid);
            if (it != midIdentities.end()) sender = it->second;
        }
    }
    g_free(mid);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    // Compared without regard to case, as encoding names in session descriptions are not
    // case-sensitive. Missing caps give no name, and so no match.
    const bool opus = encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
    const bool vp8 = encoding && g_ascii_strcasecmp(encoding, "VP8") == 0;
    const bool vp9 = encoding && g_ascii_strcasecmp(encoding, "VP9") == 0;
    // `encoding` points into the caps, so it may not be read after this line; the three flags
    // above carry what is needed.
    if (caps) gst_caps_unref(caps);

    if ((!opus && !vp8 && !vp9) || sender.empty()) {
        // Media this client cannot place or play is taken and thrown away.
        GstElement* drain = makeTransportElement("fakesink");
        g_object_set(drain, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), drain);
        // The drain must be running before the pad is linked. An unlinked pad would report a flow
        // error back into the connection instead.
        gst_element_sync_state_with_parent(drain);
        GstPad* drainSink = gst_element_get_static_pad(drain, "sink");
        gst_pad_link(pad, drainSink);
        gst_object_unref(drainSink);
        return;
    }
    auto receiver = receiverFor(sender);
    if (vp8 || vp9)
        receiveVideo(pad, receiver, vp9 ? FrameCodec::Vp9 : FrameCodec::Vp8);
    else
        receiveAudio(pad, receiver);
}

void RoomTransport::Media::openDepayloaded(GstElement* depay, FrameCodec codec,
                                           const std::shared_ptr<Receiver>& receiver) {
    // Frames are opened before the decoder sees them; one that does not
    // open is dropped (and counted by the cryptor), so the decoder never
    // sees ciphertext.
    struct OpenContext {
        // A plain pointer suffices, because entries of `receivers` are not erased while Media
        // lives.
        Receiver* receiver;
        FrameCodec codec;
    };
    GstPad* depaySrc = gst_element_get_static_pad(depay, "src");
    gst_pad_add_probe(
        depaySrc, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<OpenContext*>(data);
            Receiver* r = c->receiver;
            const Bytes frame = transportBufferBytes(GST_PAD_PROBE_INFO_BUFFER(info));
            FrameResult opened = r->cryptor->decrypt(c->codec, frame);
            // False marks the opening direction, and the sender's identity goes with the report,
            // unlike for own frames.
            r->media->noteState(r->state, frameCryptorStateOf(opened.outcome, false), r->identity);
            // The decoder simply misses this frame, the same as after a packet loss.
            if (!opened.ok()) return GST_PAD_PROBE_DROP;
            replaceProbeBuffer(info, opened.frame);
            return GST_PAD_PROBE_OK;
        },
        new OpenContext{receiver.get(), codec}, [](gpointer data) { delete static_cast<OpenContext*>(data); });
    gst_object_unref(depaySrc);
}

// Builds depayloader, decoder, gain and conversion to 48 kHz mono for one sender. The result goes
// to an appsink and, when there is a mixer, to the speaker as well.
void RoomTransport::Media::receiveAudio(GstPad* pad, const std::shared_ptr<Receiver>& receiver) {
    const std::string sender = receiver->identity;
    GstElement* depay = makeTransportElement("rtpopusdepay");
    GstElement* decoder = makeTransportElement("opusdec");
    GstElement* gain = makeTransportElement("volume");
    GstElement* convert = makeTransportElement("audioconvert");
    GstElement* resample = makeTransportElement("audioresample");
    GstElement* raw = makeTransportCapsFilter(gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1"));
    GstElement* sink = makeTransportAppSink();
    {
        // One lock covers reading the volume and publishing the gain. `setPlaybackVolume`
        // therefore either finds the gain or has stored its value in time to be read here, and no
        // change falls in between.
        std::lock_guard lock(receiveMutex);
        const auto asked = playbackVolumes.find(sender);
        // A volume of 0.5 asked for before this sender was heard is applied from the first sample.
        // Without one, 1.0 leaves the sound unchanged.
        g_object_set(gain, "volume", asked == playbackVolumes.end() ? 1.0 : asked->second, nullptr);
        receiver->gain = gain;
    }
    gst_bin_add_many(GST_BIN(pipeline), depay, decoder, gain, convert, resample, raw, sink, nullptr);
    gst_element_link_many(depay, decoder, gain, convert, resample, raw, nullptr);
    // Kept for `takeDecodedAudio`, and played on the speaker when there is one.
    std::vector<GstElement*> played;
    // A tee pushes to its branches one after another, so each gets a queue and with it a thread.
    // Otherwise a wait at the mixer would hold up the kept samples too.
    if (mixer) {
        GstElement* split = makeTransportElement("tee");
        GstElement* kept = makeTransportElement("queue");
        GstElement* heard = makeTransportElement("queue");
        gst_bin_add_many(GST_BIN(pipeline), split, kept, heard, nullptr);
        gst_element_link(raw, split);
        gst_element_link_many(split, kept, sink, nullptr);
        gst_element_link_many(split, heard, mixer, nullptr);
        // Listed from the far end back, for they are started in this order.
        played = {heard, kept, split};
    } else {
        gst_element_link(raw, sink);
    }
    openDepayloaded(depay, FrameCodec::Opus, receiver);

    struct SinkContext {
        Media* media;
        // The shared pointer keeps the receiver alive for as long as the appsink can call back.
        std::shared_ptr<Receiver> receiver;
    };
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        auto* c = static_cast<SinkContext*>(data);
        // The sample belongs to this callback, which must release it. Null means the sink has
        // stopped or ended.
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample) return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const int16_t*>(map.data);
            // Two bytes make a sample: 20 ms of mono sound at 48 kHz are 1920 bytes and so 960
            // samples.
            const std::size_t count = map.size / sizeof(int16_t);
            std::lock_guard lock(c->media->receiveMutex);
            auto& decoded = c->receiver->decoded;
            decoded.insert(decoded.end(), samples, samples + count);
            // Trimmed to the newest samples once twice over the cap, so a
            // buffer nobody takes costs no copying on most calls.
            if (decoded.size() > 2 * kDecodedAudioCap)
                decoded.erase(decoded.begin(), decoded.begin() + static_cast<long>(decoded.size() - kDecodedAudioCap));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkContext{this, receiver},
                               [](gpointer data) { delete static_cast<SinkContext*>(data); });
    // Everything is started from the sinks back to the depayloader, and the incoming pad is linked
    // last, so the first packet finds the whole chain running.
    gst_element_sync_state_with_parent(sink);
    for (GstElement* e : played) gst_element_sync_state_with_parent(e);
    for (GstElement* e : {raw, resample, convert, gain, decoder, depay}) gst_element_sync_state_with_parent(e);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    gst_pad_link(pad, depaySink);
    gst_object_unref(depaySink);
    // Told for each audio pad of a sender, once its chain is linked.
    tell([sender](TransportHandler& h) { h.onRemoteAudio(sender); });
}

// Decodes one sender's video in the same way as audio. What is kept of a picture is its width and
// height, taken from the sample's caps, and no event is sent.
void RoomTransport::Media::receiveVideo(GstPad* pad, const std::shared_ptr<Receiver>& receiver, FrameCodec codec) {
    const bool vp9 = codec == FrameCodec::Vp9;
    GstElement* depay = makeTransportElement(vp9 ? "rtpvp9depay" : "rtpvp8depay");
    GstElement* decoder = makeTransportElement(vp9 ? "vp9dec" : "vp8dec");
    GstElement* convert = makeTransportElement("videoconvert");
    GstElement* raw = makeTransportCapsFilter(gst_caps_from_string("video/x-raw,format=I420"));
    GstElement* sink = makeTransportAppSink();
    gst_bin_add_many(GST_BIN(pipeline), depay, decoder, convert, raw, sink, nullptr);
    gst_element_link_many(depay, decoder, convert, raw, sink, nullptr);
    openDepayloaded(depay, codec, receiver);

    struct VideoSinkContext {
        Media* media;
        std::shared_ptr<Receiver> receiver;
    };
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        auto* c = static_cast<VideoSinkContext*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample) return GST_FLOW_OK;
        DecodedVideoFrame frame;
        if (GstCaps* caps = gst_sample_get_caps(sample)) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &frame.width);
            gst_structure_get_int(st, "height", &frame.height);
        }
        {
            std::lock_guard lock(c->media->receiveMutex);
            auto& decoded = c->receiver->decodedVideo;
            // At the limit the oldest entry makes room for the new one, so the newest 1000 sizes
            // remain.
            if (decoded.size() >= kDecodedVideoCap) decoded.erase(decoded.begin());
            decoded.push_back(frame);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new VideoSinkContext{this, receiver},
                               [](gpointer data) { delete static_cast<VideoSinkContext*>(data); });
    // Sinks first, and the pad is linked after them, so nothing arrives at a stopped element.
    for (GstElement* e : {sink, raw, convert, decoder, depay}) gst_element_sync_state_with_parent(e);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    gst_pad_link(pad, depaySink);
    gst_object_unref(depaySink);
}

// The calling thread becomes the owner's thread: the handler is called there, which needs a
// running Qt event loop. Given no thread, the transport makes its own. `thread_` is read from
// `ownThread_`, so that member must be declared first.
RoomTransport::RoomTransport(std::shared_ptr<FrameKeyProvider> keys, std::string ownIdentity, TransportOptions options,
                             TransportHandler& handler, MediaThread* thread)
    : media_(std::make_shared<Media>()),
      ownThread_(thread ? nullptr : std::make_unique<MediaThread>()),
      thread_(thread ? thread : ownThread_.get()) {
    // Throws when an element is missing, before any work has been posted.
    initialiseTransportGst();
    media_->keys = std::move(keys);
    media_->identity = std::move(ownIdentity);
    media_->options = std::move(options);
    media_->handler = &handler;
    // Belongs to the thread that runs the constructor, and so decides where queued events are
    // delivered.
    media_->owner = new QObject;
    media_->sender = std::make_unique<FrameCryptor>(*media_->keys, media_->identity);
    // Takes up a key the provider already has. If there is none yet, `setOwnKeyIndex` can choose
    // one later.
    if (auto latest = media_->keys->latestIndex(media_->identity)) media_->sender->setKeyIndex(*latest);
    media_->thread = thread_;
    // Comes last, since `start` reads the fields above on another thread.
    post([media = media_] { media->start(); });
}

// Must run on the owner's thread, as it deletes the QObject that belongs there.
RoomTransport::~RoomTransport() {
    {
        // Cuts off the handler first: queued events vanish with the owner and later ones are
        // dropped. The lock is released before the wait below, because stopping the pipeline waits
        // for streaming threads, and one of these may be inside `tell` asking for this very lock.
        std::lock_guard lock(media_->ownerMutex);
        delete media_->owner;
        media_->owner = nullptr;
    }
    // Waits until the pipeline is down. Work still queued keeps Media alive, finds its pointers
    // null and does nothing.
    thread_->runBlocking([media = media_] { media->stop(); });
}

// The way the public calls reach the pipeline. The work and Media are held until it has run, and
// an exception becomes `onFailure` on the owner's thread instead of escaping into the media
// thread. Work that wants another report catches for itself.
void RoomTransport::post(std::function<void()> work) {
    thread_->post([media = media_, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onFailure(what); });
        }
    });
}

void RoomTransport::publishMicrophone(AudioSourceFactory source, uint32_t ssrc, std::optional<QString> device) {
    post([media = media_, source = std::move(source), ssrc, device = std::move(device)] {
        // Null when the room has been stopped or its start failed early.
        if (!media->pipeline) return;
        media->addMicrophone(source, ssrc, device);
        // Reached only if the microphone was added; an exception above skips the offer.
        media->offerPublisher();
    });
}

// `done` is called on the owner's thread with the error, if any. Once the transport is being
// destroyed it is not called at all.
void RoomTransport::switchMicrophone(QString deviceId, DeviceMoved done) {
    post([media = media_, deviceId = std::move(deviceId), done = std::move(done)] {
        std::optional<std::string> error = media->pipeline ? media->moveMicrophone(deviceId) : "the room is closed";
        media->tell([done, error](TransportHandler&) { done(error); });
    });
}

// Works like `switchMicrophone`, on the playback element. It fails in a room that was started
// without a speaker.
void RoomTransport::switchSpeaker(QString deviceId, DeviceMoved done) {
    post([media = media_, deviceId = std::move(deviceId), done = std::move(done)] {
        std::optional<std::string> error = media->pipeline ? media->moveSpeaker(deviceId) : "the room is closed";
        media->tell([done, error](TransportHandler&) { done(error); });
    });
}

// First of two steps: builds the camera and opens its capture without sending. The caller then
// hears either `onCameraReady`, whose id it passes to `sendCamera`, or `onCameraFailed`. An empty
// list of layers does nothing and reports nothing.
void RoomTransport::prepareCamera(VideoSourceFactory source, int width, int height,
                                  std::vector<CameraLayerStream> layers) {
    post([media = media_, source = std::move(source), width, height, layers = std::move(layers)] {
        if (!media->pipeline || layers.empty()) return;
        // An earlier camera goes first, for the same device may be wanted again and must have been
        // released.
        if (media->removeCamera()) media->offerPublisher();
        try {
            media->buildCamera(source, width, height, layers);
        } catch (const std::exception& e) {
            // Clears what the failed build left. Its result is not needed: this camera was not
            // attached, so there is nothing to offer.
            media->removeCamera();
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onCameraFailed(what); });
            return;
        }
        media->tell([ssrc = layers.front().ssrc](TransportHandler& h) { h.onCameraReady(ssrc); });
    });
}

// Second step, naming the camera by the id from `onCameraReady`.
void RoomTransport::sendCamera(uint32_t ssrc) {
    post([media = media_, ssrc] {
        // Ignores a call that comes too late or twice: the camera may have been stopped, replaced
        // by one with another id, or sent already.
        if (!media->pipeline || media->cameraSsrcs.empty() || media->cameraSsrcs.front() != ssrc || media->cameraSent)
            return;
        try {
            media->attachCamera();
        } catch (const std::exception& e) {
            if (media->removeCamera()) media->offerPublisher();
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onCameraFailed(what); });
            return;
        }
        media->offerPublisher();
    });
}

void RoomTransport::stopCamera() {
    post([media = media_] {
        // A camera that was prepared but not sent is removed without an offer, since the room
        // never heard of it.
        if (media->pipeline && media->removeCamera()) media->offerPublisher();
    });
}

// The share's first step, like `prepareCamera`, with one difference: the capture opens when the
// share is sent, so a capture that cannot start is not noticed here.
void RoomTransport::prepareScreenShare(VideoSourceFactory source, ScreenShareStream stream) {
    post([media = media_, source = std::move(source), stream] {
        if (!media->pipeline) return;
        // A running share is ended and its end offered before the new one is built.
        if (media->removeScreenShare()) media->offerPublisher();
        try {
            media->buildScreenShare(source, stream);
        } catch (const std::exception& e) {
            media->removeScreenShare();
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onScreenShareFailed(what); });
            return;
        }
        media->tell([ssrc = stream.ssrc](TransportHandler& h) { h.onScreenShareReady(ssrc); });
    });
}

void RoomTransport::sendScreenShare(uint32_t ssrc) {
    post([media = media_, ssrc] {
        // The same guard as in `sendCamera`, with the single stream id of the share.
        if (!media->pipeline || media->shareElements.empty() || media->shareSsrc != ssrc || media->shareSent) return;
        try {
            media->attachScreenShare();
        } catch (const std::exception& e) {
            media->removeScreenShare();
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onScreenShareFailed(what); });
            return;
        }
        media->offerPublisher();
    });
}

// Changes what is shared without a new media section. It applies to a prepared share as well as to
// a sent one, and without any share it does nothing.
void RoomTransport::moveScreenShare(VideoSourceFactory source, int width, int height) {
    post([media = media_, source = std::move(source), width, height] {
        if (!media->pipeline || media->shareElements.empty()) return;
        try {
            media->moveScreenShareSource(source, width, height);
        } catch (const std::exception& e) {
            // After a failed swap the share cannot go on. Its end is offered if it had been sent.
            if (media->removeScreenShare()) media->offerPublisher();
            const std::string what = e.what();
            media->tell([what](TransportHandler& h) { h.onScreenShareFailed(what); });
        }
    });
}

void RoomTransport::stopScreenShare() {
    post([media = media_] {
        if (media->pipeline && media->removeScreenShare()) media->offerPublisher();
    });
}

// Acts on the published microphone and is not remembered, so it takes effect only once
// `publishMicrophone` has done its work.
void RoomTransport::setMicrophoneSilenced(bool silenced) {
    post([media = media_, silenced] {
        if (media->micVolume) g_object_set(media->micVolume, "mute", silenced ? TRUE : FALSE, nullptr);
    });
}

// Closes the offer round that `offerPublisher` opened, and starts the next one if changes came
// meanwhile.
void RoomTransport::setPublisherAnswer(const std::string& sdp) {
    post([media = media_, sdp] {
        if (!media->publisher) return;
        // The answer's text passes through `withVideoStartBitrate` before it is parsed, so
        // webrtcbin gets the adjusted text and not the room's own.
        GstWebRTCSessionDescription* answer = readSdp(GST_WEBRTC_SDP_TYPE_ANSWER, withVideoStartBitrate(sdp));
        if (!answer) throw std::runtime_error("the room's answer is no session description");
        g_signal_emit_by_name(media->publisher, "set-remote-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
        media->answered();
    });
}

// Applies the room's offer to the receiving connection and creates the answer. `id` is handed back
// with the answer, so the two can be matched.
void RoomTransport::answerSubscriber(const std::string& sdp, uint32_t id,
                                     std::map<std::string, std::string> midIdentities) {
    post([media = media_, sdp, id, mids = std::move(midIdentities)] {
        if (!media->subscriber) return;
        GstWebRTCSessionDescription* offer = readSdp(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        if (!offer) throw std::runtime_error("the room's offer is no session description");
        {
            // Has to happen before the offer is applied, because pads may appear from then on and
            // `receivePad` looks the names up on another thread. Sections known from earlier
            // offers keep their entries.
            std::lock_guard lock(media->receiveMutex);
            for (const auto& [mid, identity] : mids) media->midIdentities[mid] = identity;
        }
        g_signal_emit_by_name(media->subscriber, "set-remote-description", offer, nullptr);
        gst_webrtc_session_description_free(offer);
        struct AnswerContext {
            Media* media;
            uint32_t id;
        };
        // Needs no wait for the description set just before, as webrtcbin works through such
        // requests in order.
        g_signal_emit_by_name(
            media->subscriber, "create-answer", nullptr,
            gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    // Runs on a webrtcbin thread, so setting the local description is posted to
                    // the media thread.
                    auto* c = static_cast<AnswerContext*>(data);
                    GstWebRTCSessionDescription* answer = nullptr;
                    const GstStructure* reply = gst_promise_get_reply(promise);
                    if (reply)
                        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
                    if (!answer) {
                        c->media->tell([](TransportHandler& h) { h.onFailure("the subscriber made no answer"); });
                        return;
                    }
                    // Taken before the posted work, which frees the answer.
                    const std::string text = sdpText(answer);
                    Media* m = c->media;
                    m->onMediaThread([m, answer] {
                        if (m->subscriber)
                            g_signal_emit_by_name(m->subscriber, "set-local-description", answer, nullptr);
                        gst_webrtc_session_description_free(answer);
                    });
                    m->tell([text, id = c->id](TransportHandler& h) { h.onSubscriberAnswer(text, id); });
                },
                new AnswerContext{media.get(), id}, [](gpointer data) { delete static_cast<AnswerContext*>(data); }));
    });
}

void RoomTransport::addRemoteCandidate(livekit::SignalTarget target, const IceCandidate& candidate) {
    post([media = media_, target, candidate] {
        // Any target other than the subscriber is treated as the publisher. Both are null once the
        // room is closed.
        GstElement* webrtc = target == livekit::SUBSCRIBER ? media->subscriber : media->publisher;
        if (webrtc) g_signal_emit_by_name(webrtc, "add-ice-candidate", candidate.mline, candidate.candidate.c_str());
    });
}

// The observer is set on the media thread but called on the microphone's streaming thread, not on
// the owner's.
void RoomTransport::observeOwnFrames(std::function<void(const Bytes&)> observer) {
    post([media = media_, observer = std::move(observer)] { media->ownFrameObserver = observer; });
}

void RoomTransport::setPlaybackVolume(const std::string& identity, double volume) {
    post([media = media_, identity, volume] {
        if (!media->pipeline) return;
        std::lock_guard lock(media->receiveMutex);
        // Stored even if the sender is not heard yet; `receiveAudio` applies it when their sound
        // arrives.
        media->playbackVolumes[identity] = volume;
        // Looked up without inserting, so that asking for a volume does not create a receiver.
        const auto found = media->receivers.find(identity);
        if (found != media->receivers.end() && found->second->gain)
            g_object_set(found->second->gain, "volume", volume, nullptr);
    });
}

// Goes straight to the cryptor without passing the media thread. The index holds for microphone,
// camera and share together.
void RoomTransport::setOwnKeyIndex(int keyIndex) {
    media_->sender->setKeyIndex(keyIndex);
}

// Hands over the samples gathered since the last call and leaves the buffer empty. Swapping costs
// no copy, so the streaming thread waits on the lock only briefly. An unknown sender gives an
// empty result.
std::vector<int16_t> RoomTransport::takeDecodedAudio(const std::string& identity) {
    std::lock_guard lock(media_->receiveMutex);
    auto it = media_->receivers.find(identity);
    if (it == media_->receivers.end()) return {};
    std::vector<int16_t> out;
    out.swap(it->second->decoded);
    return out;
}

// Like `takeDecodedAudio`, with one entry per decoded picture, oldest first.
std::vector<DecodedVideoFrame> RoomTransport::takeDecodedVideo(const std::string& identity) {
    std::lock_guard lock(media_->receiveMutex);
    auto it = media_->receivers.find(identity);
    if (it == media_->receivers.end()) return {};
    std::vector<DecodedVideoFrame> out;
    out.swap(it->second->decodedVideo);
    return out;
}

// Counts a sender's audio and video together, as they share a cryptor. A sender not received yet
// gives 0.
uint64_t RoomTransport::droppedFrames(const std::string& identity) const {
    std::lock_guard lock(media_->receiveMutex);
    auto it = media_->receivers.find(identity);
    return it == media_->receivers.end() ? 0 : it->second->cryptor->droppedFrames();
}

// One count for the microphone, the camera and the screen share, which are sealed by the same
// cryptor.
uint64_t RoomTransport::ownDroppedFrames() const {
    return media_->sender->droppedFrames();
}

}  // namespace kavru::media_room
