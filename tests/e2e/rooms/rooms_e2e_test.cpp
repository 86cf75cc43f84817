// The program's room leases over the real media-room client, in the real
// room program on loopback: two devices in a call hear each other under the
// frame keys their seeds give, see each other in the room, and one leaving
// frees the room for a voice channel.
// GLib's headers name struct members "signals": they come before Qt's.
#include <gst/gst.h>

#include "core/calls/call_crypto.h"
#include "core/rooms/client_room_link.h"
#include "core/rooms/room_leases.h"
#include "core/settings/token_storage.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/e2e/media_room_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace kavru;
using namespace kavru::rooms;

namespace {

// SetUp starts the room program with this value and roomsE2eToken signs with it, so the two must
// stay the same for a token to be accepted.
const std::string kRoomsE2eSecret = "rooms-e2e-secret";

// A room token as the development service signs them.
QString roomsE2eToken(const std::string& room, const std::string& identity) {
    return QString::fromStdString(test::signedRoomToken(kRoomsE2eSecret, room, identity));
}

// Makes a 32-byte seed by repeating one character: 'a' gives 32 bytes of 0x61. Equal characters
// give equal seeds, which is how a test hands one device the very seed the other joined with. The
// length stands both in the array and in the span, and the two must change together.
SecureBytes roomsE2eSeed(char fill) {
    const QByteArray bytes(32, fill);
    return SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), 32));
}

// The service's token answers for one device: the room of a call is named
// by its conversation, a voice channel's by its id.
class RoomsE2eTokens final : public RoomTokens {
public:
    RoomsE2eTokens(quint16 port, std::string identity) : port_(port), identity_(std::move(identity)) {}
    QCoro::Task<RoomAddress> callRoom(QString conversationId) override {
        co_return address("call:" + conversationId.toStdString());
    }
    QCoro::Task<RoomAddress> channelRoom(QString channelId) override {
        co_return address("voice:" + channelId.toStdString());
    }

private:
    // Both kinds of room live at the same loopback address; only the signed token tells them
    // apart. The prefixes keep ids from colliding: conversation "x" becomes "call:x" and channel
    // "x" becomes "voice:x".
    RoomAddress address(const std::string& room) const {
        return RoomAddress{QStringLiteral("ws://127.0.0.1:%1").arg(port_), roomsE2eToken(room, identity_)};
    }
    quint16 port_;
    std::string identity_;
};

class RoomsE2eSignedIn final : public SignedInDevice {
public:
    explicit RoomsE2eSignedIn(QString userId) : userId_(std::move(userId)) {}
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId_); }
    // Every test device is number 1. This has to agree with the ":1" that RoomsE2eDevice appends
    // to the user id for its tokens, and with the "alice:1" and "bob:1" the tests listen for.
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return std::optional<int64_t>(1); }

private:
    QString userId_;
};

// One device of the program: its leases over its own controller and client,
// its microphone a steady tone.
struct RoomsE2eDevice {
    RoomsE2eDevice(quint16 port, const QString& userId, double toneHz)
        : links(
              [toneHz](std::optional<QString>) -> media_room::AudioSourceFactory {
                  // The tone is captured by value in both lambdas, since the inner one may run
                  // long after the constructor's parameter is gone. The requested microphone is
                  // ignored: any choice yields the same tone.
                  return [toneHz] {
                      GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
                      // The properties go through C varargs, so freq and volume must be passed as
                      // doubles; an integer literal here would be misread. is-live makes the
                      // source produce samples at real-time pace instead of as fast as it can.
                      if (source) g_object_set(source, "is-live", TRUE, "freq", toneHz, "volume", 0.5, nullptr);
                      return source;
                  };
              },
              true, false, nullptr,  // no sound server here: the rooms play nothing
              // Screen "0" is a moving test picture; no other screen is there.
              [](const QString& sourceId, int) -> media_room::VideoSourceFactory {
                  // An empty factory stands for a screen that does not exist. The screen-share
                  // test asks for "9" to get here.
                  if (sourceId != QStringLiteral("0")) return {};
                  return [] {
                      GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
                      if (source) g_object_set(source, "is-live", TRUE, nullptr);
                      return source;
                  };
              }),
          controller(links, Clock::system()),
          tokens(port, userId.toStdString() + ":1"),
          signedIn(userId),
          noiseSuppression(keychain),
          microphone(keychain),
          speaker(keychain),
          leases(controller, tokens, signedIn, noiseSuppression, microphone, speaker, Clock::system()) {}

    // What this device decoded of `from` until a second of it arrived.
    std::vector<int16_t> hear(const std::string& from) {
        std::vector<int16_t> heard;
        // Needs a link, so the device must have joined a room first. Each pass appends what the
        // client hands over, and the wait's result is not checked: if it gives up, the caller gets
        // the shorter recording and its tone check decides.
        test::spinUntil([&] {
            auto more = links.lastLink()->client().takeDecodedAudio(from);
            heard.insert(heard.end(), more.begin(), more.end());
            return heard.size() >= 48000;
        });
        return heard;
    }

