/*
 * Plays one room participant for the tests. Protobuf requests go out over a WebSocket, and every
 * reply that parses is stored and then acted on in onMessage(). The join reply builds a GStreamer
 * pipeline with a sending and a receiving WebRTC connection, whose offers, answers and ICE
 * candidates travel over the same socket. A test calls open(), waits for the join, calls
 * publish(), waits for publisherConnected() and then pushes packets. Signalling state is used from
 * the Qt event loop, while received packets come in through a callback and are kept under mu_.
 */
#include "scripted_peer.h"

#include "tests/e2e/media_room_rig.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QEventLoop>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <cstring>

namespace kavru::roomtest {

namespace {

// Has to match the "extmap-1" field in the audio caps of publish(): the number there is the id
// that the offer maps to the audio level extension, and pushPacket() writes this id into the
// packets.
constexpr int kAudioLevelId = 1;

}  // namespace

bool roomSpinUntil(const std::function<bool()>& done, int timeoutMs) {
    return test::spinUntil(done, timeoutMs);
}

std::string roomTestToken(const std::string& secret, const std::string& room, const std::string& identity,
                          bool canPublish, int64_t expiresAt, const std::string& signWith) {
    return test::signedRoomToken(secret, room, identity, canPublish, expiresAt, signWith);
}

// Only wires up the socket. Nothing connects before open(), and the pipeline is not built before a
// join reply arrives.
ScriptedPeer::ScriptedPeer(QString roomUrl, std::string token, bool autoSubscribe)
    : url_(std::move(roomUrl)), token_(std::move(token)), autoSubscribe_(autoSubscribe) {
    mediaroom::rtc::initialise();
    connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& b) { onMessage(b); });
    // Sets the flag on any socket error, including one after a successful join, so socketRefused()
    // alone does not prove that the handshake was turned down.
    connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { refused_ = true; });
}

ScriptedPeer::~ScriptedPeer() {
    socket_.abort();
    if (pipeline_) {
        // An element must be in the NULL state before its last reference goes. The change also
        // stops the streaming threads, whose callbacks use this object, before its members are
        // destroyed. The appsrc elements belong to the bin and go with it.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
}

void ScriptedPeer::makeConnections() {
    // A later join reply, as after a second open(), keeps the connections that already exist.
    if (pipeline_) return;
    pipeline_ = gst_pipeline_new(nullptr);
    publisher_ = mediaroom::rtc::makeWebrtc(GST_BIN(pipeline_), "publisher");
    subscriber_ = mediaroom::rtc::makeWebrtc(GST_BIN(pipeline_), "subscriber");
    mediaroom::rtc::takeIncomingRtp(subscriber_, [this](GstBuffer* buffer) {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
        ReceivedPacket p;
        // Taken before the lock, so that waiting for a reader of received_ does not shift the
        // measured arrival time.
        p.arrivalUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        p.ssrc = gst_rtp_buffer_get_ssrc(&rtp);
        p.payloadType = gst_rtp_buffer_get_payload_type(&rtp);
        p.seq = gst_rtp_buffer_get_seq(&rtp);
        p.timestamp = gst_rtp_buffer_get_timestamp(&rtp);
        // Copies the payload, because the pointer is only valid while the buffer is mapped.
        p.payload.assign(static_cast<const char*>(gst_rtp_buffer_get_payload(&rtp)),
                         gst_rtp_buffer_get_payload_len(&rtp));
        gst_rtp_buffer_unmap(&rtp);
        std::lock_guard lock(mu_);
        received_.push_back(std::move(p));
    });
    // Packets that come in on the sending connection are dropped, so received_ holds the
    // subscriber's packets alone.
    mediaroom::rtc::takeIncomingRtp(publisher_, [](GstBuffer*) {});
    // Like a client, the subscriber connection asks for lost packets again
    // (it answers with the NACK feedback and the retransmission format).
    g_signal_connect(subscriber_, "on-new-transceiver", G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* t) {
                         g_object_set(t, "do-nack", TRUE, nullptr);
                     }),
                     nullptr);
    for (auto [element, target] :
         {std::pair{publisher_, int(livekit::PUBLISHER)}, std::pair{subscriber_, int(livekit::SUBSCRIBER)}}) {
        struct Ctx {
            ScriptedPeer* peer;
            int target;
        };
        // webrtcbin raises this signal on its own thread, but the socket must be used from the
        // thread it lives in, so the send is queued to the peer. The candidate string is copied
        // first because it only lasts for the emission. Each connection has its own Ctx, which the
        // closure's destroy function deletes when the handler goes away.
        g_signal_connect_data(
            element, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                auto* c = static_cast<Ctx*>(data);
                const std::string text = candidate;
                QMetaObject::invokeMethod(
                    c->peer,
                    [peer = c->peer, target = c->target, mline, text] {
                        livekit::SignalRequest r;
                        r.mutable_trickle()->set_candidateinit(mediaroom::rtc::candidateJson(mline, text));
                        r.mutable_trickle()->set_target(static_cast<livekit::SignalTarget>(target));
                        peer->send(r);
                    },
                    Qt::QueuedConnection);
            }),
            new Ctx{this, target}, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); },
            static_cast<GConnectFlags>(0));
    }
    // Comes last, so that the handlers above are in place before the elements start to work.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void ScriptedPeer::open(bool resume) {
    QUrl url(url_ + "/rtc");
    QUrlQuery query;
    query.addQueryItem("access_token", QString::fromStdString(token_));
    query.addQueryItem("auto_subscribe", autoSubscribe_ ? "1" : "0");
    query.addQueryItem("protocol", "16");
    // Resuming needs a session id, taken from this peer's own earlier join or from adoptSession().
    // With neither, sid() is empty.
    if (resume) {
        query.addQueryItem("reconnect", "1");
        query.addQueryItem("sid", QString::fromStdString(sid()));
    }
    url.setQuery(query);
    // Cleared for each attempt, so that socketRefused() speaks of the latest open() and not of an
    // earlier one.
    refused_ = false;
    socket_.open(url);
}

