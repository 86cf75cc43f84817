/*
 * Runs the voice and video page without sound or camera hardware. `VoiceVideoRig` builds the
 * preference services on one in-memory keychain and gives them, with the fakes, to the real device
 * picks and microphone test; `services()` then hands the set to the page's body. A test steers the
 * fakes through plain public fields that are read when a call runs, so a field has to be set
 * before the call it should affect. Fakes that fail throw inside a coroutine, so the error comes
 * to whoever awaits the task. Camera opens can also be held until `release`.
 */
#pragma once

// The voice and video page over fakes: in-memory preferences, device lists
// the test sets, a room whose busy flag, microphone levels and device
// choices the test drives, a microphone loop that always starts (or
// fails), the live shortcuts' pause as a counter and the host's
// input-monitoring answer. The device picks and the microphone test are
// the real ones.

#include "base/async/completer.h"
#include "base/async/spawn.h"
#include "base/time/clock.h"
#include "core/calls/app_resumes.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/microphone_test.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/hid_usage.h"
#include "core/settings/shortcut_prefs.h"
#include "features/account/account_ports.h"
#include "features/settings/voice_video_body.h"
#include "features/voice/audio_devices.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/media_room/video_track.h"
#include "platform/url/url_opener.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::settings::test {

// One object serves both interfaces, so the rig passes it twice to `picks`. The answers are
// copies: editing a list later shows at the next read.
class VvDevices final : public calls::MicrophoneDevices, public calls::SpeakerDevices {
public:
    QCoro::Task<std::vector<calls::MicrophoneDevice>> audioInputs() override {
        if (microphonesFail) throw std::runtime_error("no microphone list");
        std::vector<calls::MicrophoneDevice> copy = microphones;
        co_return copy;
    }
    QCoro::Task<std::vector<calls::SpeakerDevice>> audioOutputs() override {
        if (speakersFail) throw std::runtime_error("no speaker list");
        std::vector<calls::SpeakerDevice> copy = speakers;
        co_return copy;
    }
    // "mic-usb" and, below, "spk-head" are the ids that `voiceVideoShown` chooses for its
    // "devices" state, so they must stay in step. The third microphone has only spaces for a
    // label, which gives the page a device without a readable name.
    std::vector<calls::MicrophoneDevice> microphones{{QStringLiteral("default"), QStringLiteral("Default")},
                                                     {QStringLiteral("mic-usb"), QStringLiteral("USB Microphone")},
                                                     {QStringLiteral("mic-blank"), QStringLiteral("  ")}};
    std::vector<calls::SpeakerDevice> speakers{{QStringLiteral("spk-desk"), QStringLiteral("Desk Speakers")},
                                               {QStringLiteral("spk-head"), QStringLiteral("Headphones")}};
    bool microphonesFail = false;
    bool speakersFail = false;
};

// The room: the choice is stored as the real lease service does, and the
// outcome of a microphone move is the test's.
class VvRoom final : public calls::RoomMedia {
public:
    VvRoom(ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker)
        : microphone_(microphone), speaker_(speaker) {}
    Observable<bool>& busy() override { return busy_; }
    Stream<calls::RoomLease>& leases() override { return leases_; }
    // The preference is stored before the outcome is given, so a caller that has the outcome finds
    // the choice already there. A microphone gives `microphoneOutcome`; a speaker gives
    // `onlyRemembered`, and so does any other choice, which stores nothing. `choice` is a by-value
    // parameter kept in the coroutine, so `mic` and `out` stay valid across the awaits.
    QCoro::Task<calls::ChoiceOutcome> choose(calls::DeviceChoice choice) override {
        if (const auto* mic = std::get_if<calls::MicrophoneChoice>(&choice)) {
            co_await microphone_.setDeviceId(mic->deviceId);
            co_return microphoneOutcome;
        }
        if (const auto* out = std::get_if<calls::SpeakerChoice>(&choice)) co_await speaker_.setDeviceId(out->deviceId);
        co_return calls::ChoiceOutcome::onlyRemembered;
    }
    Stream<double>& microphoneLevels() override { return levels_; }
    void sendLevel(double level) { levels_.add(level); }

    calls::ChoiceOutcome microphoneOutcome = calls::ChoiceOutcome::onlyRemembered;

private:
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    Observable<bool> busy_{false};
    Stream<calls::RoomLease> leases_;
    Stream<double> levels_;
};

