/*
 * Carries the room's signalling over one WebSocket: incoming binary envelopes are parsed and
 * handed to a handler by kind, outgoing ones are built and passed through a single send. A join
 * starts two timers, one that pings at intervals and one that declares the room lost when nothing
 * arrives in time. An open starts by closing the previous socket, so one object serves a whole
 * series of joins and resumes. Two flags, for a deliberate close and for a received leave, decide
 * whether a closing socket is reported as a loss. The free functions translate leaves, addresses,
 * ICE candidates and offer text without touching that state.
 */
#include "platform/media_room/room_signal.h"

#include "base/json/json.h"

#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>
#include <string_view>

namespace kavru::media_room {

const char* roomEndingName(RoomEnding ending) noexcept {
    switch (ending) {
    case RoomEnding::ejected:
        return "ejected";
    case RoomEnding::roomDeleted:
        return "roomDeleted";
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // when an ending is added without a name.
    return "ejected";
}

// The reason is looked at before the action: a removed participant gets Ended even if the leave
// also carries RESUME. A DISCONNECT counts as a restart only with can_reconnect set; without it
// the result is Gone.
RoomLeave readRoomLeave(const livekit::LeaveRequest& leave) {
    RoomLeave out;
    out.reason = leave.reason();
    if (leave.reason() == livekit::PARTICIPANT_REMOVED) {
        out.kind = RoomLeave::Kind::Ended;
        out.ending = RoomEnding::ejected;
    } else if (leave.reason() == livekit::ROOM_DELETED) {
        out.kind = RoomLeave::Kind::Ended;
        out.ending = RoomEnding::roomDeleted;
    } else if (leave.action() == livekit::LeaveRequest::RESUME) {
        out.kind = RoomLeave::Kind::Resume;
    } else if (leave.action() == livekit::LeaveRequest::RECONNECT ||
               (leave.action() == livekit::LeaveRequest::DISCONNECT && leave.can_reconnect())) {
        out.kind = RoomLeave::Kind::Restart;
    } else {
        out.kind = RoomLeave::Kind::Gone;
    }
    return out;
}

QUrl roomSignalUrl(const QString& roomUrl, const QString& token, bool autoSubscribe, const std::string& resumeSid) {
    QUrl url(roomUrl);
    if (url.scheme() == QLatin1String("http")) url.setScheme(QStringLiteral("ws"));
    if (url.scheme() == QLatin1String("https")) url.setScheme(QStringLiteral("wss"));
    // Trailing slashes go first so that the join gives exactly one: "/base//" becomes "/base/rtc",
    // and an empty path becomes "/rtc".
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    query.addQueryItem(QStringLiteral("auto_subscribe"), autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("protocol"), QString::number(kRoomProtocolVersion));
    if (!resumeSid.empty()) {
        query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("sid"), QString::fromStdString(resumeSid));
    }
    // Replaces the whole query, so parameters already in the room address do not survive.
    url.setQuery(query);
    return url;
}

std::string iceCandidateJson(const IceCandidate& candidate) {
    Json j;
    j["candidate"] = candidate.candidate;
    // The media id is written as the line index in text form, so mline 1 gives "1" here and the
    // number 1 below. The reader takes only the index.
    j["sdpMid"] = std::to_string(candidate.mline);
    j["sdpMLineIndex"] = candidate.mline;
    return j.dump();
}

std::optional<IceCandidate> readIceCandidateJson(const std::string& json) {
    try {
        const Json j = parseJson(json);
        if (!j.is_object()) return std::nullopt;
        const auto text = j.find("candidate");
        if (text == j.end() || !text->is_string()) return std::nullopt;
        IceCandidate out;
        out.candidate = text->get<std::string>();
        if (const auto line = j.find("sdpMLineIndex"); line != j.end()) {
            // A missing index leaves mline at 0, but a present one must be a non-negative integer
            // up to 1024: -1, 1.5 or "1" reject the whole candidate. The bound also keeps the
            // narrowing to unsigned lossless.
            if (!line->is_number_unsigned() || line->get<uint64_t>() > 1024) return std::nullopt;
            out.mline = line->get<unsigned>();
        }
        return out;
    } catch (const std::exception&) {
        // Malformed text from the room ends as an empty result instead of an exception travelling
        // up into the event loop.
        return std::nullopt;
    }
}

std::map<std::string, std::string> offerMidTrackSids(const std::string& sdp) {
    std::map<std::string, std::string> out;
    std::string mid;
    std::string track;
    // Closes the current media section: it is recorded only when both a media id and a track were
    // found, then both are cleared so that nothing leaks into the next section.
    const auto flush = [&] {
        if (!mid.empty() && !track.empty()) out[mid] = track;
        mid.clear();
        track.clear();
    };
    // The track sid of a stream id "<participant>|<track>"; empty otherwise.
    const auto trackOf = [](std::string_view streamId) {
        const auto bar = streamId.find('|');
        if (bar == std::string_view::npos || bar + 1 >= streamId.size()) return std::string();
        return std::string(streamId.substr(bar + 1));
    };
    std::size_t start = 0;
    // Walks the text line by line, accepting both CRLF and bare LF, and a last line with no line
    // break. In a section with "a=mid:1" and "a=msid:PA_a|TR_b x", the stream id ends at the space
    // and the part after the bar is kept, giving "1" -> "TR_b".
    while (start < sdp.size()) {
        std::size_t end = sdp.find('\n', start);
        if (end == std::string::npos) end = sdp.size();
        std::string_view line(sdp.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (line.starts_with("m=")) {
            flush();
        } else if (line.starts_with("a=mid:")) {
            mid = std::string(line.substr(6));
        } else if (line.starts_with("a=msid:")) {
            const auto value = line.substr(7);
            // The first usable stream id in a section wins; a later msid or ssrc line does not
            // replace it.
            if (track.empty()) track = trackOf(value.substr(0, value.find(' ')));
        } else if (line.starts_with("a=ssrc:")) {
            const auto at = line.find(" msid:");
            if (at != std::string_view::npos && track.empty()) {
                const auto value = line.substr(at + 6);
                track = trackOf(value.substr(0, value.find(' ')));
            }
        }
    }
    // The last section has no following "m=" line to close it, so it is recorded here.
    flush();
    return out;
}

RoomSignal::RoomSignal(RoomSignalHandler& handler) : handler_(handler) {
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, &socket_,
                     [this](const QByteArray& bytes) { handleMessage(bytes); });
    QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] { everOpened_ = true; });
    // The loss counts as refused when no connected signal came since the last open().
    QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] {
        // After the room's leave the closing socket says nothing new.
        if (!closing_ && !leaveReceived_) lost(!everOpened_, socket_.errorString());
    });
    pingTimer_.setSingleShot(false);
    pongTimer_.setSingleShot(true);
    QObject::connect(&pingTimer_, &QTimer::timeout, &socket_, [this] {
        livekit::SignalRequest r;
        r.mutable_ping_req()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
        send(r);
        // The deadline runs from the first unanswered ping. Restarting it on each ping would push
        // it back again and again, and a silent room might never be noticed.
        if (!pongTimer_.isActive()) pongTimer_.start();
    });
    QObject::connect(&pongTimer_, &QTimer::timeout, &socket_, [this] {
        // Aborting can emit disconnected; the flag silences that handler so the loss is reported
        // once, with the reason given below.
        closing_ = true;
        socket_.abort();
        closing_ = false;
        lost(false, QStringLiteral("the room stopped answering pings"));
    });
}

