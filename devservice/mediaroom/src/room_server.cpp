/*
 * Runs media rooms for clients that speak LiveKit signalling: it checks tokens, negotiates a
 * publishing and a subscribing connection per participant, and copies RTP packets between them
 * without decoding. Signalling changes participants, tracks and downlinks on the server's thread.
 * rebuildRoutes turns that state into the table that forwardPacket reads on GStreamer's streaming
 * threads, and Room::mu guards this table. A track is announced by an add-track request, becomes
 * ready with the publisher's offer, is then subscribed to, and carries packets to a subscriber
 * once that subscriber has answered.
 */
#include "room_server.h"

#include "media_protocol/room_signal.pb.h"
#include "payload_types.h"
#include "room_token.h"
#include "rtc.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kavru::mediaroom {

namespace {

using Json = nlohmann::json;

// Set on the socket in accept, so a larger message ends the connection before onMessage sees it.
// The SDP limit below is lower and is checked after parsing.
constexpr qint64 kMaxSignalBytes = 256 * 1024;
constexpr size_t kMaxSdpChars = 128 * 1024;
constexpr size_t kMaxTracksPerParticipant = 16;
// Also sizes the arrays on the stack of forwardPacket, so raising it makes the stack frame of the
// streaming threads larger.
constexpr size_t kMaxParticipantsPerRoom = 100;
constexpr size_t kMaxRooms = 1000;
constexpr size_t kMaxAttributes = 32;
constexpr size_t kMaxAttributeChars = 1024;
// When the tap is full it keeps the oldest payloads and ignores later ones until it is switched
// again.
constexpr size_t kMaxTapPayloads = 4096;
constexpr int kPingIntervalSeconds = 5;
constexpr int kPingTimeoutSeconds = 15;
constexpr int kSpeakerTickMs = 200;
// How long a loud packet keeps its sender marked as speaking. With a tick every 200 ms, a last
// loud packet at 0 still counts at the ticks at 200 and 400 and is over at 600, so short pauses
// between words do not make the mark flicker.
constexpr int64_t kSpeakingWindowMs = 500;
// A packet at or louder than this many dB below full scale counts as speech.
constexpr int kSpeechLevelDbov = 50;

// Calendar time, for token checks, times told to clients and the speech window. It can jump when
// the clock is set, so durations inside the forwarding step use steadyUs instead.
int64_t wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Monotonic time with no fixed origin: good for differences and for deadlines such as
// stallUntilUs, but not to be mixed with wallMs.
int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends eight characters, one per random byte. As 256 is 7 * 36 + 4, the first four digits come
// up slightly more often than the rest, which does not matter for an identifier.
std::string randomId(const char* prefix) {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out = prefix;
    for (unsigned char b : bytes) out += digits[b % 36];
    return out;
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The buffer has room for the terminating zero that sodium writes, and that must not stay in
    // the string: three bytes need 5 places and give 4 characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// What one media section of a publisher's offer says about its stream.
struct OfferedMedia {
    std::string mid;
    bool video = false;
    // Stays -1 when the section lists no format; answerPublisher then leaves the section unbound.
    int payloadType = -1;
    std::string encodingName;
    int clockRate = 0;
    std::string encodingParams;
    std::string msidTrack;
    std::vector<uint32_t> ssrcs;
    // The number under which the offer announces the audio level header extension; 0 means it was
    // not offered, and forwardPacket then measures no loudness.
    int audioLevelId = 0;
    bool sends = true;  // false once the publisher stopped sending on it (inactive or receive only)
};

// Reduces an offer to one entry per audio or video section, in the order of the offer. Other
// sections, such as a data channel, are left out. The description stays the caller's, and the
// results are copies that outlive it.
std::vector<OfferedMedia> readOffer(const GstSDPMessage* sdp) {
    std::vector<OfferedMedia> out;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        const std::string kind = gst_sdp_media_get_media(media) ? gst_sdp_media_get_media(media) : "";
        if (kind != "audio" && kind != "video") continue;
        OfferedMedia m;
        m.video = kind == "video";
        if (const char* mid = gst_sdp_media_get_attribute_val(media, "mid")) m.mid = mid;
        // The first format of a section is the one the offerer prefers, and it is taken as the
        // codec of the stream. Further formats, such as retransmission, are passed over when their
        // rtpmap lines come up below.
        if (gst_sdp_media_formats_len(media) > 0) m.payloadType = std::atoi(gst_sdp_media_get_format(media, 0));
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            const std::string key = attr->key ? attr->key : "";
            const std::string value = attr->value ? attr->value : "";
            if (key == "inactive" || key == "recvonly") {
                m.sends = false;
            } else if (key == "rtpmap") {
                const int pt = std::atoi(value.c_str());
                if (pt != m.payloadType) continue;
                const size_t space = value.find(' ');
                if (space == std::string::npos) continue;
                // For the value "111 opus/48000/2" the rest is "opus/48000/2", which gives the
                // name opus, the clock rate 48000 and the parameters "2". "96 VP8/90000" has no
                // second slash, so its parameters stay empty.
                std::string rest = value.substr(space + 1);
                const size_t s1 = rest.find('/');
                m.encodingName = rest.substr(0, s1);
                if (s1 != std::string::npos) {
                    std::string after = rest.substr(s1 + 1);
                    const size_t s2 = after.find('/');
                    m.clockRate = std::atoi(after.substr(0, s2).c_str());
                    if (s2 != std::string::npos) m.encodingParams = after.substr(s2 + 1);
                }
            } else if (key == "msid") {
                const size_t space = value.find(' ');
                // The value is "stream track". The second word is what answerPublisher compares
                // with the cid of an add-track request.
                if (space != std::string::npos) m.msidTrack = value.substr(space + 1);
            } else if (key == "ssrc") {
                const uint32_t ssrc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
                // An SSRC usually has several attribute lines (cname, msid), so it is recorded
                // once. The order of first appearance is kept, because answerPublisher picks the
                // last one.
                if (std::find(m.ssrcs.begin(), m.ssrcs.end(), ssrc) == m.ssrcs.end()) m.ssrcs.push_back(ssrc);
            } else if (key == "extmap") {
                if (value.find("urn:ietf:params:rtp-hdrext:ssrc-audio-level") != std::string::npos)
                    m.audioLevelId = std::atoi(value.c_str());
            }
        }
        // GStreamer caps write encoding names in capitals ("OPUS", "VP8"), while an offer may use
        // lower case.
        std::transform(m.encodingName.begin(), m.encodingName.end(), m.encodingName.begin(), ::toupper);
        out.push_back(std::move(m));
    }
    return out;
}

// The track each media section of an offer to a subscriber carries, by its
// mid: the section's stream id is "<participant sid>|<track sid>".
std::map<std::string, std::string> offeredTrackMids(const std::string& sdpText) {
    std::map<std::string, std::string> out;
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(sdpText.c_str(), &sdp) != GST_SDP_OK) return out;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
        std::string stream;
        // Stops at the first attribute that yields a stream id. A section without a mid is not
        // searched at all, as there would be no key to store its track under.
        for (guint a = 0; mid && stream.empty() && a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            const std::string key = attr->key ? attr->key : "";
            std::string value = attr->value ? attr->value : "";
            if (key == "ssrc") {
                // The id can stand in an ssrc line as well: "1234 msid:PA_a|TR_b x" is cut after
                // the 6 characters of " msid:", then at the space, leaving "PA_a|TR_b" and in the
                // end "TR_b". An ssrc line without msid, such as a cname, gives an empty id and
                // the search goes on.
                const size_t at = value.find(" msid:");
                value = at == std::string::npos ? std::string() : value.substr(at + 6);
            } else if (key != "msid") {
                continue;
            }
            stream = value.substr(0, value.find(' '));
        }
        const size_t bar = stream.find('|');
        if (bar == std::string::npos || bar + 1 >= stream.size()) continue;
        out[mid] = stream.substr(bar + 1);
    }
    gst_sdp_message_free(sdp);
    return out;
}

}  // namespace

struct Track {
    livekit::TrackInfo info;
    // The client's own name for the track, from its add-track request. It links the track to a
    // media section of a later offer, which arrives as a separate message.
    std::string cid;
    bool ready = false;  // its media section is known; others may subscribe
    // Owned by the track and set when an offer binds it. Subscribers work on copies, since payload
    // type and SSRC can differ on their connections.
    GstCaps* caps = nullptr;
    int payloadType = -1;
    int audioLevelId = 0;
    std::vector<uint32_t> ssrcs;  // known streams, one per layer for simulcast
    ~Track() {
        if (caps) gst_caps_unref(caps);
    }
};

// What one subscriber receives of a simulcast track: one layer at a time,
// sent as one stream (the SSRC the subscriber's description names) whose
// sequence numbers and timestamps run on across layer switches. A switch
// waits for a key frame of the new layer. Guarded by Room::mu.
struct LayerForwarder {
    uint32_t ssrc = 0;
    bool vp8 = false;  // key frames can be told apart; other codecs switch at once
    int clockRate = 90000;
    // The layer wanted now. rebuildRoutes sets it from the downlink's chosen quality, and current
    // follows in placeLayerPacket when a suitable packet of that layer arrives.
    int target = livekit::HIGH;
    int current = -1;  // the layer being forwarded; -1 before the first key frame
    bool sent = false;
    // The offsets are added to the incoming numbers and wrap at 16 and 32 bits. They stay 0 for
    // the first layer, which keeps its own numbers.
    uint16_t seqOffset = 0;
    uint32_t tsOffset = 0;
    // The newest packet sent, by sequence number, with its timestamp and the time it passed. A
    // switch continues from these three values.
    uint16_t lastSeq = 0;
    uint32_t lastTs = 0;
    int64_t lastUs = 0;
};

// One forwarded copy of a publisher's track.
struct Downlink {
    std::string publisherSid;
    std::string trackSid;
    // Forwarded packets are chained into this element's sink pad on the
    // publisher's streaming thread; it feeds the subscriber connection.
    GstElement* entry = nullptr;
    // entry, entrySink and webrtcPad each hold a reference that ~Participant releases. A Downlink
    // is copied into the map as plain pointers, so it must not release them itself.
    GstPad* entrySink = nullptr;
    GstPad* webrtcPad = nullptr;
    bool negotiated = false;  // in a description the subscriber answered
    bool disabled = false;
    // Set when the subscriber unsubscribes, the track is unpublished or its publisher leaves. The
    // entry stays in the map, because its media section stays negotiated and its payload type
    // stays taken.
    bool ended = false;
    int wantedWidth = 0;
    // What the subscriber asked for. chosenQuality is what it gets from the layers the publisher
    // has, and is the value used for forwarding, key frame requests and quality updates.
    int wantedQuality = livekit::HIGH;
    int chosenQuality = livekit::HIGH;
    std::shared_ptr<LayerForwarder> layers;  // for a simulcast track
    // The payload type on the subscriber connection and the codec it means.
    int payloadType = -1;
    std::string codec;
};

