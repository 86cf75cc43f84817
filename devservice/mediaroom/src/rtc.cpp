/*
 * Wraps the GStreamer side of a WebRTC connection: it builds the webrtcbin, converts session
 * descriptions and ICE candidates to and from text, and carries promise replies over to a Qt
 * object's thread. Incoming RTP is diverted to a callback at the RTP bin's input and goes no
 * further into the pipeline. Feedback to the sender takes the other path: requests are queued per
 * connection under a mutex, the RTP session is asked to send RTCP, and a signal handler writes
 * them into the outgoing packet. initialise() has to run before the other functions, since it
 * starts GStreamer.
 */
#include "rtc.h"

#include <agent.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/sdp/sdp.h>
#include <nlohmann/json.hpp>

#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>

namespace kavru::mediaroom::rtc {

void initialise() {
    // The static makes this run once, even with several threads calling. If an element is missing
    // the throw leaves it uninitialised, so the next call tries again.
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        for (const char* name : {"webrtcbin", "appsrc", "fakesink", "nicesink", "dtlssrtpenc", "sctpenc"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) throw std::runtime_error(std::string("the GStreamer element ") + name + " is missing");
            gst_object_unref(factory);
        }
        return true;
    }();
    (void)ready;
}

// The bin takes ownership of the new element; the returned pointer is borrowed and valid only
// while the bin, or a reference of the caller's own, keeps it alive.
GstElement* makeWebrtc(GstBin* bin, const char* name) {
    GstElement* webrtc = gst_element_factory_make("webrtcbin", name);
    if (!webrtc) throw std::runtime_error("cannot make a webrtcbin");
    // Max-bundle puts all media on one transport, which keyFrameRequestsOf relies on when it asks
    // for session 0 alone.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 0, nullptr);
    gst_bin_add(bin, webrtc);
    // Packets leave as soon as they are forwarded; nothing waits for a clock.
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                         GstElementFactory* f = gst_element_get_factory(element);
                         // webrtcbin creates its nicesink elements internally and later than this
                         // call, so they can only be configured as they appear.
                         if (f && std::string(GST_OBJECT_NAME(f)) == "nicesink") {
                             g_object_set(element, "sync", FALSE, nullptr);
                         }
                     }),
                     nullptr);
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            NiceAddress loopback;
            nice_address_init(&loopback);
            nice_address_set_from_string(&loopback, "127.0.0.1");
            // Once a local address is given, libnice gathers host candidates from it instead of
            // from every interface. This has to be set before gathering starts.
            nice_agent_add_local_address(agent, &loopback);
            g_object_set(agent, "upnp", FALSE, nullptr);
            // g_object_get handed out new references to both agent and ice, so each is released
            // here while webrtcbin keeps its own.
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }
    return webrtc;
}

GstWebRTCSessionDescription* parseDescription(GstWebRTCSDPType type, const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) return nullptr;
    // A parse result of OK is not enough for a message without media sections: it is accepted only
    // if the text contains "v=0". The returned description owns the message, so only this early
    // exit frees it.
    if (gst_sdp_message_medias_len(message) == 0 && sdp.find("v=0") == std::string::npos) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    return gst_webrtc_session_description_new(type, message);
}