// The flag keeps the abort from calling the handler. RoomClient owns this object and is also its
// handler, so a report at this point would reach a client already being destroyed.
RoomSignal::~RoomSignal() {
    closing_ = true;
    socket_.abort();
}

void RoomSignal::open(const QUrl& url) {
    // The old socket goes before the flags are reset, so they describe only the new connection.
    close();
    everOpened_ = false;
    leaveReceived_ = false;
    socket_.open(url);
}

void RoomSignal::close() {
    // Stopping the timers keeps their intervals, which a later resume relies on to start pinging
    // again.
    pingTimer_.stop();
    pongTimer_.stop();
    closing_ = true;
    socket_.abort();
    closing_ = false;
}

bool RoomSignal::isOpen() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void RoomSignal::lost(bool refused, const QString& why) {
    // Both timers stop before the handler runs, so a reconnect it starts from within the call is
    // not undone afterwards.
    pingTimer_.stop();
    pongTimer_.stop();
    handler_.onSocketLost(refused, why);
}

void RoomSignal::startPinging(int intervalSeconds, int timeoutSeconds) {
    if (intervalSeconds <= 0) return;
    // The room's figures, held to an hour so that they stay timer intervals.
    constexpr int longestPingSeconds = 3600;
    intervalSeconds = std::min(intervalSeconds, longestPingSeconds);
    pingTimer_.start(intervalSeconds * 1000);
    // The deadline is never shorter than the ping interval: interval 10 with timeout 5 gives 10
    // seconds, with timeout 20 gives 20. Capping the interval first keeps the clamp's lower bound
    // from exceeding its upper one. The timer is only configured here; the next ping starts it.
    pongTimer_.setInterval(std::clamp(timeoutSeconds, intervalSeconds, longestPingSeconds) * 1000);
}

