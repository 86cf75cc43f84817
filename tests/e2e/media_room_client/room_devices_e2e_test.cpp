// The devices of a client in a live room, over a PulseAudio server of the
// test's own: what one client's microphone hears plays on the other's
// chosen speaker, and either device moves while both stay in the room, the
// audio arriving again after the move.
#include "platform/media_room/media_elements.h"
#include "platform/media_room/room_client.h"
#include "tests/e2e/media_room_rig.h"
#include "tests/unit/media_room/private_pulse.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <cstring>
#include <memory>
#include <optional>

using namespace kavru::media_room;

namespace {

// Sends tones through a live room and measures where they come out. A tone played into a null sink
// is captured through that sink's remapped monitor as a microphone, carried by the room from alice
// to bob, and read back from the monitor of the receiving speaker, where a Goertzel filter gives
// its strength. The fixture keeps one sound server for the whole suite but starts a new room,
// media thread and pair of participants for each test. Device moves are asked of the client and
// answered later through a callback, so tests wait on the Qt event loop before they listen.
const std::string kDevicesRoomSecret = "devices-room-secret";

// Repeats one byte over the whole key, so two participants given the same fill hold the same key
// without passing it between them.
kavru::SecureBytes devicesFrameKey(uint8_t fill) {
    kavru::SecureBytes key(kFrameKeySize);
    std::memset(key.data(), fill, key.size());
    return key;
}

// The null sinks the test plays into and listens on, and the microphones
// made of two of them (a sink's monitor is never offered as a microphone).
QStringList devicesPulseModules() {
    // The sinks stand first in the list because each remapped source names a sink's monitor as its
    // master: `kavru_mic_one` yields `kavru_mic_one.monitor`, offered as `kavru_mic_one_in`.
    QStringList modules;
    for (const char* sink : {"kavru_mic_one", "kavru_mic_two", "kavru_ear_one", "kavru_ear_two", "kavru_ear_alice"})
        modules << QStringLiteral("load-module module-null-sink sink_name=%1").arg(QLatin1String(sink));
    for (const char* mic : {"kavru_mic_one", "kavru_mic_two"})
        modules << QStringLiteral("load-module module-remap-source master=%1.monitor source_name=%1_in")
                       .arg(QLatin1String(mic));
    return modules;
}

// A running pipeline, stopped with its owner.
class DevicesPipeline {
public:
    // A description that yields no pipeline leaves `pipeline_` null, which the destructor accepts.
    // Playback starts here, so a tone or an ear runs from its construction on.
    explicit DevicesPipeline(const std::string& description) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) g_error_free(error);
        if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~DevicesPipeline() {
        if (!pipeline_) return;
        // GStreamer wants an element in the NULL state before its last reference goes; this step
        // also stops the streaming threads and lets go of the sound device.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    // The lookup returns a new reference, which the caller has to drop with `gst_object_unref`.
    GstElement* element(const char* name) const { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }

private:
    GstElement* pipeline_ = nullptr;
};

// A tone played into a null sink: what its microphone hears.
std::unique_ptr<DevicesPipeline> devicesTone(const char* sink, double frequency) {
    return std::make_unique<DevicesPipeline>("audiotestsrc is-live=true volume=0.5 freq=" + std::to_string(frequency) +
                                             " ! audioconvert ! pulsesink device=" + sink);
}

// What a speaker plays, read from its monitor as 48 kHz mono samples.
class DevicesEar {
public:
    // The caps match what `tone` relies on: 16-bit samples for the cast and 48000 Hz for the
    // filter's default rate. With `sync=false` samples are handed over as they arrive instead of
    // at their clock time.
    explicit DevicesEar(const std::string& sink)
        : pipeline_("pulsesrc device=" + sink +
                    ".monitor ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                    "appsink name=out sync=false") {}

    // The power of `frequency` in a fresh half-second of what plays (none
    // when the half-second did not come).
    std::optional<double> tone(double frequency) {
        GstElement* out = pipeline_.element("out");
        // What played before this moment is not what is asked about.
        while (GstSample* old = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 0)) gst_sample_unref(old);
        std::vector<int16_t> heard;
        // The zero timeout makes each pull return at once, so the event loop is never blocked
        // between polls. The wait itself ends after `spinUntil`'s default of 20 s.
        kavru::test::spinUntil([&] {
            while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 0)) {
                GstMapInfo map;
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    const auto* samples = reinterpret_cast<const int16_t*>(map.data);
                    // The map counts bytes, two to a sample: a buffer of 960 bytes adds 480
                    // samples, or 10 ms.
                    heard.insert(heard.end(), samples, samples + map.size / sizeof(int16_t));
                    gst_buffer_unmap(buffer, &map);
                }
                gst_sample_unref(sample);
            }
            // 24000 samples at 48000 Hz are half a second. The last buffer may overshoot; the
            // filter divides by the real count, so the extra samples do no harm.
            return heard.size() >= 24000;
        });
        gst_object_unref(out);
        if (heard.size() < 24000) return std::nullopt;
        return kavru::test::goertzel(heard, frequency);
    }

    // Listens (30 s at most) until `frequency` plays clearly: true when it did.
    bool hears(double frequency) {
        // The deadline is looked at between measurements only, so a measurement already begun runs
        // to its end and can still answer true.
        for (QDeadlineTimer bound(30000); !bound.hasExpired();) {
            const auto level = tone(frequency);
            // A sine of amplitude A reads about A²/4. The test tone at volume 0.5 would give
            // 0.0625 unaltered, and 0.005 corresponds to an amplitude near 0.14, which leaves room
            // for losses on the way.
            if (level && *level > 0.005) return true;
        }
        return false;
    }