// A null description, or one without SDP, gives an empty string. The text GStreamer allocates is
// copied and then freed.
std::string descriptionText(const GstWebRTCSessionDescription* description) {
    if (!description || !description->sdp) return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The media line index is written twice, as a number and as text: mline 1 gives "sdpMLineIndex":1
// and "sdpMid":"1".
std::string candidateJson(unsigned mline, const std::string& candidate) {
    nlohmann::json j;
    j["candidate"] = candidate;
    j["sdpMLineIndex"] = mline;
    j["sdpMid"] = std::to_string(mline);
    return j.dump();
}

std::optional<Candidate> parseCandidateJson(const std::string& json) {
    try {
        const auto j = nlohmann::json::parse(json);
        if (!j.is_object() || !j.contains("candidate") || !j["candidate"].is_string()) return std::nullopt;
        Candidate c;
        c.candidate = j["candidate"].get<std::string>();
        // A missing, negative or textual index leaves mline at the value Candidate starts with.
        // sdpMid is not consulted.
        if (auto it = j.find("sdpMLineIndex"); it != j.end() && it->is_number_unsigned()) c.mline = it->get<unsigned>();
        return c;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace {

struct PromiseCall {
    // Becomes null when the context object is destroyed, so a late reply can be dropped instead of
    // delivered.
    QPointer<QObject> context;
    std::function<void(const GstStructure*)> done;
};

}  // namespace

// GStreamer may answer a promise on one of its own threads. The change function therefore copies
// the reply, which belongs to the promise, and queues done on the context's thread. done gets null
// if there was no reply, and the structure it is given lives only as long as the queued call, so
// it must copy what it wants to keep.
GstPromise* promiseOn(QObject* context, std::function<void(const GstStructure*)> done) {
    auto* call = new PromiseCall{context, std::move(done)};
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* c = static_cast<PromiseCall*>(data);
            const GstStructure* reply = gst_promise_get_reply(promise);
            std::shared_ptr<GstStructure> copy(reply ? gst_structure_copy(reply) : nullptr, [](GstStructure* s) {
                if (s) gst_structure_free(s);
            });
            QObject* target = c->context.data();
            if (!target) return;
            QMetaObject::invokeMethod(
                target,
                [ctx = c->context, done = c->done, copy] {
                    // Checked again because the context may have gone between queueing the call
                    // and running it.
                    if (ctx) done(copy.get());
                },
                Qt::QueuedConnection);
        },
        call, [](gpointer data) { delete static_cast<PromiseCall*>(data); });
}

namespace {

// Owned by the pad-added handler connected in takeIncomingRtp; the pad probes only borrow it.
struct RtpTake {
    RtpSink sink;
};

// Runs on the thread that pushes the packet, and so does the sink. The buffer is only lent: a sink
// that keeps it must take its own reference. Dropping it afterwards means the RTP bin never sees
// the media and cannot notice losses itself, which is why they are reported through
// requestRetransmission.
GstPadProbeReturn onRtpProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* take = static_cast<RtpTake*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        take->sink(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_DROP;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        // A list is handed over buffer by buffer in its own order, then dropped as a whole.
        for (guint i = 0; i < n; ++i) take->sink(gst_buffer_list_get(list, i));
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

void onRtpbinPad(GstElement*, GstPad* pad, gpointer data) {
    gchar* name = gst_pad_get_name(pad);
    // The bin also adds RTCP and source pads; recv_rtp_sink_0 matches while recv_rtcp_sink_0 does
    // not.
    const bool rtp = g_str_has_prefix(name, "recv_rtp_sink_");
    g_free(name);
    if (!rtp) return;
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      onRtpProbe, data, nullptr);
}

}  // namespace

bool takeIncomingRtp(GstElement* webrtc, RtpSink sink) {
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin) return false;
    auto* take = new RtpTake{std::move(sink)};
    // Connected before the existing pads are walked, so a pad added in the meantime is not missed.
    // The closure deletes take when the handler goes away.
    g_signal_connect_data(
        rtpbin, "pad-added", G_CALLBACK(onRtpbinPad), take,
        [](gpointer data, GClosure*) { delete static_cast<RtpTake*>(data); }, static_cast<GConnectFlags>(0));
    GstIterator* pads = gst_element_iterate_sink_pads(rtpbin);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        onRtpbinPad(rtpbin, GST_PAD(g_value_get_object(&item)), take);
        // Releases the reference to this pad so that the value can be filled again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    gst_object_unref(rtpbin);
    return true;
}

namespace {

// Key frame and retransmission requests waiting for the next RTCP packet of
// one connection.
struct KeyFrameRequests {
    // Guards both lists, which are filled by the request functions and emptied by onSendingRtcp,
    // possibly on another thread.
    std::mutex mu;
    std::vector<uint32_t> pending;
    std::vector<std::pair<uint32_t, uint16_t>> lost;  // stream and sequence number
    GObject* session = nullptr;                       // owned by the connection's RTP bin
};

// Called by the RTP session just before an RTCP packet leaves. Returning TRUE tells it that the
// packet must not be suppressed, FALSE that nothing was added.
gboolean onSendingRtcp(GObject* session, GstBuffer* buffer, gboolean, gpointer data) {
    auto& requests = **static_cast<std::shared_ptr<KeyFrameRequests>*>(data);
    std::vector<uint32_t> pending;
    std::vector<std::pair<uint32_t, uint16_t>> lost;
    {
        std::lock_guard lock(requests.mu);
        // Swapping with empty lists takes all waiting requests at once and keeps the lock short;
        // packet building happens outside it.
        pending.swap(requests.pending);
        lost.swap(requests.lost);
    }
    if (pending.empty() && lost.empty()) return FALSE;
    guint sender = 0;
    g_object_get(session, "internal-ssrc", &sender, nullptr);
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) return FALSE;
    bool added = false;
    for (uint32_t media : pending) {
        GstRTCPPacket packet;
        if (!gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) break;
        // A picture loss indication has no payload of its own, so the two SSRCs complete it.
        gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_PLI);
        gst_rtcp_packet_fb_set_sender_ssrc(&packet, sender);
        gst_rtcp_packet_fb_set_media_ssrc(&packet, media);
        added = true;
    }
    // One generic NACK per lost packet: its FCI is the sequence number and an
    // empty bitmask of the following ones.
    for (const auto& [media, seq] : lost) {
        GstRTCPPacket packet;
        if (!gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_RTPFB, &packet)) break;
        gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_RTPFB_TYPE_NACK);
        gst_rtcp_packet_fb_set_sender_ssrc(&packet, sender);
        gst_rtcp_packet_fb_set_media_ssrc(&packet, media);
        // The length counts 32-bit words, so 1 makes room for the four bytes below. The sequence
        // number goes in network order: 0x1234 becomes 0x12, 0x34.
        if (!gst_rtcp_packet_fb_set_fci_length(&packet, 1)) break;
        guint8* fci = gst_rtcp_packet_fb_get_fci(&packet);
        fci[0] = static_cast<guint8>(seq >> 8);
        fci[1] = static_cast<guint8>(seq & 0xff);
        fci[2] = 0;
        fci[3] = 0;
        added = true;
    }
    // Unmapping also trims the buffer to the packets written, so it has to come before the return.
    gst_rtcp_buffer_unmap(&rtcp);
    return added ? TRUE : FALSE;
}