// The parsed envelope lives only for this call, so a handler must copy whatever it wants to keep.
// Bytes that fail to parse return before the deadline is stopped and do not count as a sign of
// life.
void RoomSignal::handleMessage(const QByteArray& bytes) {
    livekit::SignalResponse r;
    if (!r.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return;
    // Whatever arrives shows the room is alive.
    pongTimer_.stop();
    switch (r.message_case()) {
    case livekit::SignalResponse::kJoin:
        startPinging(r.join().ping_interval(), r.join().ping_timeout());
        handler_.onJoined(r.join());
        break;
    case livekit::SignalResponse::kReconnect:
        // No ping figures are read from a resume, so the interval left by the earlier join is
        // reused; it is 0 if no join ever set one, and then no pings start.
        if (!pingTimer_.isActive() && pingTimer_.interval() > 0) pingTimer_.start();
        handler_.onResumed(r.reconnect());
        break;
    case livekit::SignalResponse::kAnswer:
        handler_.onPublisherAnswer(r.answer().sdp(), r.answer().id());
        break;
    case livekit::SignalResponse::kOffer: {
        const std::map<std::string, std::string> mids(r.offer().mid_to_track_id().begin(),
                                                      r.offer().mid_to_track_id().end());
        handler_.onSubscriberOffer(r.offer().sdp(), r.offer().id(), mids);
        break;
    }
    case livekit::SignalResponse::kTrickle: {
        const auto candidate = readIceCandidateJson(r.trickle().candidateinit());
        // An empty candidate string, which WebRTC uses to mark the end of candidates, is dropped
        // along with unreadable ones.
        if (candidate && !candidate->candidate.empty()) handler_.onTrickle(r.trickle().target(), *candidate);
        break;
    }
    case livekit::SignalResponse::kTrackPublished:
        handler_.onTrackPublished(r.track_published().cid(), r.track_published().track());
        break;
    case livekit::SignalResponse::kTrackUnpublished:
        handler_.onTrackUnpublished(r.track_unpublished().track_sid());
        break;
    case livekit::SignalResponse::kUpdate:
        handler_.onParticipants({r.update().participants().begin(), r.update().participants().end()});
        break;
    case livekit::SignalResponse::kSpeakersChanged:
        handler_.onSpeakers({r.speakers_changed().speakers().begin(), r.speakers_changed().speakers().end()});
        break;
    case livekit::SignalResponse::kMute:
        handler_.onMuteAsked(r.mute().sid(), r.mute().muted());
        break;
    case livekit::SignalResponse::kStreamStateUpdate:
        handler_.onStreamStates(r.stream_state_update());
        break;
    case livekit::SignalResponse::kSubscribedQualityUpdate:
        handler_.onSubscribedQualities(r.subscribed_quality_update());
        break;
    case livekit::SignalResponse::kRequestResponse:
        // Acceptances are swallowed; only refusals reach the handler.
        if (r.request_response().reason() != livekit::RequestResponse::OK)
            handler_.onRequestRefused(r.request_response());
        break;
    case livekit::SignalResponse::kLeave:
        // Set before the handler is called, because the handler may open a new connection, which
        // clears the flag. Setting it afterwards would silence a real loss of that new connection.
        leaveReceived_ = true;
        pingTimer_.stop();
        pongTimer_.stop();
        handler_.onLeave(readRoomLeave(r.leave()));
        break;
    default:
        break;
    }
}

void RoomSignal::send(const livekit::SignalRequest& request) {
    // Requests made while the socket is not connected are dropped silently, not queued; a caller
    // that needs one delivered has to issue it again once connected.
    if (!isOpen()) return;
    std::string bytes;
    request.SerializeToString(&bytes);
    socket_.sendBinaryMessage(QByteArray::fromStdString(bytes));
}

// Calling mutable_offer() is what selects the kind of message in the envelope; the other senders
// work the same way, one kind per envelope. The id lets the caller match the answer, which is
// handed up with its own id.
void RoomSignal::sendOffer(const std::string& sdp, uint32_t id) {
    livekit::SignalRequest r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(sdp);
    r.mutable_offer()->set_id(id);
    send(r);
}

void RoomSignal::sendAnswer(const std::string& sdp, uint32_t id) {
    livekit::SignalRequest r;
    r.mutable_answer()->set_type("answer");
    r.mutable_answer()->set_sdp(sdp);
    r.mutable_answer()->set_id(id);
    send(r);
}

void RoomSignal::sendTrickle(livekit::SignalTarget target, const IceCandidate& candidate) {
    livekit::SignalRequest r;
    r.mutable_trickle()->set_candidateinit(iceCandidateJson(candidate));
    r.mutable_trickle()->set_target(target);
    send(r);
}

void RoomSignal::addTrack(const livekit::AddTrackRequest& request) {
    livekit::SignalRequest r;
    *r.mutable_add_track() = request;
    send(r);
}

void RoomSignal::setTrackMuted(const std::string& trackSid, bool muted) {
    livekit::SignalRequest r;
    r.mutable_mute()->set_sid(trackSid);
    r.mutable_mute()->set_muted(muted);
    send(r);
}

void RoomSignal::setSubscribed(const std::vector<std::string>& trackSids, bool subscribed) {
    livekit::SignalRequest r;
    for (const auto& sid : trackSids) r.mutable_subscription()->add_track_sids(sid);
    r.mutable_subscription()->set_subscribe(subscribed);
    send(r);
}

void RoomSignal::setTrackSettings(const std::vector<std::string>& trackSids, bool disabled, uint32_t width,
                                  uint32_t height) {
    livekit::SignalRequest r;
    auto* s = r.mutable_track_setting();
    for (const auto& sid : trackSids) s->add_track_sids(sid);
    s->set_disabled(disabled);
    s->set_width(width);
    s->set_height(height);
    send(r);
}

void RoomSignal::setAttributes(const std::map<std::string, std::string>& attributes) {
    livekit::SignalRequest r;
    for (const auto& [key, value] : attributes) (*r.mutable_update_metadata()->mutable_attributes())[key] = value;
    send(r);
}

void RoomSignal::leave() {
    livekit::SignalRequest r;
    r.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    r.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
    send(r);
    // Pushes the request towards the network at once, since a close() right after this aborts the
    // socket and discards what is still buffered.
    socket_.flush();
}

}  // namespace kavru::media_room