private:
    DevicesPipeline pipeline_;
};

class DevicesRecorder : public RoomClientHandler {
public:
    void onConnected() override { connected = true; }
    void onRemoteAudio(const std::string& identity) override { remoteAudio.insert(identity); }
    void onLost(const std::string& why) override { lost = why; }
    bool connected = false;
    std::set<std::string> remoteAudio;
    std::optional<std::string> lost;
};

// A participant whose pipeline runs on the one media thread all share.
struct DevicesParticipant {
    // `keys` and `events` are declared before `client`, so they exist when it is built and outlive
    // it when the participant is destroyed. Keep that order.
    explicit DevicesParticipant(MediaThread& thread) : client(std::make_unique<RoomClient>(keys, events, &thread)) {}
    std::shared_ptr<FrameKeyProvider> keys = std::make_shared<FrameKeyProvider>();
    DevicesRecorder events;
    std::unique_ptr<RoomClient> client;
};

// The answer to a device move, once it came.
// The answer to a device move, once it came (kept alive by the answer
// itself, so a late one never writes into a finished test).
struct DevicesMove {
    struct Answer {
        // Kept apart from `error`, because an empty error also means success and could not show
        // whether the answer has come.
        bool answered = false;
        std::optional<std::string> error;
    };
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    // The callback holds its own share of the answer. Nothing resets `answered`, so each move that
    // is waited for needs a new `DevicesMove`.
    DeviceMoved done() {
        return [answer = answer](std::optional<std::string> e) {
            answer->answered = true;
            answer->error = std::move(e);
        };
    }
};

// The sound server is shared by the suite, so a default device set by one test is still set in the
// next; tests that depend on a default set it themselves first.
class MediaRoomDevicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse = new kavru::media_room::test::PrivatePulse(devicesPulseModules());
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete pulse;
        pulse = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(pulse->ready());
        ASSERT_TRUE(room_.start(kDevicesRoomSecret, {}));
        // Alice talks on her first microphone and plays on her own speaker;
        // Bob only listens, on his first speaker.
        for (DevicesParticipant* p : {&alice, &bob}) p->keys->setKey(devicesFrameKey(0xA1), 1, "alice:1");
        // Both providers hold alice's key under index 1, so she has to send under that same index
        // for bob to find the matching key.
        alice.client->setOwnKeyIndex(1);
        join(alice, "alice:1", systemMicrophone("kavru_mic_one_in"), QStringLiteral("kavru_ear_alice"));
        join(bob, "bob:1", {}, QStringLiteral("kavru_ear_one"));
        ASSERT_TRUE(kavru::test::spinUntil([&] { return bob.events.remoteAudio.count("alice:1") > 0; }));
    }

    // The token is signed with the secret the room was started with and names the same call for
    // everyone. A failed assertion returns from this helper alone, not from its caller.
    void join(DevicesParticipant& p, const std::string& identity, AudioSourceFactory microphone, QString speaker) {
        RoomJoin j;
        j.url = QStringLiteral("ws://127.0.0.1:%1").arg(room_.port());
        j.token = QString::fromStdString(kavru::test::signedRoomToken(kDevicesRoomSecret, "call:devices", identity));
        j.transport.loopbackOnly = true;
        j.transport.speaker = std::move(speaker);
        p.client->connect(j, std::move(microphone));
        ASSERT_TRUE(kavru::test::spinUntil([&] { return p.events.connected; })) << identity << " did not join";
    }

    // Waits for the move's answer.
    static std::optional<std::string> answerOf(DevicesMove& move) {
        // An expectation rather than an assertion, since the method returns a value. After a
        // timeout the empty error looks like success, but the test has already been marked as
        // failed.
        EXPECT_TRUE(kavru::test::spinUntil([&] { return move.answer->answered; })) << "the move was never answered";
        return move.answer->error;
    }

    static inline kavru::media_room::test::PrivatePulse* pulse = nullptr;
    kavru::test::MediaRoomProcess room_;
    // Declared before the participants, so the thread they share is destroyed after both of their
    // clients.
    MediaThread thread;
    DevicesParticipant alice{thread};
    DevicesParticipant bob{thread};
};

}  // namespace