// Finds the request queue stored on the webrtcbin or creates it on first use. The static lock
// keeps two threads from both connecting a handler to the same session. Null means there is no RTP
// bin or session; nothing is stored then, so a later call tries again.
std::shared_ptr<KeyFrameRequests> keyFrameRequestsOf(GstElement* webrtc) {
    static std::mutex setup;
    std::lock_guard lock(setup);
    if (auto* existing =
            static_cast<std::shared_ptr<KeyFrameRequests>*>(g_object_get_data(G_OBJECT(webrtc), "kavru-key-frames")))
        return *existing;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin) return nullptr;
    GObject* session = nullptr;
    // One bundled transport: every stream is in RTP session 0.
    g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
    gst_object_unref(rtpbin);
    if (!session) return nullptr;
    auto requests = std::make_shared<KeyFrameRequests>();
    requests->session = session;
    // The handler and the webrtcbin each hold their own shared_ptr, so the queue lasts until both
    // have let go.
    g_signal_connect_data(
        session, "on-sending-rtcp", G_CALLBACK(onSendingRtcp), new std::shared_ptr<KeyFrameRequests>(requests),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<KeyFrameRequests>*>(data); },
        static_cast<GConnectFlags>(0));
    g_object_set_data_full(G_OBJECT(webrtc), "kavru-key-frames", new std::shared_ptr<KeyFrameRequests>(requests),
                           [](gpointer data) {
                               auto* held = static_cast<std::shared_ptr<KeyFrameRequests>*>(data);
                               // Gives back the session reference that get-internal-session
                               // returned.
                               g_object_unref((*held)->session);
                               delete held;
                           });
    return requests;
}

}  // namespace

void requestKeyFrame(GstElement* webrtc, uint32_t mediaSsrc) {
    auto requests = keyFrameRequestsOf(webrtc);
    if (!requests) return;
    {
        std::lock_guard lock(requests->mu);
        // A stream already waiting is not queued twice; the packet about to be sent covers both
        // requests.
        if (std::find(requests->pending.begin(), requests->pending.end(), mediaSsrc) != requests->pending.end()) return;
        requests->pending.push_back(mediaSsrc);
    }
    // Emitted after the lock is released, because onSendingRtcp takes the same mutex. The 0 is the
    // longest delay allowed, so RTCP is wanted at once.
    g_signal_emit_by_name(requests->session, "send-rtcp", static_cast<guint64>(0));
}

void requestRetransmission(GstElement* webrtc, uint32_t mediaSsrc, uint16_t seq) {
    auto requests = keyFrameRequestsOf(webrtc);
    if (!requests) return;
    {
        std::lock_guard lock(requests->mu);
        // Unlike key frame requests, these are not checked for duplicates: asking twice for the
        // same packet queues two NACKs.
        requests->lost.emplace_back(mediaSsrc, seq);
    }
    g_signal_emit_by_name(requests->session, "send-rtcp", static_cast<guint64>(0));
}

// The direction is carried by the session description, so the peer learns of a change only through
// a new offer or answer.
void setDirection(GstWebRTCRTPTransceiver* transceiver, GstWebRTCRTPTransceiverDirection direction) {
    g_object_set(transceiver, "direction", direction, nullptr);
}

}  // namespace kavru::mediaroom::rtc