class VvLoop final : public calls::MicrophoneLoopback {
public:
    // Holds a reference to the level in `VvLoops`, so a test can change the reading while a loop
    // is open, and `VvLoops` must outlive its loops.
    explicit VvLoop(double& level) : level_(level) {}
    QCoro::Task<> connect() override { co_return; }
    QCoro::Task<> arrived() override { co_return; }
    QCoro::Task<double> level() override { co_return level_; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> close() override { co_return; }

private:
    double& level_;
};

class VvLoops final : public calls::MicrophoneLoopbacks {
public:
    QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> open(std::optional<QString>) override {
        // Checked at each open, whichever device is asked for; a loop that is already open goes on
        // when `fails` is set.
        if (fails) throw std::runtime_error("the microphone would not open");
        std::unique_ptr<calls::MicrophoneLoopback> loop = std::make_unique<VvLoop>(level);
        co_return loop;
    }
    QCoro::Task<> selectSpeaker(QString) override { co_return; }
    bool fails = false;
    double level = 0.25;
};

class VvEngine final : public NoiseSuppressionEngine {
public:
    // The base gets a null pointer, and `setLevel` is the one method replaced here: it answers
    // `engaged` whatever the level.
    VvEngine() : NoiseSuppressionEngine(nullptr) {}
    QCoro::Task<NoiseSuppressionOutcome> setLevel(NoiseSuppressionLevel) override {
        co_return NoiseSuppressionOutcome::engaged;
    }
};

class VvPause final : public LiveShortcutPause {
public:
    void beginRecording() override { ++paused; }
    void endRecording() override {
        // Stops at zero: with an extra end the count would be -1, and the next begin would bring
        // it to 0, as if nothing were paused.
        if (paused > 0) --paused;
    }
    bool anyKeyHeld() const override { return keyHeld; }
    int paused = 0;
    bool keyHeld = false;
};

// Asking and requesting give the same `answer`, and a request does not change it; the two counters
// tell which way the page went.
class VvMonitoring final : public InputMonitoringQuestions {
public:
    QCoro::Task<calls::InputMonitoring> inputMonitoring() override {
        ++asks;
        co_return answer;
    }
    QCoro::Task<calls::InputMonitoring> requestInputMonitoring() override {
        ++requests;
        co_return answer;
    }
    calls::InputMonitoring answer = calls::InputMonitoring::allowed;
    int asks = 0;
    int requests = 0;
};

// A camera's picture as the fakes show it: a 16:9 frame, a gradient from
// `top` to `bottom` with a lighter band on its left (so a mirrored picture
// shows).
inline QImage vvCameraFrame(QColor top, QColor bottom) {
    QImage frame(640, 360, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient fade(0, 0, 0, 360);
    fade.setColorAt(0, top);
    fade.setColorAt(1, bottom);
    painter.fillRect(frame.rect(), fade);
    // The band covers x 40 to 159 of 640; mirrored, it would lie at 480 to 599.
    painter.fillRect(QRect(40, 40, 120, 280), top.lighter(160));
    return frame;
}

class VvPreview final : public CameraPreview {
public:
    // `log` is the list of the `VvCameras` that opened this preview, so that object must outlive
    // it. The single frame is offered here, so the track has its picture before the preview is
    // handed out.
    explicit VvPreview(std::vector<QString>& log, QString name) : log_(log), name_(std::move(name)) {
        track_.setObjectName(name_);
        track_.feed()->offer(vvCameraFrame(QColor(0x3a, 0x6e, 0xa5), QColor(0x1d, 0x2b, 0x3a)));
    }
    QObject* track() override { return &track_; }
    bool stopped() const override { return stopped_; }
    void stop() override {
        // A second stop writes no line, so the log shows at most one "stop" per preview.
        // Destroying a preview without a stop writes nothing, so a forgotten stop shows as a
        // missing line.
        if (stopped_) return;
        stopped_ = true;
        log_.push_back(QStringLiteral("stop ") + name_);
    }

private:
    std::vector<QString>& log_;
    QString name_;
    media_room::VideoTrack track_;
    bool stopped_ = false;
};

// Cameras whose opens the test can hold, refuse or fail; every open and
// stop is written to `log`.
class VvCameras final : public CameraPreviews {
public:
    VvCameras() { liveTrack_.feed()->offer(vvCameraFrame(QColor(0x8a, 0x5a, 0x3c), QColor(0x2e, 0x1f, 0x17))); }
    QCoro::Task<std::vector<CameraDevice>> videoInputs() override {
        if (listFails) throw std::runtime_error("no camera list");
        std::vector<CameraDevice> copy = cameras;
        co_return copy;
    }
    QCoro::Task<std::unique_ptr<CameraPreview>> openPreview(std::optional<QString> deviceId) override {
        const QString name = deviceId.value_or(QStringLiteral("(default)"));
        // Logged before the hold and the refusals, so the log also lists opens that fail. `refuse`
        // is read after the hold, so a refusal set while an open waits takes effect when it is
        // released.
        log.push_back(QStringLiteral("open ") + name);
        if (holding) {
            Completer<void> later;
            held.push_back(later);
            co_await later.future();
        }
        if (refuse == u"denied") throw CameraDenied();
        if (refuse == u"failed") throw std::runtime_error("the camera would not start");
        std::unique_ptr<CameraPreview> preview = std::make_unique<VvPreview>(log, name);
        co_return preview;
    }
    QCoro::Task<bool> switchLiveCamera(QString deviceId) override {
        log.push_back(QStringLiteral("switch ") + deviceId);
        co_return switchTakes;
    }
    Observable<bool>& liveCameraOn() override { return live; }
    QObject* liveTrack() override { return &liveTrack_; }
    QString cameraSettingsAddress() const override { return settingsAddress; }

    // Lets every held open go on.
    void release() {
        // The list is moved out first, because an open that goes on may lead to another that is
        // added to `held` while this loop runs. `clear` gives the moved-from vector a known state.
        // `holding` is not changed.
        auto waiting = std::move(held);
        held.clear();
        for (auto& one : waiting) one.complete();
    }

    std::vector<CameraDevice> cameras{{QStringLiteral("cam-front"), QStringLiteral("Front Camera")},
                                      {QStringLiteral("cam-usb"), QStringLiteral("USB Camera")}};
    bool listFails = false;
    bool holding = false;
    QString refuse;  // "", "denied" or "failed"
    bool switchTakes = true;
    QString settingsAddress;
    Observable<bool> live{false};
    std::vector<QString> log;
    std::vector<Completer<void>> held;

private:
    media_room::VideoTrack liveTrack_;
};

class VvOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url.toString());
        return true;
    }
    std::vector<QString> opened;
};