TEST_F(MediaRoomDevicesTest, TheMicrophoneMovesInTheRoomAndIsHeardFromTheNewDevice) {
    // Both tones play from the start at different pitches, so the pitch heard at bob's speaker
    // tells which microphone is being captured.
    auto first = devicesTone("kavru_mic_one", 440);
    auto second = devicesTone("kavru_mic_two", 660);
    DevicesEar ear("kavru_ear_one");
    ASSERT_TRUE(ear.hears(440)) << "alice's first microphone plays on bob's speaker";

    DevicesMove move;
    ASSERT_TRUE(alice.client->switchMicrophone(QStringLiteral("kavru_mic_two_in"), move.done()));
    EXPECT_EQ(answerOf(move), std::nullopt);
    EXPECT_TRUE(ear.hears(660)) << "the second microphone is heard after the move";
    // Checked after 660 Hz was heard, when the move has taken effect. `value_or(1)` turns a
    // missing half-second into a failure instead of letting it pass for silence.
    EXPECT_LT(ear.tone(440).value_or(1), 0.0005) << "the first microphone is no longer captured";
    EXPECT_FALSE(alice.events.lost) << "alice stayed in the room";
    EXPECT_FALSE(bob.events.lost);
}

TEST_F(MediaRoomDevicesTest, TheSpeakerMovesInTheRoomAndPlaysOnTheNewDevice) {
    auto tone = devicesTone("kavru_mic_one", 440);
    DevicesEar before("kavru_ear_one");
    // Both ears listen before the move, so the old speaker can be measured afterwards with the
    // same pipeline that heard the tone.
    DevicesEar after("kavru_ear_two");
    ASSERT_TRUE(before.hears(440));

    DevicesMove move;
    ASSERT_TRUE(bob.client->switchSpeaker(QStringLiteral("kavru_ear_two"), move.done()));
    EXPECT_EQ(answerOf(move), std::nullopt);
    EXPECT_TRUE(after.hears(440)) << "alice is heard on the new speaker";
    EXPECT_LT(before.tone(440).value_or(1), 0.0005) << "nothing plays on the old one";
    EXPECT_FALSE(bob.events.lost) << "bob stayed in the room";
}

TEST_F(MediaRoomDevicesTest, ADeviceThatIsNotListedIsRefusedAndTheRoomKeepsItsOwn) {
    auto tone = devicesTone("kavru_mic_one", 440);
    DevicesEar ear("kavru_ear_one");
    ASSERT_TRUE(ear.hears(440));

    struct Row {
        const char* what;
        std::function<bool(DevicesMove&)> ask;
        std::string error;
    };
    const std::vector<Row> rows{
        {"a microphone",
         [&](DevicesMove& m) { return alice.client->switchMicrophone(QStringLiteral("kavru_gone_in"), m.done()); },
         "the chosen microphone is not listed: kavru_gone_in"},
        {"a sink's monitor as a microphone",
         [&](DevicesMove& m) {
             return alice.client->switchMicrophone(QStringLiteral("kavru_mic_two.monitor"), m.done());
         },
         "the chosen microphone is not listed: kavru_mic_two.monitor"},
        {"a speaker", [&](DevicesMove& m) { return bob.client->switchSpeaker(QStringLiteral("kavru_gone"), m.done()); },
         "the chosen speaker is not listed: kavru_gone"},
    };
    for (const Row& row : rows) {
        DevicesMove move;
        // The request itself is accepted even for an unknown device; the refusal arrives in the
        // answer. The final test covers requests that are turned down at once.
        ASSERT_TRUE(row.ask(move)) << row.what;
        EXPECT_EQ(answerOf(move), row.error) << row.what;
        // The tone crosses alice's microphone and bob's speaker, so this one check shows that
        // neither device changed.
        EXPECT_TRUE(ear.hears(440)) << row.what << ": the room kept its devices";
    }
    EXPECT_FALSE(alice.events.lost);
    EXPECT_FALSE(bob.events.lost);
}