void ScriptedPeer::send(const livekit::SignalRequest& request) {
    std::string bytes;
    request.SerializeToString(&bytes);
    socket_.sendBinaryMessage(QByteArray::fromStdString(bytes));
}

// Sends the request and leaves the socket open, so a test can still watch what the room does in
// response.
void ScriptedPeer::leave() {
    livekit::SignalRequest r;
    r.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    send(r);
}

void ScriptedPeer::onMessage(const QByteArray& bytes) {
    livekit::SignalResponse r;
    if (!r.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return;
    // Stored before it is acted on, and also for the kinds that the switch ignores. This is how
    // sawLeave() finds leave messages, which have no case of their own.
    messages_.push_back(r);
    switch (r.message_case()) {
    case livekit::SignalResponse::kJoin:
        join_ = r.join();
        makeConnections();
        break;
    case livekit::SignalResponse::kTrackPublished:
        // Keyed by the client's own track id, such as "mic" or "cam"; publish() waits for these
        // two keys to appear.
        published_[r.track_published().cid()] = r.track_published().track().sid();
        break;
    case livekit::SignalResponse::kAnswer: {
        GstWebRTCSessionDescription* answer =
            mediaroom::rtc::parseDescription(GST_WEBRTC_SDP_TYPE_ANSWER, r.answer().sdp());
        if (answer) {
            // The null promise means that no result is reported back. The emission does not take
            // ownership of the description, so it is freed here.
            g_signal_emit_by_name(publisher_, "set-remote-description", answer, nullptr);
            gst_webrtc_session_description_free(answer);
        }
        break;
    }
    case livekit::SignalResponse::kOffer:
        handleOffer(r.offer());
        break;
    case livekit::SignalResponse::kTrickle: {
        auto c = mediaroom::rtc::parseCandidateJson(r.trickle().candidateinit());
        // WebRTC marks the end of the candidates with an empty one, which carries nothing to add.
        if (!c || c->candidate.empty()) break;
        // Any target other than SUBSCRIBER goes to the publisher. Both pointers are null until the
        // join has built the pipeline, hence the check before the emit.
        GstElement* target = r.trickle().target() == livekit::SUBSCRIBER ? subscriber_ : publisher_;
        if (target) g_signal_emit_by_name(target, "add-ice-candidate", c->mline, c->candidate.c_str());
        break;
    }
    default:
        break;
    }
}

// Answers an offer for the receiving connection. The remote description is set first because an
// answer can only be created against it; the answer then becomes the local description and goes to
// the room.
void ScriptedPeer::handleOffer(const livekit::SessionDescription& sd) {
    GstWebRTCSessionDescription* offer = mediaroom::rtc::parseDescription(GST_WEBRTC_SDP_TYPE_OFFER, sd.sdp());
    if (!offer) return;
    g_signal_emit_by_name(subscriber_, "set-remote-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    // Copied because the promise may be answered after the message that sd belongs to has gone.
    const uint32_t id = sd.id();
    g_signal_emit_by_name(
        subscriber_, "create-answer", nullptr, mediaroom::rtc::promiseOn(this, [this, id](const GstStructure* reply) {
            GstWebRTCSessionDescription* answer = nullptr;
            // gst_structure_get hands out a copy of the boxed description, so each path that gets
            // one has to free it.
            if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
            if (!answer) return;
            g_signal_emit_by_name(subscriber_, "set-local-description", answer, nullptr);
            livekit::SignalRequest r;
            r.mutable_answer()->set_type("answer");
            r.mutable_answer()->set_sdp(mediaroom::rtc::descriptionText(answer));
            // Repeats the offer's id, so that the answer can be matched to the offer it belongs
            // to.
            r.mutable_answer()->set_id(id);
            send(r);
            gst_webrtc_session_description_free(answer);
        }));
}

// Announces a track without any media behind it: no appsrc is made and no offer is sent. The cid
// doubles as the name, and every type but AUDIO is announced as a camera.
void ScriptedPeer::addTrackOnly(const std::string& cid, livekit::TrackType type) {
    livekit::SignalRequest r;
    auto* add = r.mutable_add_track();
    add->set_cid(cid);
    add->set_name(cid);
    add->set_type(type);
    add->set_source(type == livekit::AUDIO ? livekit::MICROPHONE : livekit::CAMERA);
    add->set_encryption(livekit::Encryption::GCM);
    send(r);
}

// Call it after the join, since it adds to the pipeline built there. It announces both tracks,
// waits for the room to name them, attaches one appsrc for each and then sends the first offer.
void ScriptedPeer::publish(uint32_t audioSsrc, uint32_t videoSsrc, std::vector<Layer> layers) {
    audioSsrc_ = audioSsrc;
    livekit::SignalRequest mic;
    auto* a = mic.mutable_add_track();
    a->set_cid("mic");
    a->set_name("microphone");
    a->set_type(livekit::AUDIO);
    a->set_source(livekit::MICROPHONE);
    a->set_encryption(livekit::Encryption::GCM);
    send(mic);
    livekit::SignalRequest cam;
    auto* v = cam.mutable_add_track();
    v->set_cid("cam");
    v->set_name("camera");
    v->set_type(livekit::VIDEO);
    v->set_source(livekit::CAMERA);
    v->set_width(1280);
    v->set_height(720);
    v->set_encryption(livekit::Encryption::GCM);
    for (const Layer& l : layers) {
        auto* layer = v->add_layers();
        layer->set_quality(l.quality);
        layer->set_width(l.width);
        // Derives a 16:9 height in whole numbers: a width of 640 gives 640 * 9 / 16 = 360.
        layer->set_height(l.width * 9 / 16);
        layer->set_ssrc(l.ssrc);
    }
    send(cam);
    // Spins the event loop instead of blocking, because the replies that fill published_ are
    // delivered by that same loop.
    roomSpinUntil([&] { return published_.count("mic") && published_.count("cam"); });

    // These caps serve both as the appsrc format and as the codec preference of the transceiver,
    // so the offer and the pushed packets agree on the payload type. Opus is always written in SDP
    // with a 48000 clock and two channels, whatever the audio really holds.
    GstCaps* audioCaps = gst_caps_new_simple(
        "application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING, "OPUS", "payload",
        G_TYPE_INT, audioPt_, "clock-rate", G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2", "ssrc",
        G_TYPE_UINT, audioSsrc, "extmap-1", G_TYPE_STRING, "urn:ietf:params:rtp-hdrext:ssrc-audio-level", nullptr);
    GstCaps* videoCaps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                             G_TYPE_STRING, "VP8", "payload", G_TYPE_INT, videoPt_, "clock-rate",
                                             G_TYPE_INT, 90000, "ssrc", G_TYPE_UINT, videoSsrc, nullptr);
    // Audio has to stay first: unpublish() finds the transceivers by this order, 0 for the
    // microphone and 1 for the camera.
    for (auto [src, caps] : {std::pair{&audioSrc_, audioCaps}, std::pair{&videoSrc_, videoCaps}}) {
        *src = gst_element_factory_make("appsrc", nullptr);
        // do-timestamp stamps each buffer with the running time at which it is pushed, since
        // pushPacket() sets no buffer time itself.
        g_object_set(*src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps, nullptr);
        gst_bin_add(GST_BIN(pipeline_), *src);
        // Requesting a sink pad is what makes webrtcbin create the transceiver that is set up
        // next.
        GstPad* sink = gst_element_request_pad_simple(publisher_, "sink_%u");
        GstWebRTCRTPTransceiver* t = nullptr;
        g_object_get(sink, "transceiver", &t, nullptr);
        if (t) {
            mediaroom::rtc::setDirection(t, GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY);
            g_object_set(t, "codec-preferences", caps, nullptr);
            gst_object_unref(t);
        }
        GstPad* srcPad = gst_element_get_static_pad(*src, "src");
        gst_pad_link(srcPad, sink);
        gst_object_unref(srcPad);
        gst_object_unref(sink);
        // The pipeline is already playing, and an element added late does not follow its state
        // without this call.
        gst_element_sync_state_with_parent(*src);
        gst_caps_unref(caps);
    }
    // What the camera's encoder would see: a key frame asked for upstream.
    GstPad* cameraPad = gst_element_get_static_pad(videoSrc_, "src");
    gst_pad_add_probe(
        cameraPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            const GstStructure* s = gst_event_get_structure(GST_PAD_PROBE_INFO_EVENT(info));
            // data points to keyFrameRequests_, which is atomic because the probe runs on a
            // GStreamer thread while the test reads the count. Other upstream events are passed on
            // uncounted.
            if (s && gst_structure_has_name(s, "GstForceKeyUnit")) ++*static_cast<std::atomic<int>*>(data);
            return GST_PAD_PROBE_OK;
        },
        &keyFrameRequests_, nullptr);
    gst_object_unref(cameraPad);
    offerPublisher();
}