// Callbacks from sockets, timers and GStreamer hold a weak pointer and look the participant up
// when they run, since it can leave while they are still queued. The gone flag covers the time in
// which it has left the room but is still referenced somewhere.
struct Participant : std::enable_shared_from_this<Participant> {
    RoomServer* server = nullptr;
    Room* room = nullptr;
    std::string sid;
    RoomGrant grant;
    // Null while the client is disconnected and may still resume; its pipeline and tracks live on
    // during that time.
    QWebSocket* socket = nullptr;
    bool autoSubscribe = true;
    bool gone = false;
    int64_t joinedAtMs = 0;
    // Raised with changes to tracks, mute state and attributes and on leaving, so that a client
    // can tell a newer description of the participant from an older one.
    uint32_t version = 1;
    GstElement* pipeline = nullptr;
    GstElement* publisher = nullptr;
    GstElement* subscriber = nullptr;
    std::map<std::string, std::unique_ptr<Track>> tracks;  // by sid
    // Keeps the order of publication, which the map, sorted by random sids, does not. Both must
    // change together: some loops look up a sid from here in tracks and use the result without a
    // check.
    std::vector<std::string> trackOrder;
    std::map<std::string, std::string> attributes;
    std::map<std::string, Downlink> downlinks;  // by track sid
    // True from the request for an offer until the client's answer is applied. A change in between
    // sets offerAgain, so several changes lead to a single further offer.
    bool offerInFlight = false;
    bool offerAgain = false;
    uint32_t offerId = 0;
    QTimer departure;
    bool speaking = false;
    float level = 0;

    // Setting the state to NULL stops the streaming threads, so it has to come before the pads and
    // the pipeline are released.
    ~Participant() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            for (auto& [sid, d] : downlinks) {
                if (d.entry) gst_object_unref(d.entry);
                if (d.entrySink) gst_object_unref(d.entrySink);
                if (d.webrtcPad) gst_object_unref(d.webrtcPad);
            }
            gst_object_unref(pipeline);
        }
    }

    livekit::ParticipantInfo info() const {
        livekit::ParticipantInfo out;
        out.set_sid(sid);
        out.set_identity(grant.identity);
        out.set_state(gone ? livekit::ParticipantInfo::DISCONNECTED : livekit::ParticipantInfo::ACTIVE);
        out.set_joined_at(joinedAtMs / 1000);
        out.set_joined_at_ms(joinedAtMs);
        out.set_version(version);
        out.set_is_publisher(!tracks.empty());
        auto* permission = out.mutable_permission();
        permission->set_can_publish(grant.canPublish);
        permission->set_can_subscribe(grant.canSubscribe);
        permission->set_can_publish_data(grant.canPublish);
        permission->set_can_update_metadata(true);
        for (const std::string& t : trackOrder) {
            auto it = tracks.find(t);
            // An announced track stays hidden from the others until an offer has bound it, because
            // until then nobody could subscribe to it.
            if (it != tracks.end() && it->second->ready) *out.add_tracks() = it->second->info;
        }
        for (const auto& [k, v] : attributes) (*out.mutable_attributes())[k] = v;
        return out;
    }

    void send(const livekit::SignalResponse& response) {
        // Without a socket the message is dropped and not queued: a participant waiting to resume
        // misses what is sent meanwhile.
        if (!socket) return;
        std::string bytes;
        response.SerializeToString(&bytes);
        socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
    }
};

// The forwarding table of a room, read on streaming threads.
struct Route {
    std::string publisherSid;
    std::string trackSid;
    int quality = -1;  // the layer of a simulcast stream; -1 for a single stream
    int audioLevelId = 0;
    struct Sink {
        // Borrowed from Downlink::entrySink. forwardPacket takes its own reference under the lock,
        // so a sink has to be gone from the routes before the downlink's reference is released.
        GstPad* pad;
        std::shared_ptr<LayerForwarder> layers;
        int payloadType;  // on the subscriber connection
    };
    std::vector<Sink> sinks;
};

struct Room {
    std::string name;
    std::string sid;
    int64_t createdMs = 0;
    // Used on the server's thread without the lock. Streaming threads must keep away from it and
    // work from the routes.
    std::map<std::string, std::shared_ptr<Participant>> participants;  // by sid

    std::mutex mu;  // guards everything below
    std::map<uint32_t, Route> routes;
    // Streams not bound to an SSRC yet, by publisher and payload type.
    std::map<std::string, std::map<int, Route>> unbound;
    // Packets that arrive before this time, on the clock of steadyUs, are dropped.
    int64_t stallUntilUs = 0;
    bool tapOn = false;
    std::deque<std::string> tap;
    std::map<std::string, int64_t> loudUntilMs;  // publisher sid -> last speech + window
    std::map<std::string, float> loudness;
    std::vector<int64_t> hopUs;  // time spent inside the forwarding step, for the benchmark

    std::shared_ptr<Participant> byIdentity(const std::string& identity) {
        for (auto& [sid, p] : participants)
            if (p->grant.identity == identity) return p;
        return nullptr;
    }
};

namespace {

// Whether a VP8 packet starts a key frame: the start of partition 0 and a
// frame tag with the inverse key frame bit clear. Both stay readable when
// the frame itself is encrypted.
bool startsVp8KeyFrame(const uint8_t* payload, size_t size) {
    if (size < 1) return false;
    const uint8_t first = payload[0];
    // The start bit must be set and the partition number zero: a first byte 0x10 passes, while
    // 0x00 (a continuation) and 0x11 (partition 1) do not.
    const bool start = (first & 0x10) != 0 && (first & 0x07) == 0;
    if (!start) return false;
    size_t at = 1;
    // Skips the optional descriptor fields to reach the frame tag. With the bytes 0x90 0x80 0x81
    // 0x23, the picture id has its high bit set and takes two bytes, so the tag is at index 4;
    // with 0x05 as third byte the id takes one and the tag is at index 3. The size checks matter
    // because a packet can end anywhere.
    if (first & 0x80) {
        if (size < 2) return false;
        const uint8_t ext = payload[1];
        at = 2;
        if (ext & 0x80) {
            if (at >= size) return false;
            at += (payload[at] & 0x80) ? 2 : 1;
        }
        if (ext & 0x40) ++at;
        // Two flags share one byte, so it is skipped once even when both are set.
        if (ext & 0x30) ++at;
    }
    return at < size && (payload[at] & 0x01) == 0;
}

// A forwarded copy whose header is rewritten for its subscriber.
struct LayerOut {
    // forwardPacket takes a reference before storing the entry and gives it back after the packet
    // was chained.
    GstPad* pad;
    uint32_t ssrc;
    uint16_t seq;
    uint32_t ts;
    int pt;
};

// Decides whether a packet of `quality` goes to this subscriber and with
// which header; false when it is dropped.
bool placeLayerPacket(LayerForwarder& f, int quality, uint16_t seq, uint32_t ts, bool keyFrame, int64_t nowUs,
                      LayerOut& out) {
    // Packets of the current layer keep flowing while a switch is pending, so the subscriber sees
    // the old layer until a key frame of the target arrives. Other layers are dropped.
    if (quality != f.current) {
        if (quality != f.target || (f.vp8 && !keyFrame)) return false;
        if (f.sent) {
            // The new layer continues where the old one stopped.
            const int64_t elapsed = std::max<int64_t>(0, nowUs - f.lastUs);
            // The timestamp moves on by the time passed since the last packet, and by at least 1
            // so that it does not repeat: 40 ms at 90000 Hz make 3600. For the sequence number, a
            // last value of 500 and a new layer at 9000 give the offset 57037, and 9000 + 57037
            // wraps to 501.
            const uint32_t advance = std::max<uint32_t>(1, static_cast<uint32_t>(elapsed * f.clockRate / 1'000'000));
            f.seqOffset = static_cast<uint16_t>(f.lastSeq + 1 - seq);
            f.tsOffset = f.lastTs + advance - ts;
        }
        f.current = quality;
    }
    out.ssrc = f.ssrc;
    out.seq = static_cast<uint16_t>(seq + f.seqOffset);
    out.ts = ts + f.tsOffset;
    // The signed 16-bit difference handles wrapping: after 65535, the number 2 is 3 ahead and
    // counts as newer. A late packet is still forwarded but does not move the last values back, or
    // the next switch would reuse numbers.
    if (!f.sent || static_cast<int16_t>(out.seq - f.lastSeq) > 0) {
        f.lastSeq = out.seq;
        f.lastTs = out.ts;
        f.lastUs = nowUs;
    }
    f.sent = true;
    return true;
}

// Called on the publisher's streaming thread. It finds the route of the packet, updates loudness
// and tap and collects the targets under the lock, then sends the copies with the lock released.
// The incoming buffer is read and not changed.
void forwardPacket(Room* room, const std::string& publisherSid, GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
    const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const int pt = gst_rtp_buffer_get_payload_type(&rtp);
    const uint16_t seq = gst_rtp_buffer_get_seq(&rtp);
    const uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
    const bool keyFrame = startsVp8KeyFrame(static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                                            gst_rtp_buffer_get_payload_len(&rtp));
    // The same instant serves the stall check, the time step of a layer switch and the duration
    // recorded at the end, which therefore includes the wait for the lock.
    const int64_t started = steadyUs();
    std::unique_lock lock(room->mu);
    auto it = room->routes.find(ssrc);
    if (it == room->routes.end()) {
        auto pub = room->unbound.find(publisherSid);
        if (pub == room->unbound.end()) {
            gst_rtp_buffer_unmap(&rtp);
            return;
        }
        auto byPt = pub->second.find(pt);
        if (byPt == pub->second.end()) {
            gst_rtp_buffer_unmap(&rtp);
            return;
        }
        // The first packet of a stream announced without SSRC: the waiting route moves to this
        // SSRC together with the sinks rebuildRoutes gave it. It is then no longer waiting, so a
        // second unknown SSRC with this payload type does not take it over.
        it = room->routes.emplace(ssrc, byPt->second).first;
        pub->second.erase(byPt);
    }
    Route& route = it->second;
    if (route.audioLevelId > 0) {
        gpointer data = nullptr;
        guint size = 0;
        if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, static_cast<guint8>(route.audioLevelId), 0, &data,
                                                        &size) &&
            size >= 1) {
            // The low 7 bits are dB below full scale, so a smaller number is louder. The byte 0x9e
            // gives 30, a linear level of about 0.03, and counts as speech because 30 is not above
            // 50.
            const int dbov = static_cast<const guint8*>(data)[0] & 0x7f;
            const float linear = std::pow(10.0f, -static_cast<float>(dbov) / 20.0f);
            float& loud = room->loudness[publisherSid];
            // A moving average that smooths single packets: from 0, two packets at full level give
            // 0.2 and then 0.36.
            loud = 0.8f * loud + 0.2f * linear;
            // A quiet packet does not end the window. It runs out by itself, which tickSpeakers
            // notices.
            if (dbov <= kSpeechLevelDbov) room->loudUntilMs[publisherSid] = wallMs() + kSpeakingWindowMs;
        }
    }
    // Stored as it arrived and ahead of the stall check, so the tap also sees packets that are
    // then dropped or have no subscriber.
    if (room->tapOn && room->tap.size() < kMaxTapPayloads) {
        room->tap.emplace_back(static_cast<const char*>(gst_rtp_buffer_get_payload(&rtp)),
                               gst_rtp_buffer_get_payload_len(&rtp));
    }
    gst_rtp_buffer_unmap(&rtp);
    // A stall loses the packets and does not delay them. Loudness and tap above have already been
    // updated by then.
    if (started < room->stallUntilUs) return;
    // Fixed arrays keep the collecting step free of allocations while the lock is held. Sinks that
    // do not fit are left out.
    GstPad* targets[kMaxParticipantsPerRoom * 2];
    size_t count = 0;
    LayerOut layered[kMaxParticipantsPerRoom * 2];
    size_t layeredCount = 0;
    for (const Route::Sink& sink : route.sinks) {
        const int outPt = sink.payloadType >= 0 ? sink.payloadType : pt;
        // A route with a quality is one layer of a simulcast track. It needs the subscriber's
        // LayerForwarder to decide, so a sink without one gets nothing.
        if (route.quality >= 0) {
            LayerOut out{sink.pad, 0, 0, 0, outPt};
            if (!sink.layers) continue;
            if (layeredCount == std::size(layered) ||
                !placeLayerPacket(*sink.layers, route.quality, seq, ts, keyFrame, started, out))
                continue;
            gst_object_ref(out.pad);
            layered[layeredCount++] = out;
            continue;
        }
        // The numbers stay as they are and just the payload type changes, but this still needs a
        // header of its own and so goes the way of the layered copies.
        if (outPt != pt) {
            // Another publisher's stream has this payload type on the subscriber's connection.
            if (layeredCount == std::size(layered)) continue;
            layered[layeredCount++] = LayerOut{GST_PAD(gst_object_ref(sink.pad)), ssrc, seq, ts, outPt};
            continue;
        }
        if (count == std::size(targets)) break;
        targets[count++] = GST_PAD(gst_object_ref(sink.pad));
    }
    // Chaining runs the subscriber's pipeline on this thread and can take a while, which would
    // hold up the room's other publishers and the signalling. The references taken above keep the
    // pads alive if a subscriber leaves meanwhile.
    lock.unlock();
    for (size_t i = 0; i < layeredCount; ++i) {
        // A deep copy, because the header is written separately for each subscriber and the
        // original memory is shared with the plain copies further down.
        GstBuffer* rewritten = gst_buffer_copy_deep(buffer);
        GST_BUFFER_PTS(rewritten) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(rewritten) = GST_CLOCK_TIME_NONE;
        GstRTPBuffer out = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(rewritten, GST_MAP_WRITE, &out)) {
            gst_rtp_buffer_set_ssrc(&out, layered[i].ssrc);
            gst_rtp_buffer_set_seq(&out, layered[i].seq);
            gst_rtp_buffer_set_timestamp(&out, layered[i].ts);
            gst_rtp_buffer_set_payload_type(&out, static_cast<guint8>(layered[i].pt));
            gst_rtp_buffer_unmap(&out);
            // Takes over the buffer whatever the result, so just the branch that could not map it
            // releases it.
            gst_pad_chain(layered[i].pad, rewritten);
        } else {
            gst_buffer_unref(rewritten);
        }
        gst_object_unref(layered[i].pad);
    }
    if (count > 0) {
        // The publisher's timestamps belong to its own pipeline; the
        // forwarded copy carries none.
        GstBuffer* forwarded = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(forwarded) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(forwarded) = GST_CLOCK_TIME_NONE;
        // These subscribers get identical packets, so they share one copy. Each chain call uses up
        // one reference, and the one held here is released after the loop.
        for (size_t i = 0; i < count; ++i) {
            gst_pad_chain(targets[i], gst_buffer_ref(forwarded));
            gst_object_unref(targets[i]);
        }
        gst_buffer_unref(forwarded);
    }
    const int64_t spent = steadyUs() - started;
    lock.lock();
    // Just packets that got past the stall check are measured, whether or not they had a
    // subscriber. The cap bounds the memory when nobody collects the samples.
    if (room->hopUs.size() < 100000) room->hopUs.push_back(spent);
}