TEST_F(MediaRoomDevicesTest, TheSystemDefaultIsWhatTheSystemNamesDefaultNow) {
    auto first = devicesTone("kavru_mic_one", 440);
    auto second = devicesTone("kavru_mic_two", 660);
    DevicesEar ear("kavru_ear_one");
    DevicesEar other("kavru_ear_two");
    ASSERT_TRUE(ear.hears(440));

    // Both clients joined with devices chosen by name; the new defaults matter to them once an
    // empty name asks for the default.
    ASSERT_TRUE(pulse->command({QStringLiteral("set-default-source"), QStringLiteral("kavru_mic_two_in")}));
    ASSERT_TRUE(pulse->command({QStringLiteral("set-default-sink"), QStringLiteral("kavru_ear_two")}));
    DevicesMove microphone;
    ASSERT_TRUE(alice.client->switchMicrophone(QString(), microphone.done()));
    EXPECT_EQ(answerOf(microphone), std::nullopt);
    DevicesMove speaker;
    ASSERT_TRUE(bob.client->switchSpeaker(QString(), speaker.done()));
    EXPECT_EQ(answerOf(speaker), std::nullopt);
    // 660 Hz enters only the second microphone and bob began on the first speaker, so hearing it
    // here takes both moves.
    EXPECT_TRUE(other.hears(660)) << "the default microphone, heard on the default speaker";
}

TEST_F(MediaRoomDevicesTest, AChosenSpeakerThatIsGoneGivesWayToTheDefaultAtTheJoin) {
    ASSERT_TRUE(pulse->command({QStringLiteral("set-default-sink"), QStringLiteral("kavru_ear_two")}));
    auto aliceVoice = devicesTone("kavru_mic_one", 440);
    DevicesEar defaultEar("kavru_ear_two");
    DevicesParticipant carol{thread};
    // Carol needs alice's key under the same index before she can play what alice sends.
    carol.keys->setKey(devicesFrameKey(0xA1), 1, "alice:1");
    join(carol, "carol:1", {}, QStringLiteral("kavru_gone"));
    // Alice and bob play on other sinks, so a tone on this one can only come through carol.
    EXPECT_TRUE(defaultEar.hears(440)) << "carol hears alice on the default speaker";
    EXPECT_FALSE(carol.events.lost) << "carol stayed in the room";
}

TEST_F(MediaRoomDevicesTest, NothingMovesWhereThereIsNoSuchDevice) {
    // Bob publishes no microphone; a client that plays nothing has no speaker.
    DevicesParticipant carol{thread};
    // Built by hand because `join` sets a speaker name, while this participant must have neither
    // speaker nor microphone.
    RoomJoin j;
    j.url = QStringLiteral("ws://127.0.0.1:%1").arg(room_.port());
    j.token = QString::fromStdString(kavru::test::signedRoomToken(kDevicesRoomSecret, "call:devices", "carol:1"));
    j.transport.loopbackOnly = true;
    carol.client->connect(j);
    ASSERT_TRUE(kavru::test::spinUntil([&] { return carol.events.connected; }));
    DevicesMove unused;
    // False means there is nothing to move. No answer is awaited, so one `DevicesMove` serves both
    // calls.
    EXPECT_FALSE(bob.client->switchMicrophone(QStringLiteral("kavru_mic_two_in"), unused.done()));
    EXPECT_FALSE(carol.client->switchSpeaker(QStringLiteral("kavru_ear_two"), unused.done()));
}