// The noise-suppression levels the page's control works on: a pick stores
// the level, High is offered and the engine is there.
class VvNoiseSource final : public voice::NoiseSuppressionSource {
public:
    // `level` and `levelChanges` both come from the preference, so a pick only has to store there
    // and no second copy can drift from it.
    explicit VvNoiseSource(NoiseSuppressionService& preference) : preference_(preference) {}
    NoiseSuppressionLevel level() const override { return preference_.level(); }
    Stream<NoiseSuppressionLevel>& levelChanges() override { return preference_.observable().changes(); }
    Observable<HighOffered>& highOffered() override { return highOffered_; }
    Observable<bool>& fellBack() override { return fellBack_; }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level) override {
        co_await preference_.setLevel(level);
        co_return NoiseSuppressionPick::engaged;
    }

private:
    NoiseSuppressionService& preference_;
    Observable<HighOffered> highOffered_{HighOffered::offered};
    Observable<bool> fellBack_{false};
};

// Every service of the page, over the fakes above.
class VoiceVideoRig {
public:
    explicit VoiceVideoRig(Clock& clock)
        : test(engine, noiseSuppression, microphone, speaker, volume, devices, loops, room, clock) {}

    VoiceVideoServices services() {
        // The values are matched by position, so their order must follow the fields of
        // `VoiceVideoServices`.
        return VoiceVideoServices{picks,      test,    volume,  pushToTalk,   toggles, pause,
                                  monitoring, resumes, cameras, chosenCamera, opener,  noiseSource};
    }

    // Declared first because the preference services below are built on it.
    MemoryKeychainStore keychain;
    ChosenMicrophoneService microphone{keychain};
    ChosenSpeakerService speaker{keychain};
    OutputVolumeService volume{keychain};
    NoiseSuppressionService noiseSuppression{keychain};
    VvNoiseSource noiseSource{noiseSuppression};
    PushToTalkService pushToTalk{keychain};
    ToggleShortcutService toggles{keychain};
    VvDevices devices;
    VvRoom room{microphone, speaker};
    VvLoops loops;
    VvEngine engine;
    VvPause pause;
    VvMonitoring monitoring;
    calls::AppResumes resumes;
    VvCameras cameras;
    ChosenCameraService chosenCamera{keychain};
    VvOpener opener;
    calls::AudioDevicePicks picks{devices, devices, microphone, speaker, room};
    // Declared last because it is built from the engine, the preference services, the devices, the
    // loops and the room above.
    calls::MicrophoneTest test;
};

}  // namespace kavru::settings::test