// The caller owns the result. It describes the stream as published: answerPublisher adds an SSRC
// if one is known, and subscribe replaces the payload type in its own copy.
GstCaps* capsFor(const OfferedMedia& m) {
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, m.video ? "video" : "audio",
                                        "encoding-name", G_TYPE_STRING, m.encodingName.c_str(), "payload", G_TYPE_INT,
                                        m.payloadType, "clock-rate", G_TYPE_INT, m.clockRate, nullptr);
    if (!m.encodingParams.empty())
        gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, m.encodingParams.c_str(), nullptr);
    return caps;
}

int qualityForWidth(const Track& track, int width) {
    // The smallest layer at least as wide as the subscriber shows it; the
    // widest when none is.
    int best = -1;
    // With layers 320, 640 and 1280 wide, a width of 500 picks 640, while 2000 fits none and picks
    // 1280. A track without layers gives HIGH.
    int bestWidth = 0;
    int widest = livekit::HIGH;
    int widestWidth = -1;
    for (const auto& layer : track.info.layers()) {
        const int w = static_cast<int>(layer.width());
        if (w > widestWidth) {
            widestWidth = w;
            widest = layer.quality();
        }
        if (w >= width && (best < 0 || w < bestWidth)) {
            best = layer.quality();
            bestWidth = w;
        }
    }
    return best >= 0 ? best : widest;
}

int availableQuality(const Track& track, int wanted) {
    // The wanted layer when published, else the nearest lower one, else the lowest.
    std::set<int> have;
    for (const auto& layer : track.info.layers()) have.insert(layer.quality());
    // With LOW and HIGH published, MEDIUM becomes LOW; with just HIGH published, LOW becomes HIGH.
    // A track that announced no layers has nothing to choose from, so the wish is returned as it
    // is.
    if (have.empty() || have.count(wanted)) return wanted;
    for (int q = wanted; q >= livekit::LOW; --q)
        if (have.count(q)) return q;
    return *have.begin();
}

// A downlink's connection passes key frame requests of its subscriber
// upstream into the downlink's entry; they are relayed on the server's thread.
struct KeyFrameRelay {
    // Owned by the pad probe, which deletes it. The subscriber is held weakly, as the pad belongs
    // to that participant's own pipeline and a strong pointer would keep both alive for good.
    RoomServer* server;
    std::weak_ptr<Participant> subscriber;
    std::string trackSid;
};

GstPadProbeReturn onDownlinkUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // Runs on a thread of the subscriber's pipeline. Other upstream events pass through untouched.
    const GstStructure* s = gst_event_get_structure(GST_PAD_PROBE_INFO_EVENT(info));
    if (!s || !gst_structure_has_name(s, "GstForceKeyUnit")) return GST_PAD_PROBE_OK;
    auto* relay = static_cast<KeyFrameRelay*>(data);
    // The values are copied into the call, since the relay may be deleted before the server's
    // thread gets to it.
    QMetaObject::invokeMethod(
        relay->server,
        [server = relay->server, weak = relay->subscriber, trackSid = relay->trackSid] {
            if (auto sub = weak.lock()) server->relayKeyFrameRequest(sub, trackSid);
        },
        Qt::QueuedConnection);
    // The event ends here: no element is linked to the entry's sink pad, and the request takes the
    // way through relayKeyFrameRequest.
    return GST_PAD_PROBE_DROP;
}

}  // namespace

RoomServer::RoomServer(ServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent), options_(std::move(options)) {
    rtc::initialise();
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied. accept
        // takes over the ownership that release gives up.
        while (hasPendingWebSocketConnections()) {
            auto socket = nextPendingWebSocketConnection();
            if (socket) accept(socket.release());
        }
    });
    speakerTimer_.setInterval(kSpeakerTickMs);
    connect(&speakerTimer_, &QTimer::timeout, this, [this] { tickSpeakers(); });
    speakerTimer_.start();
}

RoomServer::~RoomServer() {
    for (auto& [name, room] : rooms_) {
        for (auto& [sid, p] : room->participants) {
            if (p->socket) {
                // Disconnected first, so that closing does not call back into onSocketGone while
                // the server is being torn down.
                p->socket->disconnect(this);
                p->socket->deleteLater();
                p->socket = nullptr;
            }
            // forwardPacket works with a plain pointer to the room, so the streaming threads of
            // the pipelines have to stop before the rooms are freed.
            if (p->pipeline) gst_element_set_state(p->pipeline, GST_STATE_NULL);
        }
    }
    rooms_.clear();
}

quint16 RoomServer::listenLoopback(quint16 port) {
    return listen(QHostAddress::LocalHost, port);
}

// Returning true means the request is dealt with, false passes it on to missingHandler. For a
// refused upgrade, the reason is kept in refusals_ under the socket, and missingHandler turns it
// into the answer.
bool RoomServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const std::string path = request.url().path().toStdString();
    bool upgrade = false;
    for (const auto& [name, value] : request.headers())
        if (name.toLower() == "upgrade" && value.toLower() == "websocket") upgrade = true;
    if (upgrade) {
        if (path != "/rtc" && path != "/rtc/") {
            refusals_[socket] = {404, "no such path"};
        } else {
            const QUrlQuery query(request.url());
            try {
                // Checked here so that a refusal can still be an HTTP status. The grant is not
                // kept: accept reads it from the same token again once the socket is open.
                checkRoomToken(query.queryItemValue("access_token").toStdString(), options_.tokenSecret,
                               wallMs() / 1000);
                return true;  // the socket server takes over
            } catch (const TokenRefused& e) {
                refusals_[socket] = {401, e.what()};
            }
        }
        // Removes an entry that was not answered. Otherwise a later socket at the same address
        // could be given an old refusal.
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { refusals_.erase(socket); });
        return false;
    }
    if (path == "/" || path == "/rtc/validate") {
        // The client asks here why a join was refused.
        const QUrlQuery query(request.url());
        try {
            checkRoomToken(query.queryItemValue("access_token").toStdString(), options_.tokenSecret, wallMs() / 1000);
            writeAnswer(request, socket, 200, "success");
        } catch (const TokenRefused& e) {
            writeAnswer(request, socket, 401, e.what());
        }
        return true;
    }
    // Without test control these paths fall through and are answered with 404 like unknown ones.
    if (options_.testControl && path.rfind("/_test/", 0) == 0) {
        int status = 200;
        const std::string body = handleControl(request, status);
        writeAnswer(request, socket, status, body);
        return true;
    }
    return false;
}

void RoomServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Answers a refusal noted by handleRequest and removes it, so that it is given once.
    auto it = refusals_.find(socket);
    if (it != refusals_.end()) {
        const auto [status, text] = it->second;
        refusals_.erase(it);
        writeAnswer(request, socket, status, text);
        return;
    }
    writeAnswer(request, socket, 404, "no such resource");
}

void RoomServer::writeAnswer(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                             const std::string& body) {
    auto responder = makeResponder(request, socket);
    const QByteArray bytes = QByteArray::fromStdString(body);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    responder.writeHeader("Content-Type", body.starts_with("{") ? "application/json" : "text/plain; charset=utf-8");
    responder.writeHeader("Content-Length", QByteArray::number(bytes.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeBody(bytes);
}

void RoomServer::accept(QWebSocket* socket) {
    // The server becomes the owner, which covers a socket that is still open when the server is
    // destroyed.
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxSignalBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxSignalBytes);
    const QUrlQuery query(socket->requestUrl());
    RoomGrant grant;
    try {
        // This check supplies the grant. It can fail although handleRequest passed the token, for
        // example when the token ran out or the secret was replaced in between; at this point a
        // refusal has to be a WebSocket close.
        grant =
            checkRoomToken(query.queryItemValue("access_token").toStdString(), options_.tokenSecret, wallMs() / 1000);
    } catch (const TokenRefused& e) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromStdString(e.what()));
        socket->deleteLater();
        return;
    }
    // For sockets that do not belong to a participant yet, so Participant::send cannot be used.
    // The leave message goes out before the close so that the client learns why and whether to try
    // again.
    auto closeWithLeave = [socket](int reason, int action) {
        livekit::SignalResponse r;
        r.mutable_leave()->set_reason(static_cast<livekit::DisconnectReason>(reason));
        r.mutable_leave()->set_action(static_cast<livekit::LeaveRequest_Action>(action));
        r.mutable_leave()->set_can_reconnect(action != livekit::LeaveRequest::DISCONNECT);
        std::string bytes;
        r.SerializeToString(&bytes);
        socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
        socket->close();
        socket->deleteLater();
    };

    const bool resume = query.queryItemValue("reconnect") == "1";
    const std::string resumeSid = query.queryItemValue("sid").toStdString();
    if (resume) {
        // A resume keeps the participant and its connections; only the
        // signalling socket is new.
        auto roomIt = rooms_.find(grant.room);
        std::shared_ptr<Participant> p;
        if (roomIt != rooms_.end()) {
            auto pit = roomIt->second->participants.find(resumeSid);
            if (pit != roomIt->second->participants.end()) p = pit->second;
        }
        // A sid is known to the others in the room, so the identity in the token has to match too
        // before the participant is handed over.
        if (!p || p->grant.identity != grant.identity) {
            // Nothing to resume in this room for this identity: a full restart is needed.
            closeWithLeave(livekit::STATE_MISMATCH, livekit::LeaveRequest::RECONNECT);
            return;
        }
        // The old socket may still look open when the client comes back. It is cut off from the
        // server first, so that its closing does not start the departure wait again.
        if (p->socket) {
            p->socket->disconnect(this);
            p->socket->close();
            p->socket->deleteLater();
        }
        p->socket = socket;
        // The new token's permissions replace the old ones from here on, without touching existing
        // tracks or downlinks.
        p->grant = grant;
        p->departure.stop();
        std::weak_ptr<Participant> weak = p;
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray& bytes) {
            if (auto q = weak.lock()) onMessage(q, bytes);
        });
        connect(socket, &QWebSocket::textMessageReceived, socket,
                [socket] { socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, "signalling is binary"); });
        connect(socket, &QWebSocket::disconnected, this, [this, weak, socket] {
            if (auto q = weak.lock()) onSocketGone(q, socket);
        });
        livekit::SignalResponse r;
        r.mutable_reconnect()->mutable_client_configuration();
        p->send(r);
        return;
    }

    if (auto existing = rooms_.find(grant.room); existing != rooms_.end()) {
        // One connection per identity: the older one is closed.
        if (auto older = existing->second->byIdentity(grant.identity))
            removeParticipant(older, livekit::DUPLICATE_IDENTITY, true);
    }
    // Looked up after the older connection was removed: if that was the last participant the room
    // is gone, and a reference from before would be invalid.
    auto& slot = rooms_[grant.room];
    if (!slot) {
        // The empty slot just made is already counted, so exactly kMaxRooms rooms fit. On refusal
        // it must be erased again, as the map would otherwise hold a null room.
        if (rooms_.size() > kMaxRooms) {
            rooms_.erase(grant.room);
            closeWithLeave(livekit::JOIN_FAILURE, livekit::LeaveRequest::DISCONNECT);
            return;
        }
        slot = std::make_unique<Room>();
        slot->name = grant.room;
        slot->sid = randomId("RM_");
        slot->createdMs = wallMs();
    }
    Room& room = *slot;
    if (room.participants.size() >= kMaxParticipantsPerRoom) {
        closeWithLeave(livekit::JOIN_FAILURE, livekit::LeaveRequest::DISCONNECT);
        return;
    }

    auto p = std::make_shared<Participant>();
    p->server = this;
    p->room = &room;
    p->sid = randomId("PA_");
    p->grant = grant;
    p->socket = socket;
    p->autoSubscribe = query.queryItemValue("auto_subscribe") != "0";
    p->joinedAtMs = wallMs();
    p->pipeline = gst_pipeline_new(nullptr);
    p->publisher = rtc::makeWebrtc(GST_BIN(p->pipeline), "publisher");
    p->subscriber = rtc::makeWebrtc(GST_BIN(p->pipeline), "subscriber");
    // webrtcbin's jitter buffer waits 200 ms by default, which would be added to the delay of the
    // forwarded packets.
    g_object_set(p->publisher, "latency", 0, nullptr);
    room.participants[p->sid] = p;
    std::weak_ptr<Participant> weak = p;

    // A plain pointer is enough, because both removeParticipant and the destructor stop the
    // pipeline before the room is freed.
    Room* roomPtr = &room;
    const std::string sid = p->sid;
    rtc::takeIncomingRtp(p->publisher, [roomPtr, sid](GstBuffer* buffer) { forwardPacket(roomPtr, sid, buffer); });
    // The subscriber connection carries nothing back; its RTP is dropped.
    rtc::takeIncomingRtp(p->subscriber, [](GstBuffer*) {});

    struct IceContext {
        RoomServer* server;
        std::weak_ptr<Participant> p;
        int target;
    };
    for (auto [element, target] :
         {std::pair{p->publisher, int(livekit::PUBLISHER)}, std::pair{p->subscriber, int(livekit::SUBSCRIBER)}}) {
        auto* ctx = new IceContext{this, weak, target};
        // The signal comes from a GStreamer thread and its candidate text is valid just during the
        // call, so the text is copied and sent from the server's thread. The context is deleted
        // together with the signal connection.
        g_signal_connect_data(
            element, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                auto* c = static_cast<IceContext*>(data);
                const std::string text = candidate;
                QMetaObject::invokeMethod(
                    c->server,
                    [weak = c->p, target = c->target, mline, text] {
                        auto q = weak.lock();
                        if (!q || q->gone) return;
                        livekit::SignalResponse r;
                        r.mutable_trickle()->set_candidateinit(rtc::candidateJson(mline, text));
                        r.mutable_trickle()->set_target(static_cast<livekit::SignalTarget>(target));
                        q->send(r);
                    },
                    Qt::QueuedConnection);
            }),
            ctx, [](gpointer data, GClosure*) { delete static_cast<IceContext*>(data); },
            static_cast<GConnectFlags>(0));
    }
    // Started after the packet and candidate handlers are attached, so that nothing arrives
    // without a receiver.
    gst_element_set_state(p->pipeline, GST_STATE_PLAYING);

    p->departure.setSingleShot(true);
    // Runs out when no resume came in time. The participant has no socket by then, so there is
    // nobody to tell.
    connect(&p->departure, &QTimer::timeout, this, [this, weak] {
        if (auto q = weak.lock()) removeParticipant(q, livekit::CONNECTION_TIMEOUT, false);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray& bytes) {
        if (auto q = weak.lock()) onMessage(q, bytes);
    });
    connect(socket, &QWebSocket::textMessageReceived, socket,
            [socket] { socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, "signalling is binary"); });
    connect(socket, &QWebSocket::disconnected, this, [this, weak, socket] {
        if (auto q = weak.lock()) onSocketGone(q, socket);
    });

    livekit::SignalResponse r;
    auto* join = r.mutable_join();
    join->mutable_room()->set_sid(room.sid);
    join->mutable_room()->set_name(room.name);
    join->mutable_room()->set_creation_time(room.createdMs / 1000);
    join->mutable_room()->set_creation_time_ms(room.createdMs);
    // Whole seconds, rounded down: a wait of 1500 ms is announced as 1.
    join->mutable_room()->set_departure_timeout(static_cast<uint32_t>(options_.departureWaitMs / 1000));
    join->mutable_room()->set_num_participants(static_cast<uint32_t>(room.participants.size()));
    *join->mutable_participant() = p->info();
    for (auto& [otherSid, other] : room.participants)
        if (other != p && !other->gone) *join->add_other_participants() = other->info();
    join->set_server_version("kavru-mediaroom 1");
    join->set_subscriber_primary(false);
    join->set_ping_interval(kPingIntervalSeconds);
    join->set_ping_timeout(kPingTimeoutSeconds);
    join->mutable_server_info()->set_version("1");
    join->mutable_server_info()->set_protocol(16);
    join->mutable_server_info()->set_node_id("loopback");
    // The join answer has to be the first message on the socket. The offers that the subscriptions
    // below lead to come later, when the event loop runs again.
    p->send(r);

    broadcastParticipant(room, *p, p.get());
    if (p->autoSubscribe && grant.canSubscribe) {
        for (auto& [otherSid, other] : room.participants) {
            if (other == p) continue;
            // Tracks that are announced but not ready are skipped; answerPublisher subscribes this
            // participant when they are bound.
            for (const std::string& t : other->trackOrder)
                if (other->tracks[t]->ready) subscribe(p, *other, t);
        }
    }
}

