/*
 * Scripts the voice controller's state by name and answers the bar's and the audio menus' requests
 * from one object. setStatus() builds the occupants and the state and publishes them; the screens
 * read them through source_ and occupants_, and what the user does comes back as names in
 * source_.events or in journal_, which events() joins. Bars made here share that one controller,
 * so a status change reaches earlier ones too. Views that find their services in the registry need
 * registerIn() first. The lists and the picks are fixed answers, which a test can hold back only
 * for microphones.
 */
#pragma once

// The voice bar, the return mark and the audio controls over fakes, for the
// Qt Quick tests and the gallery ("VoiceBarTest"): a controller state the
// test sets, the channel's occupants, the device lists (held until released
// when asked), the noise-suppression levels and a journal of what the views
// asked for.

// moc reads no further than this: the async headers below are beyond it.
#ifndef Q_MOC_RUN
#include "app/qml_engine_setup.h"
#include "base/async/completer.h"
#include "base/async/spawn.h"
#include "base/registry/service_registry.h"
#include "core/settings/shortcut_prefs.h"
#include "platform/keychain/memory_keychain_store.h"
#include "features/voice/audio_devices.h"
#include "features/voice/voice_bar.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#endif

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavru::voice::test {

// One object stands behind several interfaces, so a test has one journal and one place to set
// things. The share box window is not put in the registry; it is handed over through maker_.
class VoiceBarTestbed final : public QObject,
                              public VoiceBarDoors,
                              public AudioDeviceSource,
                              public AudioDeviceDoors,
                              public NoiseSuppressionSource,
                              public ShareBoxWindow {
    Q_OBJECT
public:
    // Makes the bars' and the menus' services answer with this testbed.
    void registerIn(ServiceRegistry& registry) {
        // The room source stands for the whole set: if it is registered, nothing below is added.
        if (registry.isRegistered<VoiceRoomSource>()) return;
        // These pointers do not own what they point to, hence the empty deleters; the testbed must
        // outlive the registry's use of it.
        registry.registerLazySingleton<VoiceRoomSource>(
            [this] { return std::shared_ptr<VoiceRoomSource>(&source_, [](VoiceRoomSource*) {}); });
        registry.registerLazySingleton<VoiceOccupants>(
            [this] { return std::shared_ptr<VoiceOccupants>(&occupants_, [](VoiceOccupants*) {}); });
        registry.registerLazySingleton<VoiceBarDoors>(
            [this] { return std::shared_ptr<VoiceBarDoors>(this, [](VoiceBarDoors*) {}); });
        registry.registerLazySingleton<AudioDeviceSource>(
            [this] { return std::shared_ptr<AudioDeviceSource>(this, [](AudioDeviceSource*) {}); });
        registry.registerLazySingleton<AudioDeviceDoors>(
            [this] { return std::shared_ptr<AudioDeviceDoors>(this, [](AudioDeviceDoors*) {}); });
        registry.registerLazySingleton<NoiseSuppressionSource>(
            [this] { return std::shared_ptr<NoiseSuppressionSource>(this, [](NoiseSuppressionSource*) {}); });
        // Push-to-talk may already have been registered by other set-up, which then stays.
        // setPushToTalk() and the bars made here still use the testbed's own service.
        if (!registry.isRegistered<PushToTalkService>()) {
            registry.registerLazySingleton<PushToTalkService>(
                [this] { return std::shared_ptr<PushToTalkService>(&pushToTalk_, [](PushToTalkService*) {}); });
        }
    }

    // A fresh bar screen over the one scripted controller, in the status
    // named: "connecting", "in", "rejoining", "lost", "closed", "sharing",
    // "camera" (camera on, two others sharing), "refused", "picking" (two
    // screens to share).
    Q_INVOKABLE QObject* makeBar(const QString& status) {
        // The state is set before the screen is made, so the new screen starts in the status asked
        // for instead of passing through the last one.
        setStatus(status);
        // The earlier screen is kept, not destroyed, because views may still be bound to it.
        if (screen_) retired_.push_back(std::move(screen_));
        screen_ = maker_.make();
        // A parentless object returned to QML would otherwise belong to the engine, whose garbage
        // collector could delete what the unique pointer also deletes.
        QQmlEngine::setObjectOwnership(screen_.get(), QQmlEngine::CppOwnership);
        return screen_.get();
    }
    // A fresh noise-suppression control over the testbed's levels.
    Q_INVOKABLE QObject* makeNoiseControl() {
        // Unlike a bar, the earlier control is destroyed at once, so no view may use it after this
        // call.
        noise_ = std::make_unique<NoiseSuppressionControl>(*this);
        QQmlEngine::setObjectOwnership(noise_.get(), QQmlEngine::CppOwnership);
        return noise_.get();
    }
    Q_INVOKABLE void setStatus(const QString& status) {
        source_.ownUser = QStringLiteral("u0");
        std::vector<social::VoiceOccupant> people{
            {.userId = QStringLiteral("u0"), .displayName = QStringLiteral("Ada")},
            {.userId = QStringLiteral("u1"), .displayName = QStringLiteral("Bora")},
            {.userId = QStringLiteral("u2"), .displayName = QStringLiteral("Cem")}};
        // The state is built from nothing on each call, so a share, a camera or a refusal from the
        // previous status does not carry over.
        VoiceChannelState s;
        s.channelId = QStringLiteral("v1");
        s.channelName = QStringLiteral("Weekend planning and long chats");
        s.serverId = QStringLiteral("s1");
        s.serverName = QStringLiteral("Home");
        // The starting point for "in", "sharing", "camera", "picking" and "refused", and for a
        // name not known here; the lines below change it for the rest.
        s.status = VoiceChannelStatus::inChannel;
        if (status == u"connecting") s.status = VoiceChannelStatus::connecting;
        if (status == u"lost" || status == u"rejoining") s.status = VoiceChannelStatus::lost;
        if (status == u"closed") s.status = VoiceChannelStatus::closed;
        if (status == u"out") s.status = VoiceChannelStatus::out;
        // "rejoining" is the lost status with this flag on top, while "lost" leaves it off.
        s.isReconnecting = status == u"rejoining";
        if (status == u"sharing")
            s.share.running = RunningShare{CaptureSource{QStringLiteral("d1"), QStringLiteral("Display 1"), 1920, 1080},
                                           ShareQuality::clear};
        if (status == u"camera") {
            s.camera.on = true;
            // Bora and Cem share, not the user, so the bar shows the own camera beside other
            // people's screens.
            people[1].sharing = true;
            people[2].sharing = true;
        }
        if (status == u"picking") {
            s.share.monitors = {
                CaptureSource{QStringLiteral("d1"), QStringLiteral("Built-in display"), 2560, 1600, true},
                CaptureSource{QStringLiteral("d2"), QStringLiteral("DELL U2720Q"), 3840, 2160}};
        }
        if (status == u"refused") {
            s.share.refusal = ShareRefusal::startFailed;
            s.share.refusalHome = ShareRefusalHome::bar;
        }
        // The people are put in place first and without a change signal, so a listener woken by
        // source_.set() already reads the new list.
        occupants_.people = std::move(people);
        source_.set(std::move(s));
    }
    // The controller's events come first and the journal after them, so the order between the two
    // is lost: settings opened and then a mute read as "mute", "open settings".
    Q_INVOKABLE QStringList events() const { return source_.events + journal_; }
    Q_INVOKABLE void clearEvents() {
        source_.events.clear();
        journal_.clear();
    }
    // Device lists wait until released.
    Q_INVOKABLE void holdLists() {
        // A completed gate would let the next list straight through, so each hold gets a new one.
        // Release before holding again, as this replaces the gate that earlier requests wait on.
        held_ = Completer<void>();
        holding_ = true;
    }
    Q_INVOKABLE void releaseLists() {
        // Lowered before the gate opens, so a list asked for by the resumed code is answered at
        // once.
        holding_ = false;
        held_.complete();
    }
    Q_INVOKABLE void setHighOffered(const QString& offered) {
        // A name other than these two means offered.
        highOffered_.set(offered == u"checking"     ? HighOffered::checking
                         : offered == u"notOffered" ? HighOffered::notOffered
                                                    : HighOffered::offered);
    }
    Q_INVOKABLE void setLevel(double level) { levels_.add(level); }
    // Push-to-talk on a key (M), or the open microphone.
    Q_INVOKABLE void setPushToTalk(bool on) {
        // Both choices are coroutines, and this method cannot await them, so they are spawned and
        // the call does not wait for their end.
        if (on)
            spawn(pushToTalk_.choosePushToTalk(VoiceShortcut(KeyShortcut{0x10})), "test push-to-talk");
        else
            spawn(pushToTalk_.chooseOpenMic(), "test open microphone");
    }

    // The controller lets the last asked share box open.
    Q_INVOKABLE void letShareBoxOpen() {
        // The callback is the one stored with the latest share box request. Before the first
        // request there is none and nothing happens; it is not cleared after it runs.
        if (source_.shareBoxReady) source_.shareBoxReady();
    }

    void openRoom() override { journal_ << QStringLiteral("open room"); }
    void openShareBox(ShareBoxOwner& owner) override {
        journal_ << QStringLiteral("share box opened");
        // A borrowed pointer, good only while the owner lives.
        shareBoxOwner_ = &owner;
    }
    // The owner the last share box opened for, none before.
    ShareBoxOwner* shareBoxOwner() const { return shareBoxOwner_; }
    void openVoiceVideoSettings() override { journal_ << QStringLiteral("open settings"); }

    QCoro::Task<std::vector<calls::MicrophoneDevice>> microphones() override {
        // Journaled before the wait, so a test can see that the list was asked for while it is
        // still held.
        journal_ << QStringLiteral("list");
        if (holding_) co_await held_.future();
        // The second microphone has an empty name, so views meet a device they cannot label from
        // its name.
        co_return std::vector<calls::MicrophoneDevice>{{QStringLiteral("m1"), QStringLiteral("Headset microphone")},
                                                       {QStringLiteral("m2"), QString()}};
    }
    // Speakers are neither held nor journaled; holdLists() does not touch them.
    QCoro::Task<std::vector<calls::SpeakerDevice>> speakers() override {
        co_return std::vector<calls::SpeakerDevice>{{QStringLiteral("s1"), QStringLiteral("Desk speakers")}};
    }
    // The tick stays on "m1" whatever was picked, and no speaker is ticked below, so a menu can be
    // drawn with and without a tick.
    std::optional<QString> tickedMicrophone(const std::vector<calls::MicrophoneDevice>&) const override {
        return QStringLiteral("m1");
    }
    std::optional<QString> tickedSpeaker(const std::vector<calls::SpeakerDevice>&) const override {
        return std::nullopt;
    }
    QCoro::Task<calls::ChoiceOutcome> pickMicrophone(std::optional<QString> id) override {
        // No id is journaled as "mic default", a real one as, say, "mic m2".
        journal_ << QStringLiteral("mic ") + id.value_or(QStringLiteral("default"));
        // A microphone pick is refused and a speaker pick succeeds, so a test reaches both
        // outcomes without any set-up.
        co_return calls::ChoiceOutcome::wouldNotTake;
    }
    QCoro::Task<calls::ChoiceOutcome> pickSpeaker(std::optional<QString> id) override {
        journal_ << QStringLiteral("speaker ") + id.value_or(QStringLiteral("default"));
        co_return calls::ChoiceOutcome::moved;
    }
    Stream<double>& microphoneLevels() override { return levels_; }

    NoiseSuppressionLevel level() const override { return level_; }
    Stream<NoiseSuppressionLevel>& levelChanges() override { return levelChanges_; }
    Observable<HighOffered>& highOffered() override { return highOffered_; }
    Observable<bool>& fellBack() override { return fellBack_; }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level) override {
        // Stored before it is announced, so a listener that asks level() gets the new one. Picking
        // the current level again is announced as well.
        level_ = level;
        levelChanges_.add(level);
        co_return NoiseSuppressionPick::engaged;
    }

private:
    // The order of these members matters: pushToTalk_ is built from keychain_, and maker_ from the
    // service, the source and the occupants, so each must be declared after what it takes.
    MemoryKeychainStore keychain_;
    PushToTalkService pushToTalk_{keychain_};
    ScriptedRoomSource source_;
    ScriptedRoomOccupants occupants_;
    // The five references to this object are its five interfaces. Members declared further down
    // are not constructed yet at this point, so the maker may keep the references but not call
    // through them. The messenger is looked up when the function runs, not here.
    VoiceBarMaker maker_{{source_, occupants_, *this, *this, *this, *this, *this, pushToTalk_},
                         []() -> ToastMessenger& { return programToasts(); }};
    QStringList journal_;
    // Declared after the source, the occupants and the maker, so the screens are destroyed before
    // them.
    std::vector<std::unique_ptr<VoiceBarScreen>> retired_;
    std::unique_ptr<VoiceBarScreen> screen_;
    std::unique_ptr<NoiseSuppressionControl> noise_;
    ShareBoxOwner* shareBoxOwner_ = nullptr;
    Completer<void> held_;
    bool holding_ = false;
    Stream<double> levels_;
    NoiseSuppressionLevel level_ = NoiseSuppressionLevel::medium;
    Stream<NoiseSuppressionLevel> levelChanges_;
    Observable<HighOffered> highOffered_{HighOffered::offered};
    Observable<bool> fellBack_{false};
};

}  // namespace kavru::voice::test