// Leaves the appsrc and its pad link in place and changes the direction only; the room learns of
// it from the new offer. Without a transceiver at that index, no offer is sent.
void ScriptedPeer::unpublish(bool camera) {
    // publish() asks for the microphone's transceiver first, then the camera's.
    GstWebRTCRTPTransceiver* t = nullptr;
    g_signal_emit_by_name(publisher_, "get-transceiver", camera ? 1 : 0, &t);
    if (!t) return;
    mediaroom::rtc::setDirection(t, GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE);
    gst_object_unref(t);
    offerPublisher();
}

// Serves the first negotiation and every later one. The room's answer is not awaited here; it
// arrives in onMessage().
void ScriptedPeer::offerPublisher() {
    g_signal_emit_by_name(
        publisher_, "create-offer", nullptr, mediaroom::rtc::promiseOn(this, [this](const GstStructure* reply) {
            GstWebRTCSessionDescription* offer = nullptr;
            if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
            if (!offer) return;
            g_signal_emit_by_name(publisher_, "set-local-description", offer, nullptr);
            livekit::SignalRequest r;
            r.mutable_offer()->set_type("offer");
            r.mutable_offer()->set_sdp(mediaroom::rtc::descriptionText(offer));
            // The first offer gets id 1. A failed create-offer returned above, so it uses up no
            // id.
            r.mutable_offer()->set_id(++offerId_);
            send(r);
            gst_webrtc_session_description_free(offer);
        }));
}