void RoomServer::broadcastParticipant(Room& room, const Participant& p, const Participant* except) {
    livekit::SignalResponse r;
    *r.mutable_update()->add_participants() = p.info();
    for (auto& [sid, other] : room.participants)
        if (other.get() != except && !other->gone) other->send(r);
}

void RoomServer::onSocketGone(const std::shared_ptr<Participant>& p, QWebSocket* socket) {
    // A late signal from a socket that a resume has replaced must not clear the new socket or
    // start the departure wait.
    if (p->socket != socket) return;
    p->socket = nullptr;
    socket->deleteLater();
    if (p->gone) return;
    // The participant stays for the departure wait, so a resume finds it.
    p->departure.start(options_.departureWaitMs);
}

// Takes a participant out for good: first its routes, then its place in the room, then its
// pipeline, and at last the others are told. Callers must hold a shared pointer of their own,
// since the room's entry is erased here while p is still used. The room itself goes with its last
// participant, so a Room reference must not be used after this call.
void RoomServer::removeParticipant(const std::shared_ptr<Participant>& p, int reason, bool tell, int action) {
    // Makes a second call harmless, for instance when a queued callback also decides to remove the
    // participant.
    if (p->gone) return;
    Room& room = *p->room;
    if (tell && p->socket) {
        livekit::SignalResponse r;
        r.mutable_leave()->set_reason(static_cast<livekit::DisconnectReason>(reason));
        r.mutable_leave()->set_action(static_cast<livekit::LeaveRequest_Action>(action));
        r.mutable_leave()->set_can_reconnect(action != livekit::LeaveRequest::DISCONNECT);
        p->send(r);
    }
    p->gone = true;
    p->departure.stop();
    if (p->socket) {
        // Without this, the close would come back through onSocketGone.
        p->socket->disconnect(this);
        p->socket->close();
        p->socket->deleteLater();
        p->socket = nullptr;
    }
    {
        std::lock_guard lock(room.mu);
        room.unbound.erase(p->sid);
        for (auto it = room.routes.begin(); it != room.routes.end();) {
            if (it->second.publisherSid == p->sid)
                it = room.routes.erase(it);
            else
                ++it;
        }
        room.loudUntilMs.erase(p->sid);
        room.loudness.erase(p->sid);
    }
    // From here rebuildRoutes no longer finds this participant's downlinks, so its pads leave the
    // routes of the others.
    room.participants.erase(p->sid);
    for (auto& [sid, other] : room.participants) {
        for (auto& [trackSid, d] : other->downlinks)
            if (d.publisherSid == p->sid) d.ended = true;
    }
    rebuildRoutes(room);
    // Comes after the routes stopped pointing into this pipeline and without holding Room::mu: the
    // state change waits for the streaming threads, and one of these may be waiting for the lock
    // in forwardPacket.
    if (p->pipeline) gst_element_set_state(p->pipeline, GST_STATE_NULL);
    // The last description carries the disconnected state and a higher version, so it replaces
    // what the others know.
    p->version++;
    livekit::ParticipantInfo info = p->info();
    info.set_disconnect_reason(static_cast<livekit::DisconnectReason>(reason));
    livekit::SignalResponse r;
    *r.mutable_update()->add_participants() = info;
    for (auto& [sid, other] : room.participants) other->send(r);
    if (room.participants.empty()) rooms_.erase(room.name);
}

void RoomServer::deleteRoom(const std::string& roomName, int reason) {
    const std::string name = roomName;  // the room and its name go away below
    auto it = rooms_.find(name);
    if (it == rooms_.end()) return;
    std::vector<std::shared_ptr<Participant>> all;
    // Copied first, because removeParticipant changes the map that is being walked and keeps
    // needing the participant after its entry is gone.
    for (auto& [sid, p] : it->second->participants) all.push_back(p);
    for (auto& p : all) removeParticipant(p, reason, true);
    // Usually finds nothing, as the removal of the last participant has erased the room. It covers
    // a room without participants.
    rooms_.erase(name);
}

// Works the sinks out anew from the downlinks instead of patching them. It has to run after a
// change to the routes, to the participants or to a downlink's flags or chosen quality. It locks
// Room::mu itself, and that mutex is not recursive, so callers must not hold it.
void RoomServer::rebuildRoutes(Room& room) {
    std::lock_guard lock(room.mu);
    for (auto& [ssrc, route] : room.routes) route.sinks.clear();
    for (auto& [pub, byPt] : room.unbound)
        for (auto& [pt, route] : byPt) route.sinks.clear();
    for (auto& [sid, sub] : room.participants) {
        for (auto& [trackSid, d] : sub->downlinks) {
            // A downlink gets packets once its media section is negotiated, and no longer when it
            // is ended or switched off by the subscriber.
            if (d.ended || d.disabled || !d.negotiated || !d.entrySink) continue;
            // Written under the lock because placeLayerPacket reads it on a streaming thread.
            if (d.layers) d.layers->target = d.chosenQuality;
            // A simulcast track has one route per layer. The subscriber's sink goes into each of
            // them with the same LayerForwarder, which lets one layer through at a time.
            for (auto& [ssrc, route] : room.routes)
                if (route.trackSid == trackSid) route.sinks.push_back({d.entrySink, d.layers, d.payloadType});
            // Routes still waiting for their SSRC need their sinks as well, since forwardPacket
            // moves such a route over as it stands.
            auto pub = room.unbound.find(d.publisherSid);
            if (pub != room.unbound.end())
                for (auto& [pt, route] : pub->second)
                    if (route.trackSid == trackSid) route.sinks.push_back({d.entrySink, d.layers, d.payloadType});
        }
    }
}

void RoomServer::tellQualities(Room& room) {
    // Dynacast: each publisher learns which of its layers anyone receives.
    for (auto& [sid, pub] : room.participants) {
        for (const std::string& trackSid : pub->trackOrder) {
            Track& track = *pub->tracks[trackSid];
            // With a single layer there is nothing to switch off.
            if (track.info.layers_size() < 2) continue;
            std::set<int> wanted;
            for (auto& [otherSid, sub] : room.participants) {
                auto d = sub->downlinks.find(trackSid);
                // Downlinks that are not negotiated yet count too, so the publisher can already be
                // sending the layer when the answer arrives. With one subscriber on LOW and one on
                // HIGH, MEDIUM is reported as not needed.
                if (d != sub->downlinks.end() && !d->second.disabled && !d->second.ended)
                    wanted.insert(d->second.chosenQuality);
            }
            livekit::SignalResponse r;
            auto* u = r.mutable_subscribed_quality_update();
            u->set_track_sid(trackSid);
            auto* codec = u->add_subscribed_codecs();
            codec->set_codec(track.info.mime_type());
            for (int q : {livekit::LOW, livekit::MEDIUM, livekit::HIGH}) {
                auto* s = u->add_subscribed_qualities();
                s->set_quality(static_cast<livekit::VideoQuality>(q));
                s->set_enabled(wanted.count(q) > 0);
                *codec->add_qualities() = *s;
            }
            pub->send(r);
        }
    }
}