    // Members are built in this order and destroyed in reverse, whatever the initialiser list
    // says. The links precede the controller, the keychain precedes the three services, and the
    // leases come last because they are built from nearly all the others.
    ClientRoomLinks links;
    ClientRoomController controller;
    RoomsE2eTokens tokens;
    RoomsE2eSignedIn signedIn;
    MemoryKeychainStore keychain;
    NoiseSuppressionService noiseSuppression;
    ChosenMicrophoneService microphone;
    ChosenSpeakerService speaker;
    RoomLeases leases;
};

// The outcome of one up() call, shared by the coroutine that writes it and the test that polls it.
// An empty error once done is true means the lease came up.
struct RoomsE2eUp {
    bool done = false;
    QString error;
};

template <class Lease>
std::shared_ptr<RoomsE2eUp> roomsE2eWatchUp(std::shared_ptr<Lease> lease) {
    // Starts up() without waiting, so a test can bring up several leases at once and then spin the
    // event loop. The lambda captures nothing and takes both pointers as parameters: parameters
    // are kept in the coroutine's frame, whereas captures would die with the temporary lambda at
    // the end of the statement.
    auto up = std::make_shared<RoomsE2eUp>();
    [](std::shared_ptr<Lease> lease, std::shared_ptr<RoomsE2eUp> up) -> QCoro::Task<> {
        try {
            co_await lease->up();
        } catch (const std::exception& error) {
            up->error = QString::fromUtf8(error.what());
        }
        // Set after success and after a caught exception alike, so a failed join ends the wait at
        // once and shows its text instead of running into the timeout.
        up->done = true;
    }(std::move(lease), up);
    return up;
}

// GoogleTest builds a new fixture for each test, so each gets its own room program and no
// participants carry over. Devices are created in the test bodies because the port is known only
// after SetUp.
class RoomsE2eTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room_.start(kRoomsE2eSecret, {"--departure-wait-ms", "500"})); }

    test::MediaRoomProcess room_;
};

TEST_F(RoomsE2eTest, TwoDevicesInACallHearEachOtherAndTheRoomIsFreeForAVoiceChannelAfter) {
    // The two pitches differ so that each side can be checked for the other's tone; a device
    // hearing itself would not pass.
    RoomsE2eDevice alice(room_.port(), QStringLiteral("alice"), 440);
    RoomsE2eDevice bob(room_.port(), QStringLiteral("bob"), 660);
    // Declared before the subscription whose callback writes to it, so it outlives that
    // subscription. It keeps each reported count, and the checks look at the latest.
    std::vector<int> othersAtAlice;
    Subscription watching =
        alice.leases.watchPresence(QStringLiteral("call-1"), [&](int others) { othersAtAlice.push_back(others); });

    auto aliceCall = alice.leases.joinCall(QStringLiteral("call-1"), QStringLiteral("c1"), roomsE2eSeed('a'));
    auto bobCall = bob.leases.joinCall(QStringLiteral("call-1"), QStringLiteral("c1"), roomsE2eSeed('b'));
    // Each side learns the other's seed over the signalling, whenever it comes.
    aliceCall->setRemoteKey(QStringLiteral("bob"), 1, roomsE2eSeed('b'), 0);
    auto aliceUp = roomsE2eWatchUp(aliceCall);
    auto bobUp = roomsE2eWatchUp(bobCall);
    ASSERT_TRUE(test::spinUntil([&] { return aliceUp->done && bobUp->done; }));
    EXPECT_EQ(aliceUp->error, QString());
    EXPECT_EQ(bobUp->error, QString());
    // Alice got Bob's seed before joining, but Bob gets hers only once both are up, so one run
    // covers a key that comes early and one that comes late.
    bobCall->setRemoteKey(QStringLiteral("alice"), 1, roomsE2eSeed('a'), 0);

    const auto atBob = bob.hear("alice:1");
    const auto atAlice = alice.hear("bob:1");
    EXPECT_GT(test::goertzel(atBob, 440), 0.01);
    EXPECT_GT(test::goertzel(atAlice, 660), 0.01);
    EXPECT_TRUE(test::spinUntil([&] { return !othersAtAlice.empty() && othersAtAlice.back() == 1; }));

    // Bob hangs up: Alice sees the room empty; Bob's device holds no room.
    bool released = false;
    // The lease is a by-value parameter, so the coroutine's frame keeps it alive while release()
    // is pending; the flag is a reference to the local above.
    [](std::shared_ptr<calls::CallLease> lease, bool& released) -> QCoro::Task<> {
        co_await lease->release();
        released = true;
    }(bobCall, released);
    ASSERT_TRUE(test::spinUntil([&] { return released; }));
    // Read without spinning: the device must already count as free when release() completes.
    EXPECT_FALSE(bob.leases.busy().value());
    EXPECT_TRUE(test::spinUntil([&] { return othersAtAlice.back() == 0; }));

    // Bob's device joins a voice channel in the room it let go.
    auto voice = bob.leases.joinChannel(QStringLiteral("lounge"), 1, calls::OccupantKinds{{QStringLiteral("bob")}, {}},
                                        roomsE2eSeed('v'));
    auto voiceUp = roomsE2eWatchUp(voice);
    ASSERT_TRUE(test::spinUntil([&] { return voiceUp->done; }));
    EXPECT_EQ(voiceUp->error, QString());
    // This is the same controller that carried the call, so it shows that a released room leaves
    // it able to connect again.
    EXPECT_TRUE(bob.controller.connected());
}