bool ScriptedPeer::publisherConnected() const {
    if (!publisher_) return false;
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(publisher_, "connection-state", &state, nullptr);
    return state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
}

// Builds one RTP packet around the payload and pushes it. seq is the caller's counter for that
// stream, and it goes up by one with each packet.
void ScriptedPeer::pushPacket(GstElement* appsrc, const std::string& payload, int pt, uint32_t ssrc, uint32_t clock,
                              int levelDbov, uint16_t& seq) {
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(static_cast<guint>(payload.size()), 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(pt));
    gst_rtp_buffer_set_ssrc(&rtp, ssrc);
    gst_rtp_buffer_set_seq(&rtp, seq);
    // Spaces packets 20 ms apart in media time, however fast the test sends them. At 48000 each
    // step is 960, so seq 3 gives 2880; at 90000 each step is 1800, so seq 3 gives 5400.
    gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(seq) * clock / 50);
    gst_rtp_buffer_set_marker(&rtp, TRUE);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), payload.data(), payload.size());
    // A negative level leaves the extension out, which is how sendVideo() uses this method.
    if (levelDbov >= 0) {
        // The top bit marks voice activity and the lower seven hold the level as a positive number
        // of dB below full scale. A level of 30 (0x1e) becomes 0x9e; 0 is the loudest and 127 is
        // silence.
        const guint8 level = static_cast<guint8>(0x80 | (levelDbov & 0x7f));
        gst_rtp_buffer_add_extension_onebyte_header(&rtp, kAudioLevelId, &level, 1);
    }
    gst_rtp_buffer_unmap(&rtp);
    ++seq;
    // Takes ownership of the buffer, so it must be neither unreferenced nor used afterwards.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