void RoomServer::subscribe(const std::shared_ptr<Participant>& sub, Participant& pub, const std::string& trackSid) {
    // One downlink per track. An ended one also counts here; the subscription request in onMessage
    // revives it instead of calling this.
    if (sub->gone || sub->downlinks.count(trackSid)) return;
    auto it = pub.tracks.find(trackSid);
    if (it == pub.tracks.end() || !it->second->ready || !it->second->caps) return;
    Track& track = *it->second;
    Downlink d;
    d.publisherSid = pub.sid;
    d.trackSid = trackSid;
    d.wantedQuality = livekit::HIGH;
    d.chosenQuality = availableQuality(track, d.wantedQuality);
    // A copy, since payload type and SSRC are set for this subscriber and the track's caps serve
    // the others too.
    GstCaps* caps = gst_caps_copy(track.caps);
    {
        // One payload type means one codec on the subscriber's connection.
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        int clockRate = 0;
        gst_structure_get_int(st, "clock-rate", &clockRate);
        const char* name = gst_structure_get_string(st, "encoding-name");
        const char* params = gst_structure_get_string(st, "encoding-params");
        d.codec =
            std::string(name ? name : "") + "/" + std::to_string(clockRate) + (params ? "/" + std::string(params) : "");
        std::map<int, std::string> used;
        // Ended downlinks are included, because their media sections remain in the description and
        // still claim their numbers.
        for (const auto& [otherSid, other] : sub->downlinks) used[other.payloadType] = other.codec;
        // If the publisher uses 96 for VP8 but 96 already means H264 here, and no VP8 is on the
        // connection, the next free number such as 97 is taken. forwardPacket then writes that
        // number into the packets.
        d.payloadType = subscriberPayloadType(used, d.codec, track.payloadType);
        if (d.payloadType < 0) {
            gst_caps_unref(caps);
            return;
        }
        gst_caps_set_simple(caps, "payload", G_TYPE_INT, d.payloadType, nullptr);
    }
    bool layered = track.info.layers_size() > 1;
    {
        // The routes are asked as well as the track info, since a client can change its layers
        // after the offer. Packets on a route with a quality need a LayerForwarder, or
        // forwardPacket would pass none of them on.
        std::lock_guard lock(sub->room->mu);
        for (const auto& [ssrc, route] : sub->room->routes)
            if (route.trackSid == trackSid && route.quality >= 0) layered = true;
    }
    if (layered) {
        auto layers = std::make_shared<LayerForwarder>();
        GstStructure* st = gst_caps_get_structure(caps, 0);
        guint ssrc = 0;
        // The subscriber's description and the forwarded packets must name the same SSRC. The caps
        // already hold one if the publisher's was known, else a random one is put in, and the
        // LayerForwarder takes the same value.
        if (!gst_structure_get_uint(st, "ssrc", &ssrc)) {
            randombytes_buf(&ssrc, sizeof ssrc);
            gst_structure_set(st, "ssrc", G_TYPE_UINT, ssrc, nullptr);
        }
        layers->ssrc = ssrc;
        layers->vp8 = track.info.mime_type() == "video/VP8";
        gst_structure_get_int(st, "clock-rate", &layers->clockRate);
        if (layers->clockRate <= 0) layers->clockRate = 90000;
        layers->target = d.chosenQuality;
        d.layers = std::move(layers);
    }
    d.entry = gst_element_factory_make("identity", nullptr);
    g_object_set(d.entry, "silent", TRUE, nullptr);
    gst_bin_add(GST_BIN(sub->pipeline), d.entry);
    // The bin took the element's initial reference, so this one belongs to the downlink and is
    // released in ~Participant.
    gst_object_ref(d.entry);
    d.webrtcPad = gst_element_request_pad_simple(sub->subscriber, "sink_%u");
    // offeredTrackMids splits this id at the bar to find the track of each section in the finished
    // offer.
    const std::string msid = pub.sid + "|" + trackSid;
    g_object_set(d.webrtcPad, "msid", msid.c_str(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // The transceiver is set up before negotiateSubscriber asks for the offer, so that direction,
    // codec and retransmission show up in it.
    g_object_get(d.webrtcPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        rtc::setDirection(transceiver, GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY);
        g_object_set(transceiver, "codec-preferences", caps, nullptr);
        // A subscriber that lost a camera packet asks for it again: the
        // connection keeps the packets it sent lately and answers a NACK with
        // a retransmission of the forwarded packet (as it left the room, so
        // rewritten numbers across layer switches need no mapping back).
        if (track.info.type() == livekit::VIDEO) g_object_set(transceiver, "do-nack", TRUE, nullptr);
        gst_object_unref(transceiver);
    }
    GstPad* src = gst_element_get_static_pad(d.entry, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onDownlinkUpstreamEvent,
                      new KeyFrameRelay{this, sub, trackSid},
                      [](gpointer data) { delete static_cast<KeyFrameRelay*>(data); });
    gst_pad_link(src, d.webrtcPad);
    gst_object_unref(src);
    // The pipeline is already running, and an element added later does not start by itself.
    gst_element_sync_state_with_parent(d.entry);
    d.entrySink = gst_element_get_static_pad(d.entry, "sink");
    // No element feeds this pad, so the events GStreamer expects before the first buffer are sent
    // by hand, in the required order: stream start, caps, segment.
    gst_pad_send_event(d.entrySink, gst_event_new_stream_start((sub->sid + "/" + trackSid).c_str()));
    gst_pad_send_event(d.entrySink, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_send_event(d.entrySink, gst_event_new_segment(&segment));
    // Routes are rebuilt with the new entry, but it is not negotiated yet, so packets start with
    // the client's answer.
    sub->downlinks[trackSid] = d;
    rebuildRoutes(*sub->room);
    tellQualities(*sub->room);
    livekit::SignalResponse r;
    r.mutable_track_subscribed()->set_track_sid(trackSid);
    negotiateSubscriber(sub);
}

void RoomServer::relayKeyFrameRequest(const std::shared_ptr<Participant>& sub, const std::string& trackSid) {
    if (sub->gone) return;
    auto d = sub->downlinks.find(trackSid);
    if (d == sub->downlinks.end() || d->second.ended || d->second.disabled) return;
    // Asks for the chosen layer and not the one being forwarded, because a pending switch is
    // waiting for a key frame of exactly that layer.
    askForKeyFrame(*sub->room, d->second.publisherSid, trackSid, d->second.chosenQuality);
}

void RoomServer::askForKeyFrame(Room& room, const std::string& publisherSid, const std::string& trackSid, int quality) {
    auto pub = room.participants.find(publisherSid);
    if (pub == room.participants.end() || pub->second->gone) return;
    uint32_t ssrc = 0;
    {
        // Held for the search alone; the request goes into the publisher's pipeline after the lock
        // is released.
        std::lock_guard lock(room.mu);
        for (const auto& [s, route] : room.routes)
            if (route.trackSid == trackSid && (route.quality < 0 || route.quality == quality)) {
                ssrc = s;
                break;
            }
    }
    // 0 means that no route is known for the track and layer, for instance because the stream is
    // still waiting for its first packet.
    if (ssrc != 0) rtc::requestKeyFrame(pub->second->publisher, ssrc);
}

void RoomServer::unsubscribe(const std::shared_ptr<Participant>& sub, const std::string& trackSid) {
    auto it = sub->downlinks.find(trackSid);
    if (it == sub->downlinks.end()) return;
    // The transceiver stays negotiated; nothing is forwarded into it any more.
    it->second.ended = true;
    rebuildRoutes(*sub->room);
    tellQualities(*sub->room);
}

// Takes the routes away first, so that no packet is forwarded for a track that is about to
// disappear. trackSids must be a list of its own and not the participant's trackOrder, which is
// changed while the list is walked.
void RoomServer::unpublish(const std::shared_ptr<Participant>& p, const std::vector<std::string>& trackSids) {
    Room& room = *p->room;
    {
        std::lock_guard lock(room.mu);
        for (auto it = room.routes.begin(); it != room.routes.end();) {
            if (it->second.publisherSid == p->sid &&
                std::find(trackSids.begin(), trackSids.end(), it->second.trackSid) != trackSids.end())
                it = room.routes.erase(it);
            else
                ++it;
        }
        if (auto pub = room.unbound.find(p->sid); pub != room.unbound.end()) {
            for (auto it = pub->second.begin(); it != pub->second.end();) {
                if (std::find(trackSids.begin(), trackSids.end(), it->second.trackSid) != trackSids.end())
                    it = pub->second.erase(it);
                else
                    ++it;
            }
        }
    }
    // Subscribers keep the negotiated media section; nothing reaches it any more.
    for (auto& [sid, other] : room.participants) {
        for (const std::string& t : trackSids)
            if (auto d = other->downlinks.find(t); d != other->downlinks.end()) d->second.ended = true;
    }
    for (const std::string& t : trackSids) {
        p->tracks.erase(t);
        p->trackOrder.erase(std::remove(p->trackOrder.begin(), p->trackOrder.end(), t), p->trackOrder.end());
    }
    rebuildRoutes(room);
    tellQualities(room);
    // The others learn it from the participant's tracks.
    p->version++;
    broadcastParticipant(room, *p);
}

void RoomServer::negotiateSubscriber(const std::shared_ptr<Participant>& p) {
    if (p->gone) return;
    // A second offer before the answer to the first would mix up the negotiation. The request is
    // noted, and the answer handler in onMessage makes one new offer that covers what was added
    // meanwhile.
    if (p->offerInFlight) {
        p->offerAgain = true;
        return;
    }
    p->offerInFlight = true;
    p->offerAgain = false;
    std::weak_ptr<Participant> weak = p;
    g_signal_emit_by_name(
        p->subscriber, "create-offer", nullptr, rtc::promiseOn(this, [this, weak](const GstStructure* reply) {
            auto q = weak.lock();
            if (!q || q->gone) return;
            GstWebRTCSessionDescription* offer = nullptr;
            if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
            // Without an offer no answer will come either, so the flag is cleared here to let a
            // later change try again.
            if (!offer) {
                q->offerInFlight = false;
                return;
            }
            // The offer is sent when it is in force locally, so that the client's answer finds a
            // matching state. Its text is taken now, since the description is freed before the
            // callback runs.
            g_signal_emit_by_name(q->subscriber, "set-local-description", offer,
                                  rtc::promiseOn(this, [weak, text = rtc::descriptionText(offer)](const GstStructure*) {
                                      auto r2 = weak.lock();
                                      if (!r2 || r2->gone) return;
                                      livekit::SignalResponse r;
                                      auto* sd = r.mutable_offer();
                                      sd->set_type("offer");
                                      sd->set_sdp(text);
                                      sd->set_id(++r2->offerId);
                                      // The transceivers learn their mids only once the answer is
                                      // applied: the offer's own sections name them already.
                                      for (const auto& [mid, trackSid] : offeredTrackMids(text))
                                          if (r2->downlinks.count(trackSid))
                                              (*sd->mutable_mid_to_track_id())[mid] = trackSid;
                                      r2->send(r);
                                  }));
            gst_webrtc_session_description_free(offer);
        }));
}

// Handles a publisher's offer in three steps: it binds new media sections to announced tracks and
// gives them routes, has the answer made and sent, and then tells the room and subscribes those
// who want it. An offer that cannot be parsed removes the participant.
void RoomServer::answerPublisher(const std::shared_ptr<Participant>& p, const std::string& sdp, uint32_t id) {
    GstWebRTCSessionDescription* offer = rtc::parseDescription(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    if (!offer) {
        removeParticipant(p, livekit::STATE_MISMATCH, true);
        return;
    }
    // Bind the offered media sections to the tracks the participant added.
    const std::vector<OfferedMedia> media = readOffer(offer->sdp);
    std::vector<std::string> bound;
    std::vector<std::string> removed;
    for (const OfferedMedia& m : media) {
        Track* match = nullptr;
        for (const std::string& t : p->trackOrder) {
            Track& track = *p->tracks[t];
            // A section offered before is recognised by its mid. The reset of match is needed
            // because an earlier unbound track may already have been picked as a candidate in this
            // loop.
            if (!track.info.mid().empty() && track.info.mid() == m.mid) {
                // Already bound; a section the publisher no longer sends on
                // is the track's removal.
                if (!m.sends && track.ready) removed.push_back(t);
                match = nullptr;
                break;
            }
            if (!track.info.mid().empty()) continue;
            if ((track.info.type() == livekit::VIDEO) != m.video) continue;
            // The first unbound track of the right kind is the fallback, and a track whose cid the
            // section names replaces it. With tracks A and B waiting, a section naming B binds B,
            // and a section with an unknown name binds A.
            if (!match || (!m.msidTrack.empty() && track.cid == m.msidTrack)) match = &track;
        }
        if (!match || !m.sends || m.payloadType < 0 || m.encodingName.empty()) continue;
        match->info.set_mid(m.mid);
        // Video keeps capitals and audio gets lower case, which gives "video/VP8" and
        // "audio/opus". subscribe compares with that exact spelling for VP8.
        match->info.set_mime_type(std::string(m.video ? "video/" : "audio/") + (m.video ? m.encodingName : [&] {
                                      std::string lower = m.encodingName;
                                      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                                      return lower;
                                  }()));
        match->caps = capsFor(m);
        match->payloadType = m.payloadType;
        match->audioLevelId = m.audioLevelId;
        // SSRCs from the add-track request win over those in the offer. The last of the list goes
        // into the caps, from where subscribe takes it for a layered stream.
        std::vector<uint32_t> ssrcs = match->ssrcs;
        if (ssrcs.empty()) ssrcs = m.ssrcs;
        if (!ssrcs.empty()) gst_caps_set_simple(match->caps, "ssrc", G_TYPE_UINT, ssrcs.back(), nullptr);
        {
            std::lock_guard lock(p->room->mu);
            const bool simulcast = match->info.layers_size() > 1;
            // A simulcast track gets one route per layer with a known SSRC, marked with the
            // layer's quality. Another track gets the quality -1 on its SSRCs, and when it named
            // none, a single route that waits under its payload type for the first packet.
            if (simulcast) {
                for (const auto& layer : match->info.layers()) {
                    if (layer.ssrc() == 0) continue;
                    Route route{p->sid, match->info.sid(), layer.quality(), match->audioLevelId, {}};
                    p->room->routes[layer.ssrc()] = route;
                }
            } else if (!ssrcs.empty()) {
                for (uint32_t s : ssrcs) p->room->routes[s] = Route{p->sid, match->info.sid(), -1, m.audioLevelId, {}};
            } else {
                p->room->unbound[p->sid][m.payloadType] = Route{p->sid, match->info.sid(), -1, m.audioLevelId, {}};
            }
        }
        // Set last, when caps and routes exist, because subscribe relies on them for a ready
        // track.
        match->ready = true;
        bound.push_back(match->info.sid());
    }

    std::weak_ptr<Participant> weak = p;
    // webrtcbin works through these requests in order, so the answer is created from the offer
    // just applied and the result comes back through the promise.
    g_signal_emit_by_name(p->publisher, "set-remote-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    g_signal_emit_by_name(
        p->publisher, "create-answer", nullptr, rtc::promiseOn(this, [this, weak, id](const GstStructure* reply) {
            auto q = weak.lock();
            if (!q || q->gone) return;
            GstWebRTCSessionDescription* answer = nullptr;
            if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
            if (!answer) {
                removeParticipant(q, livekit::STATE_MISMATCH, true);
                return;
            }
            g_signal_emit_by_name(q->publisher, "set-local-description", answer, nullptr);
            livekit::SignalResponse r;
            r.mutable_answer()->set_type("answer");
            r.mutable_answer()->set_sdp(rtc::descriptionText(answer));
            // Repeats the id of the offer, so that the client can tell which one is answered.
            r.mutable_answer()->set_id(id);
            q->send(r);
            gst_webrtc_session_description_free(answer);
        }));

    // Left until here, because unpublish erases tracks and the loop above walks them.
    if (!removed.empty()) unpublish(p, removed);
    if (bound.empty()) return;
    p->version++;
    rebuildRoutes(*p->room);
    // The others hear of the track before the offer that carries it, so they can assign the media
    // section when it comes.
    broadcastParticipant(*p->room, *p);
    // Walks a copy of the map, which also holds a reference to each participant, so the loop stays
    // valid should the room change on the way.
    for (auto& [sid, other] : std::map(p->room->participants)) {
        if (other == p || !other->autoSubscribe || !other->grant.canSubscribe) continue;
        for (const std::string& t : bound) subscribe(other, *p, t);
    }
}

void RoomServer::onMessage(const std::shared_ptr<Participant>& p, const QByteArray& bytes) {
    if (p->gone) return;
    livekit::SignalRequest request;
    // Just the socket is closed. The participant stays for the departure wait and can resume with
    // a new one.
    if (!request.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
        if (p->socket) p->socket->close(QWebSocketProtocol::CloseCodeProtocolError, "not a signalling request");
        return;
    }
    Room& room = *p->room;
    // Tells the client that a request failed. fill adds the refused request to the message, so
    // that the client can match the two.
    auto refuse = [&](livekit::RequestResponse_Reason reason, const std::string& why, auto fill) {
        livekit::SignalResponse r;
        r.mutable_request_response()->set_reason(reason);
        r.mutable_request_response()->set_message(why);
        fill(*r.mutable_request_response());
        p->send(r);
    };

    switch (request.message_case()) {
    case livekit::SignalRequest::kOffer: {
        if (request.offer().sdp().size() > kMaxSdpChars) {
            removeParticipant(p, livekit::STATE_MISMATCH, true);
            return;
        }
        answerPublisher(p, request.offer().sdp(), request.offer().id());
        break;
    }
    case livekit::SignalRequest::kAnswer: {
        // An oversized answer is treated like one that cannot be parsed: the participant is
        // removed.
        GstWebRTCSessionDescription* answer =
            request.answer().sdp().size() > kMaxSdpChars
                ? nullptr
                : rtc::parseDescription(GST_WEBRTC_SDP_TYPE_ANSWER, request.answer().sdp());
        if (!answer) {
            removeParticipant(p, livekit::STATE_MISMATCH, true);
            return;
        }
        std::weak_ptr<Participant> weak = p;
        g_signal_emit_by_name(p->subscriber, "set-remote-description", answer,
                              rtc::promiseOn(this, [this, weak](const GstStructure*) {
                                  auto q = weak.lock();
                                  if (!q || q->gone) return;
                                  q->offerInFlight = false;
                                  // Media sections of the answered offer may carry packets now.
                                  bool more = false;
                                  std::vector<std::string> started;
                                  for (auto& [trackSid, d] : q->downlinks) {
                                      if (d.negotiated) continue;
                                      // A transceiver has its mid once its section is part of an
                                      // applied description. A downlink added while this offer was
                                      // out has none yet and waits for the next one.
                                      GstWebRTCRTPTransceiver* t = nullptr;
                                      g_object_get(d.webrtcPad, "transceiver", &t, nullptr);
                                      gchar* mid = nullptr;
                                      if (t) g_object_get(t, "mid", &mid, nullptr);
                                      if (mid) {
                                          d.negotiated = more = true;
                                          // A layered stream starts at a key frame.
                                          if (d.layers) started.push_back(trackSid);
                                      }
                                      g_free(mid);
                                      if (t) gst_object_unref(t);
                                  }
                                  // The routes come first, so that the key frames asked for next
                                  // find their sinks. The new offer comes last, for changes that
                                  // arrived while this one was open.
                                  if (more) rebuildRoutes(*q->room);
                                  for (const std::string& t : started) relayKeyFrameRequest(q, t);
                                  if (q->offerAgain) negotiateSubscriber(q);
                              }));
        gst_webrtc_session_description_free(answer);
        break;
    }
    case livekit::SignalRequest::kTrickle: {
        auto candidate = rtc::parseCandidateJson(request.trickle().candidateinit());
        if (!candidate) break;
        if (candidate->candidate.empty()) break;  // end of candidates
        GstElement* target = request.trickle().target() == livekit::SUBSCRIBER ? p->subscriber : p->publisher;
        g_signal_emit_by_name(target, "add-ice-candidate", candidate->mline, candidate->candidate.c_str());
        break;
    }
    case livekit::SignalRequest::kAddTrack: {
        const auto& add = request.add_track();
        if (!p->grant.canPublish) {
            refuse(livekit::RequestResponse::NOT_ALLOWED, "this token does not allow publishing",
                   [&](livekit::RequestResponse& rr) { *rr.mutable_add_track() = add; });
            break;
        }
        // Three layers is the limit because there are three qualities, LOW, MEDIUM and HIGH. The
        // track count includes announced tracks that are not bound yet.
        if (p->tracks.size() >= kMaxTracksPerParticipant || add.cid().empty() || add.cid().size() > 256 ||
            add.name().size() > 256 || add.layers_size() > 3) {
            refuse(livekit::RequestResponse::LIMIT_EXCEEDED, "too many tracks or an oversized request",
                   [&](livekit::RequestResponse& rr) { *rr.mutable_add_track() = add; });
            break;
        }
        auto track = std::make_unique<Track>();
        track->cid = add.cid();
        auto& info = track->info;
        info.set_sid(randomId("TR_"));
        info.set_type(add.type());
        info.set_name(add.name());
        info.set_muted(add.muted());
        info.set_width(add.width());
        info.set_height(add.height());
        info.set_source(add.source());
        info.set_disable_dtx(add.disable_dtx());
        info.set_stereo(add.stereo());
        info.set_disable_red(true);
        info.set_encryption(add.encryption());
        info.set_stream(add.stream());
        // Layers may name their SSRCs, with 0 for unknown. The known ones are kept in ssrcs, which
        // answerPublisher prefers to those in the offer.
        for (const auto& layer : add.layers()) {
            *info.add_layers() = layer;
            if (layer.ssrc() != 0) track->ssrcs.push_back(layer.ssrc());
        }
        info.set_simulcast(add.layers_size() > 1);
        livekit::SignalResponse r;
        r.mutable_track_published()->set_cid(add.cid());
        *r.mutable_track_published()->mutable_track() = info;
        const std::string sid = info.sid();
        p->trackOrder.push_back(sid);
        p->tracks[sid] = std::move(track);
        // The reply gives the client the sid for its cid. The rest of the room hears of the track
        // later, when an offer has bound it.
        p->send(r);
        break;
    }
    case livekit::SignalRequest::kMute: {
        auto it = p->tracks.find(request.mute().sid());
        if (it == p->tracks.end()) break;
        // Muting is just announced; the routes stay as they are.
        it->second->info.set_muted(request.mute().muted());
        p->version++;
        broadcastParticipant(room, *p);
        break;
    }
    case livekit::SignalRequest::kSubscription: {
        if (!p->grant.canSubscribe) break;
        // Track sids can come in two places of the request, and both are put into one list.
        std::vector<std::string> sids(request.subscription().track_sids().begin(),
                                      request.subscription().track_sids().end());
        for (const auto& pt : request.subscription().participant_tracks())
            sids.insert(sids.end(), pt.track_sids().begin(), pt.track_sids().end());
        for (const std::string& trackSid : sids) {
            if (request.subscription().subscribe()) {
                for (auto& [sid, pub] : room.participants)
                    if (pub != p && pub->tracks.count(trackSid)) {
                        auto d = p->downlinks.find(trackSid);
                        // The media section is still negotiated from before, so clearing the flag
                        // and rebuilding the routes is enough, without a new offer.
                        if (d != p->downlinks.end() && d->second.ended) {
                            d->second.ended = false;
                            rebuildRoutes(room);
                        } else {
                            subscribe(p, *pub, trackSid);
                        }
                    }
            } else {
                unsubscribe(p, trackSid);
            }
        }
        break;
    }
    case livekit::SignalRequest::kTrackSetting: {
        const auto& s = request.track_setting();
        std::vector<std::string> switched;  // the new layer is forwarded from its next key frame
        for (const std::string& trackSid : s.track_sids()) {
            auto d = p->downlinks.find(trackSid);
            if (d == p->downlinks.end()) continue;
            Track* track = nullptr;
            for (auto& [sid, pub] : room.participants)
                if (auto t = pub->tracks.find(trackSid); t != pub->tracks.end()) track = t->second.get();
            if (!track) continue;
            d->second.disabled = s.disabled();
            // A width takes precedence over a quality. Without a width, OFF is stored as LOW,
            // since pausing is expressed by the disabled flag.
            if (s.width() > 0) {
                d->second.wantedWidth = static_cast<int>(s.width());
                d->second.wantedQuality = qualityForWidth(*track, d->second.wantedWidth);
            } else {
                d->second.wantedQuality = s.quality() == livekit::OFF ? livekit::LOW : s.quality();
            }
            // Kept to tell whether the layer really changes: a key frame is requested just for
            // layered tracks with a new choice.
            const int before = d->second.chosenQuality;
            d->second.chosenQuality = availableQuality(*track, d->second.wantedQuality);
            if (d->second.layers && d->second.chosenQuality != before) switched.push_back(trackSid);
            livekit::SignalResponse r;
            auto* st = r.mutable_stream_state_update()->add_stream_states();
            st->set_participant_sid(d->second.publisherSid);
            st->set_track_sid(trackSid);
            st->set_state(s.disabled() ? livekit::PAUSED : livekit::ACTIVE);
            p->send(r);
        }
        // The order matters: the routes set the new target, the publisher is told to send that
        // layer, and then its key frame is requested. A key frame that came before the new target
        // was set would be dropped.
        rebuildRoutes(room);
        tellQualities(room);
        for (const std::string& t : switched) relayKeyFrameRequest(p, t);
        break;
    }
    case livekit::SignalRequest::kUpdateLayers: {
        auto it = p->tracks.find(request.update_layers().track_sid());
        if (it == p->tracks.end() || request.update_layers().layers_size() > 3) break;
        // Replaces the sizes that later quality choices read. Routes and the layers chosen so far
        // stay as they are until the subscriber's next track setting.
        it->second->info.clear_layers();
        for (const auto& layer : request.update_layers().layers()) *it->second->info.add_layers() = layer;
        break;
    }
    case livekit::SignalRequest::kLeave: {
        // The client asked for this, so it gets no leave message. The room may be gone after the
        // call, so room must not be used below it.
        removeParticipant(p, livekit::CLIENT_INITIATED, false);
        break;
    }
    case livekit::SignalRequest::kUpdateMetadata: {
        const auto& u = request.update_metadata();
        // Changes are made on a copy, so a refused request leaves the attributes as they were.
        std::map<std::string, std::string> next = p->attributes;
        bool fits = u.metadata().size() <= kMaxAttributeChars && u.name().size() <= 256;
        for (const auto& [k, v] : u.attributes()) {
            if (k.size() > 256 || v.size() > kMaxAttributeChars) fits = false;
            // An empty value deletes the attribute, and attributes not named are kept. The limit
            // on their number applies to the merged result.
            if (v.empty())
                next.erase(k);
            else
                next[k] = v;
        }
        if (!fits || next.size() > kMaxAttributes) {
            refuse(livekit::RequestResponse::LIMIT_EXCEEDED, "attributes too large", [&](livekit::RequestResponse& rr) {
                rr.set_request_id(u.request_id());
                *rr.mutable_update_metadata() = u;
            });
            break;
        }
        p->attributes = std::move(next);
        p->version++;
        livekit::SignalResponse ok;
        ok.mutable_request_response()->set_request_id(u.request_id());
        ok.mutable_request_response()->set_reason(livekit::RequestResponse::OK);
        p->send(ok);
        broadcastParticipant(room, *p);
        break;
    }
    case livekit::SignalRequest::kPing: {
        livekit::SignalResponse r;
        r.set_pong(request.ping());
        p->send(r);
        break;
    }
    case livekit::SignalRequest::kPingReq: {
        livekit::SignalResponse r;
        // The client's own time goes back unchanged, so it can work out the round trip without
        // comparing clocks.
        r.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
        r.mutable_pong_resp()->set_timestamp(wallMs());
        p->send(r);
        break;
    }
    // Nothing to restore: the participant, its tracks and its downlinks have stayed here across a
    // resume.
    case livekit::SignalRequest::kSyncState:
    default:
        break;
    }
}

// Reports who started or stopped speaking since the last tick. Loudness is filled in by
// forwardPacket, so it is read under the lock, and the messages go out after the lock is released.
void RoomServer::tickSpeakers() {
    const int64_t now = wallMs();
    for (auto& [name, room] : rooms_) {
        livekit::SignalResponse r;
        auto* changed = r.mutable_speakers_changed();
        {
            std::lock_guard lock(room->mu);
            for (auto& [sid, p] : room->participants) {
                auto until = room->loudUntilMs.find(sid);
                const bool speaking = until != room->loudUntilMs.end() && until->second > now;
                const float level = room->loudness.count(sid) ? room->loudness[sid] : 0.0f;
                // Level changes while somebody keeps speaking are not reported, so a quiet room
                // causes no messages.
                if (speaking == p->speaking) continue;
                p->speaking = speaking;
                p->level = level;
                auto* s = changed->add_speakers();
                s->set_sid(sid);
                // A speaker is shown with at least 0.01: speech at 50 dB below full scale is about
                // 0.003 and would look like silence.
                s->set_level(speaking ? std::max(level, 0.01f) : 0.0f);
                s->set_active(speaking);
            }
        }
        if (changed->speakers_size() == 0) continue;
        for (auto& [sid, p] : room->participants) p->send(r);
    }
}

std::string RoomServer::handleControl(const QHttpServerRequest& request, int& status) {
    const std::string path = request.url().path().toStdString();
    Json body = Json::object();
    if (!request.body().isEmpty()) {
        // Parsing without exceptions yields a discarded value for broken JSON. That is no object
        // either, so both cases end in the same error.
        body = Json::parse(request.body().toStdString(), nullptr, false);
        if (!body.is_object()) {
            status = 400;
            return R"({"error":"the body is not a JSON object"})";
        }
    }
    auto text = [&](const char* key) {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto findRoom = [&]() -> Room* {
        // The body names the room, or else the query does, so that requests without a body work
        // too.
        const std::string name =
            text("room").empty() ? QUrlQuery(request.url()).queryItemValue("room").toStdString() : text("room");
        auto it = rooms_.find(name);
        return it == rooms_.end() ? nullptr : it->second.get();
    };
    auto notFound = [&](const char* what) {
        status = 404;
        return Json{{"error", what}}.dump();
    };

    if (path == "/_test/config") {
        if (auto it = body.find("departure_wait_ms"); it != body.end() && it->is_number_integer()) {
            const int64_t v = it->get<int64_t>();
            if (v < 0 || v > 600'000) {
                status = 400;
                return R"({"error":"departure_wait_ms is 0 to 600000"})";
            }
            // Counts from the next lost socket; a departure wait that is already running keeps its
            // length.
            options_.departureWaitMs = static_cast<int>(v);
        }
        // Applies to the token checks that follow. Participants already connected stay.
        if (!text("token_secret").empty()) options_.tokenSecret = text("token_secret");
        return Json{{"departure_wait_ms", options_.departureWaitMs}}.dump();
    }
    // Lists participants waiting to resume as well, with connected set to false.
    if (path == "/_test/rooms") {
        Json rooms = Json::array();
        for (auto& [name, room] : rooms_) {
            Json people = Json::array();
            for (auto& [sid, p] : room->participants)
                people.push_back({{"identity", p->grant.identity}, {"sid", sid}, {"connected", p->socket != nullptr}});
            rooms.push_back({{"room", name}, {"participants", people}});
        }
        return Json{{"rooms", rooms}}.dump();
    }
    // The controls from here on act on one room, so a missing room is answered before an unknown
    // path is.
    Room* room = findRoom();
    if (!room) return notFound("no such room");
    if (path == "/_test/delete_room") {
        deleteRoom(room->name, livekit::ROOM_DELETED);
        return "{}";
    }
    if (path == "/_test/stall") {
        auto it = body.find("ms");
        if (it == body.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 60'000) {
            status = 400;
            return R"({"error":"ms is 0 to 60000"})";
        }
        const int64_t ms = it->get<int64_t>();
        {
            std::lock_guard lock(room->mu);
            // Replaces an earlier stall, so a call with 0 ends it for the packets that follow.
            room->stallUntilUs = steadyUs() + ms * 1000;
        }
        // Subscribers are told their streams paused, and again when they resume.
        auto tell = [this, name = room->name](livekit::StreamState state) {
            auto r = rooms_.find(name);
            if (r == rooms_.end()) return;
            for (auto& [sid, p] : r->second->participants) {
                livekit::SignalResponse msg;
                for (auto& [trackSid, d] : p->downlinks) {
                    if (d.ended) continue;
                    auto* st = msg.mutable_stream_state_update()->add_stream_states();
                    st->set_participant_sid(d.publisherSid);
                    st->set_track_sid(trackSid);
                    st->set_state(state);
                }
                if (msg.has_stream_state_update()) p->send(msg);
            }
        };
        tell(livekit::PAUSED);
        QTimer::singleShot(static_cast<int>(ms), this, [tell] { tell(livekit::ACTIVE); });
        return "{}";
    }
    if (path == "/_test/tap") {
        std::lock_guard lock(room->mu);
        // With "on" the tap is switched and emptied in either direction. Without it the stored
        // payloads are returned and kept, so a test can read them more than once.
        if (auto it = body.find("on"); it != body.end() && it->is_boolean()) {
            room->tapOn = it->get<bool>();
            room->tap.clear();
            return "{}";
        }
        Json payloads = Json::array();
        for (const std::string& payload : room->tap) payloads.push_back(base64(payload));
        return Json{{"payloads", payloads}}.dump();
    }
    if (path == "/_test/hop") {
        std::lock_guard lock(room->mu);
        Json samples = Json::array();
        for (int64_t us : room->hopUs) samples.push_back(us);
        // Reading empties the list, so each call returns the samples since the one before.
        room->hopUs.clear();
        return Json{{"microseconds", samples}}.dump();
    }
    const std::string identity = text("identity");
    std::vector<std::shared_ptr<Participant>> targets;
    // Without an identity the whole room is meant. Shared pointers are collected, because removal
    // changes the map.
    for (auto& [sid, p] : room->participants)
        if (identity.empty() || p->grant.identity == identity) targets.push_back(p);
    if (!identity.empty() && targets.empty()) return notFound("no such participant");
    if (path == "/_test/kick") {
        // Unlike the two controls below, this one does not accept the whole room as target.
        if (identity.empty()) {
            status = 400;
            return R"({"error":"name the identity"})";
        }
        for (auto& p : targets) removeParticipant(p, livekit::PARTICIPANT_REMOVED, true);
        return "{}";
    }
    if (path == "/_test/drop_socket") {
        // Cuts the connection without a closing handshake, as a lost network would. The
        // participant then goes through the departure wait and can resume.
        for (auto& p : targets)
            if (p->socket) p->socket->abort();
        return "{}";
    }
    if (path == "/_test/restart") {
        // Every named participant is told to join again from scratch.
        for (auto& p : targets) removeParticipant(p, livekit::MIGRATION, true, livekit::LeaveRequest::RECONNECT);
        return "{}";
    }
    status = 404;
    return R"({"error":"no such control"})";
}

}  // namespace kavru::mediaroom