TEST_F(RoomsE2eTest, TwoMembersOfAVoiceChannelHearEachOtherUnderTheirChannelKeys) {
    RoomsE2eDevice alice(room_.port(), QStringLiteral("alice"), 440);
    RoomsE2eDevice bob(room_.port(), QStringLiteral("bob"), 660);
    const calls::OccupantKinds members{{QStringLiteral("alice"), QStringLiteral("bob")}, {}};
    auto aliceVoice = alice.leases.joinChannel(QStringLiteral("lounge"), 5, members, roomsE2eSeed('a'));
    auto bobVoice = bob.leases.joinChannel(QStringLiteral("lounge"), 9, members, roomsE2eSeed('b'));
    // A channel key is filed under the full identity, "bob:1", where a call takes user and device
    // number apart. The last number repeats the one its owner joined with: Bob joined with 9, so
    // Alice files his seed under 9, and Bob files hers under 5.
    aliceVoice->setRemoteKey(QStringLiteral("bob:1"), roomsE2eSeed('b'), 9);
    bobVoice->setRemoteKey(QStringLiteral("alice:1"), roomsE2eSeed('a'), 5);
    auto aliceUp = roomsE2eWatchUp(aliceVoice);
    auto bobUp = roomsE2eWatchUp(bobVoice);
    ASSERT_TRUE(test::spinUntil([&] { return aliceUp->done && bobUp->done; }));
    EXPECT_EQ(aliceUp->error, QString());
    EXPECT_EQ(bobUp->error, QString());

    EXPECT_GT(test::goertzel(bob.hear("alice:1"), 440), 0.01);
    EXPECT_GT(test::goertzel(alice.hear("bob:1"), 660), 0.01);
}

}  // namespace

TEST_F(RoomsE2eTest, AScreenSharedInACallIsSeenByTheOtherAndAScreenThatIsNotThereFailsAlone) {
    RoomsE2eDevice alice(room_.port(), QStringLiteral("alice"), 440);
    RoomsE2eDevice bob(room_.port(), QStringLiteral("bob"), 660);
    auto aliceCall = alice.leases.joinCall(QStringLiteral("call-2"), QStringLiteral("c2"), roomsE2eSeed('a'));
    auto bobCall = bob.leases.joinCall(QStringLiteral("call-2"), QStringLiteral("c2"), roomsE2eSeed('b'));
    aliceCall->setRemoteKey(QStringLiteral("bob"), 1, roomsE2eSeed('b'), 0);
    bobCall->setRemoteKey(QStringLiteral("alice"), 1, roomsE2eSeed('a'), 0);
    auto aliceUp = roomsE2eWatchUp(aliceCall);
    auto bobUp = roomsE2eWatchUp(bobCall);
    ASSERT_TRUE(test::spinUntil([&] { return aliceUp->done && bobUp->done; }));
    ASSERT_EQ(aliceUp->error, QString());

    std::vector<QString> failures;
    Subscription failing = alice.controller.screenShareFailures().listen([&](QString why) { failures.push_back(why); });
    // True means only that the request was accepted. That screen 9 is missing comes later through
    // screenShareFailures, hence the wait below.
    EXPECT_TRUE(alice.controller.startScreenShare({QStringLiteral("9"), 640, 360, 15, 1'000'000}));
    ASSERT_TRUE(test::spinUntil([&] { return !failures.empty(); }));
    // The failed share must not take the call down with it; the next share runs in the same room.
    EXPECT_TRUE(alice.controller.connected());

    ASSERT_TRUE(alice.controller.startScreenShare({QStringLiteral("0"), 640, 360, 15, 1'000'000}));
    std::vector<media_room::DecodedVideoFrame> seen;
    ASSERT_TRUE(test::spinUntil([&] {
        // Frames are gathered over many passes until ten have come, so a single stray picture is
        // not enough.
        const auto more = bob.links.lastLink()->client().takeDecodedVideo("alice:1");
        seen.insert(seen.end(), more.begin(), more.end());
        return seen.size() >= 10;
    })) << "no shared picture reached bob";
    EXPECT_EQ(seen.back(), (media_room::DecodedVideoFrame{640, 360}));
    // Comparing the whole list also proves that the working share of screen "0" added no failure.
    EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("the screen 9 cannot be captured")});

    // The share goes with the room: nothing is shared outside one.
    bool released = false;
    [](std::shared_ptr<calls::CallLease> lease, bool& released) -> QCoro::Task<> {
        co_await lease->release();
        released = true;
    }(aliceCall, released);
    ASSERT_TRUE(test::spinUntil([&] { return released; }));
    // The same request was accepted while the call was up, so only the released room can account
    // for the refusal, which is immediate this time.
    EXPECT_FALSE(alice.controller.startScreenShare({QStringLiteral("0"), 640, 360, 15, 1'000'000}));
}