void ScriptedPeer::sendAudio(const std::string& payload, int levelDbov) {
    if (audioSrc_) pushPacket(audioSrc_, payload, audioPt_, audioSsrc_, 48000, levelDbov, audioSeq_);
}

void ScriptedPeer::sendVideo(const std::string& payload, uint32_t ssrc) {
    // Each SSRC counts its own sequence numbers, starting at 0 on first use, so camera layers
    // sharing this one appsrc do not leave gaps in each other's streams.
    if (videoSrc_) pushPacket(videoSrc_, payload, videoPt_, ssrc, 90000, -1, videoSeq_[ssrc]);
}

std::string ScriptedPeer::sendVp8(const std::string& body, uint32_t ssrc, bool keyFrame) {
    // Start of partition 0, no extensions; the frame tag's lowest bit is 0 on a key frame.
    std::string payload;
    payload += static_cast<char>(0x10);
    payload += static_cast<char>(keyFrame ? 0x00 : 0x01);
    payload += body;
    // With body "abc" and a key frame the payload is the bytes 10 00 61 62 63. The same bytes are
    // returned, so a test can look for them with receivedPayload() on another peer.
    sendVideo(payload, ssrc);
    return payload;
}

void ScriptedPeer::requestKeyFrame(uint32_t ssrc) {
    if (subscriber_) mediaroom::rtc::requestKeyFrame(subscriber_, ssrc);
}

void ScriptedPeer::requestRetransmission(uint32_t ssrc, uint16_t seq) {
    if (subscriber_) mediaroom::rtc::requestRetransmission(subscriber_, ssrc, seq);
}

// Reason and action must match in one and the same leave message; two messages that match one each
// do not count.
bool ScriptedPeer::sawLeave(livekit::DisconnectReason reason, livekit::LeaveRequest_Action action) const {
    for (const auto& m : messages_)
        if (m.has_leave() && m.leave().reason() == reason && m.leave().action() == action) return true;
    return false;
}

std::vector<ReceivedPacket> ScriptedPeer::takeReceived() {
    std::lock_guard lock(mu_);
    std::vector<ReceivedPacket> out;
    // Swapping under the lock empties the list without copying it, so a packet that arrives
    // meanwhile waits for the next call instead of being lost.
    out.swap(received_);
    return out;
}

std::vector<ReceivedPacket> ScriptedPeer::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

// Compares whole payloads, and only against packets that takeReceived() has not yet removed.
bool ScriptedPeer::receivedPayload(const std::string& payload) const {
    std::lock_guard lock(mu_);
    for (const auto& p : received_)
        if (p.payload == payload) return true;
    return false;
}

}  // namespace kavru::roomtest
