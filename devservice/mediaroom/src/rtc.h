// Small helpers around GStreamer's WebRTC element, shared by the room
// service and the scripted test peers: ICE held to the loopback address,
// session descriptions as text, candidates as JSON, and the raw RTP of a
// connection taken before any jitter buffer.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kavru::mediaroom::rtc {

// gst_init once per process; throws when the WebRTC elements are missing.
void initialise();

// A webrtcbin added to `bin`, bundling everything on one transport and
// gathering only 127.0.0.1 candidates.
GstElement* makeWebrtc(GstBin* bin, const char* name);

// A session description from SDP text; nullptr when the text is not SDP.
GstWebRTCSessionDescription* parseDescription(GstWebRTCSDPType type, const std::string& sdp);
std::string descriptionText(const GstWebRTCSessionDescription* description);

// {"candidate": ..., "sdpMid": ..., "sdpMLineIndex": n} as the signalling carries it.
std::string candidateJson(unsigned mline, const std::string& candidate);
struct Candidate {
    unsigned mline = 0;
    std::string candidate;
};
std::optional<Candidate> parseCandidateJson(const std::string& json);

// Runs `done` on `context`'s thread with a copy of the promise's reply
// (nullptr when it had none); dropped when the context is gone.
GstPromise* promiseOn(QObject* context, std::function<void(const GstStructure*)> done);

// Every RTP packet the connection receives (SRTP already removed) is handed
// to `sink` on a streaming thread and then dropped, so nothing waits in a
// jitter buffer. Returns false when the connection has no RTP session bin.
using RtpSink = std::function<void(GstBuffer*)>;
bool takeIncomingRtp(GstElement* webrtc, RtpSink sink);

// Asks the far end of the connection for a key frame of the stream sent
// with `mediaSsrc`: a picture loss indication rides in the connection's next
// RTCP packet, which is sent early. Safe to call from any thread.
void requestKeyFrame(GstElement* webrtc, uint32_t mediaSsrc);

// Tells the far end of the connection that the packet `seq` of the stream
// `mediaSsrc` was lost (an RTCP generic NACK, sent early). Any thread.
void requestRetransmission(GstElement* webrtc, uint32_t mediaSsrc, uint16_t seq);

// Sets a transceiver's direction.
void setDirection(GstWebRTCRTPTransceiver* transceiver, GstWebRTCRTPTransceiverDirection direction);

}  // namespace kavru::mediaroom::rtc
