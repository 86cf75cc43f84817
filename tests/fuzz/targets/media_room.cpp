// What a media room sends this client: signalling envelopes from the room's
// socket (with the ICE candidates and offers inside them) and media frames
// from other participants, encrypted or forged. The first byte picks the
// door. Nothing may crash; a frame this side encrypts opens to the same
// bytes, and a frame that is not one of ours never opens in the clear.
//
// KAVRU_FUZZ_WRITE_SEEDS=<folder> writes the seed inputs there.

#include "tests/fuzz/support/fuzz_support.h"

#include "platform/media_room/frame_cryptor.h"
#include "platform/media_room/frame_keys.h"
#include "platform/media_room/room_signal.h"

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

namespace kavru::media_room {
namespace {

enum RoomDoor : uint8_t { signalDoor, opusDoor, vp8Door, textDoor, roomDoors };

// Touches everything the room said, as the client does.
struct ReadingHandler : RoomSignalHandler {
    std::size_t seen = 0;
    void onJoined(const livekit::JoinResponse& join) override { seen += std::size_t(join.other_participants_size()); }
    void onSubscriberOffer(const std::string& sdp, uint32_t, const std::map<std::string, std::string>& mids) override {
        seen += offerMidTrackSids(sdp).size() + mids.size();
    }
    void onTrickle(livekit::SignalTarget, const IceCandidate& c) override { seen += iceCandidateJson(c).size(); }
    void onParticipants(const std::vector<livekit::ParticipantInfo>& p) override { seen += p.size(); }
    void onSpeakers(const std::vector<livekit::SpeakerInfo>& s) override { seen += s.size(); }
    void onLeave(const RoomLeave& leave) override { seen += std::size_t(leave.kind); }
};

struct RoomFuzzWorld {
    FrameKeyProvider keys;
    ReadingHandler handler;
    RoomSignal signal{handler};
    RoomFuzzWorld() {
        Bytes raw(kFrameKeySize);
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 + 1);
        keys.setKey(SecureBytes(raw), 0, "peer");
        keys.setKey(SecureBytes(raw), 3, "peer");
    }
};

Bytes roomInput(RoomDoor door, const std::string& body) {
    Bytes out{uint8_t(door)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Seeds: a join with a ping interval, an offer, a trickle, a leave, frames.
std::vector<std::pair<std::string, Bytes>> roomSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    auto envelope = [&](const char* name, const livekit::SignalResponse& r) {
        seeds.emplace_back(name, roomInput(signalDoor, r.SerializeAsString()));
    };
    livekit::SignalResponse join;
    join.mutable_join()->set_ping_interval(5);
    join.mutable_join()->set_ping_timeout(15);
    join.mutable_join()->add_other_participants()->set_identity("peer");
    envelope("join", join);
    const std::string sdp =
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=msid:PA_1|TR_a audio\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=ssrc:5 msid:PA_1|TR_v video\r\n";
    livekit::SignalResponse offer;
    offer.mutable_offer()->set_sdp(sdp);
    offer.mutable_offer()->set_id(2);
    (*offer.mutable_offer()->mutable_mid_to_track_id())["0"] = "TR_a";
    envelope("offer", offer);
    livekit::SignalResponse trickle;
    trickle.mutable_trickle()->set_candidateinit(
        iceCandidateJson(IceCandidate{1, "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}));
    envelope("trickle", trickle);
    livekit::SignalResponse leave;
    leave.mutable_leave()->set_reason(livekit::ROOM_DELETED);
    envelope("leave", leave);
    seeds.emplace_back("sdp", roomInput(textDoor, sdp));
    seeds.emplace_back("candidate", roomInput(textDoor, R"({"candidate":"c","sdpMid":"0","sdpMLineIndex":0})"));
    seeds.emplace_back("opus", roomInput(opusDoor, std::string(40, 'o')));
    seeds.emplace_back("vp8-key", roomInput(vp8Door, std::string("\x10\x02\x00\x9d\x01\x2a\x40\x01\xf0\x00", 10) +
                                                         std::string(60, 'v')));
    return seeds;
}

void openFrame(RoomFuzzWorld& w, FrameCodec codec, std::span<const uint8_t> frame) {
    FrameCryptor receiver(w.keys, "peer");
    FrameCryptor sender(w.keys, "peer");
    // Bytes as a peer sent them: dropped unless a genuine frame, never
    // passed on in the clear.
    const FrameResult forged = receiver.decrypt(codec, frame);
    if (forged.ok()) fuzz::broken("a frame opened that no key sealed");
    if (!forged.frame.empty()) fuzz::broken("a dropped frame was passed on");
    // The same bytes as this side's media: sealed, they open to themselves.
    sender.setKeyIndex(3);
    const FrameResult sealed = sender.encrypt(codec, frame);
    if (!sealed.ok()) {
        if (!frame.empty()) fuzz::broken("a frame could not be sealed");
        return;
    }
    const FrameResult opened = receiver.decrypt(codec, sealed.frame);
    if (!opened.ok() || !std::equal(opened.frame.begin(), opened.frame.end(), frame.begin(), frame.end()))
        fuzz::broken("a sealed frame did not open to itself");
}

}  // namespace
}  // namespace kavru::media_room

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru::media_room;
    static RoomFuzzWorld world;
    static const bool wrote = [] {
        const QByteArray folder = qgetenv("KAVRU_FUZZ_WRITE_SEEDS");
        if (folder.isEmpty()) return false;
        QDir().mkpath(QString::fromLocal8Bit(folder));
        for (const auto& [name, bytes] : roomSeeds()) {
            QFile f(QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(name));
            if (!f.open(QIODevice::WriteOnly)) kavru::fuzz::broken("cannot write a seed");
            f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
        return true;
    }();
    (void)wrote;
    if (size < 1) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    switch (RoomDoor(data[0] % roomDoors)) {
    case signalDoor:
        world.signal.handleMessage(QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size())));
        break;
    case opusDoor:
        openFrame(world, FrameCodec::Opus, body);
        break;
    case vp8Door:
        openFrame(world, FrameCodec::Vp8, body);
        break;
    case textDoor: {
        const std::string text(body.begin(), body.end());
        (void)offerMidTrackSids(text);
        if (const auto c = readIceCandidateJson(text)) (void)iceCandidateJson(*c);
        break;
    }
    case roomDoors:
        break;
    }
    return 0;
}
