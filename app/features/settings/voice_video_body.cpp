/*
 * Joins the audio, test, volume and shortcut services into one facade for the view. Calls from the
 * view go to a service, whose observable then reports back, and most of those reports end in a
 * single `changed`, upon which the view reads the getters again. Microphone levels take a separate
 * path through `forwardLevel`, so they do not refresh the whole page. Each of the three shortcut
 * controls pairs a recorder with its last refusal, and a recorded shortcut is checked against the
 * other controls before it is saved. While such a shortcut is in force, the input monitoring state
 * is asked for as well.
 */
#include "features/settings/voice_video_body.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/calls/app_resumes.h"
#include "features/settings/voice_video_texts.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <cmath>

namespace kavru::settings {

QString outputVolumeText(QStringView localeName, double volume) {
    // Rounded rather than cut off: 0.29 * 100 is slightly below 29 in a double and a plain cast
    // would show 28. Turkish puts the sign first, "%29", the others "29%".
    const QString number = QString::number(static_cast<long long>(std::llround(clampOutputVolume(volume) * 100)));
    if (localeName.startsWith(u"tr")) return u'%' + number;
    return number + u'%';
}

namespace {

template <class Device>
QVariantList voiceVideoOptions(const std::optional<std::vector<Device>>& devices, const TextPair& word,
                               QStringView language) {
    QVariantList out;
    if (!devices) return out;
    for (const Device& device : *devices) {
        // Trimmed first, so a label of nothing but spaces also gets the general word instead of a
        // blank line in the list.
        const QString label = device.label.trimmed();
        out.append(QVariantMap{{QStringLiteral("id"), device.id},
                               {QStringLiteral("label"), label.isEmpty() ? word.pick(language) : label}});
    }
    return out;
}

// Nothing while loading, the empty line for no devices, else the ticked
// device's label or the system default.
QString voiceVideoFieldText(const QVariantList& options, bool loaded, const std::optional<QString>& ticked,
                            const QString& empty, const QString& systemDefault) {
    if (!loaded) return {};
    if (options.isEmpty()) return empty;
    for (const QVariant& option : options) {
        const QVariantMap map = option.toMap();
        // Without a tick, or with one for a device no longer listed, the loop finds nothing and
        // the system default is named.
        if (ticked && map.value(QStringLiteral("id")).toString() == *ticked)
            return map.value(QStringLiteral("label")).toString();
    }
    return systemDefault;
}

}  // namespace

// Lives on the heap behind a `unique_ptr`, so its address holds for the recorder callbacks that
// write the refusal.
struct VoiceVideoBodyFacade::Control {
    std::unique_ptr<ShortcutRecorder> recorder;
    std::optional<ShortcutRefusal> refusal;
};

VoiceVideoBodyFacade::VoiceVideoBodyFacade(VoiceVideoServices services, ThemeController& theme,
                                           account::AccountNavigator& navigator, QObject* parent)
    : QObject(parent), services_(services), theme_(theme), navigator_(navigator) {
    camera_ = std::make_unique<CameraCardFacade>(services_.cameras, services_.chosenCamera, services_.opener, theme);
    // The `unique_ptr` owns this object. Without the call the QML engine may take a parentless
    // object handed to it as its own and delete it a second time; the same goes for the two below.
    QQmlEngine::setObjectOwnership(camera_.get(), QQmlEngine::CppOwnership);
    micLevels_ = std::make_unique<voice::MicLevelFeed>(levels_);
    QQmlEngine::setObjectOwnership(micLevels_.get(), QQmlEngine::CppOwnership);
    noiseSuppression_ = std::make_unique<voice::NoiseSuppressionControl>(services_.noise);
    QQmlEngine::setObjectOwnership(noiseSuppression_.get(), QQmlEngine::CppOwnership);
    auto rebuild = [this] { emit changed(); };
    pushToTalk_ = std::make_unique<Control>();
    pushToTalk_->recorder = std::make_unique<ShortcutRecorder>(
        false, services_.pause, [this](const VoiceShortcut& shortcut) { recordPushToTalk(shortcut); },
        [this](const ShortcutRefusal& refusal) {
            pushToTalk_->refusal = refusal;
            emit changed();
        },
        rebuild);
    // Builds the mute and deafen controls alike. The callbacks keep the action by value and the
    // control by its heap address, as they run long after this lambda's parameters are gone.
    auto toggleControl = [this, rebuild](ToggleAction action, std::unique_ptr<Control>& control) {
        control = std::make_unique<Control>();
        Control* self = control.get();
        control->recorder = std::make_unique<ShortcutRecorder>(
            true, services_.pause, [this, action](const VoiceShortcut& shortcut) { recordToggle(action, shortcut); },
            [this, self](const ShortcutRefusal& refusal) {
                self->refusal = refusal;
                emit changed();
            },
            rebuild);
    };
    toggleControl(ToggleAction::mute, mute_);
    toggleControl(ToggleAction::deafen, deafen_);

    subscriptions_.add(services_.audio.chosen().changes().listen([this](const auto&) { emit changed(); }));
    subscriptions_.add(services_.test.running().changes().listen([this](const bool&) { emit changed(); }));
    subscriptions_.add(services_.test.failed().changes().listen([this](const bool&) { emit changed(); }));
    subscriptions_.add(services_.test.blocked().changes().listen([this](const bool&) { emit changed(); }));
    subscriptions_.add(services_.volume.observable().changes().listen([this](const double&) { emit changed(); }));
    // The shortcut settings also decide whether input monitoring matters, so these two ask for it
    // again besides refreshing.
    subscriptions_.add(services_.pushToTalk.observable().changes().listen([this](const auto&) { settingsMoved(); }));
    subscriptions_.add(services_.toggles.observable().changes().listen([this](const auto&) { settingsMoved(); }));
    subscriptions_.add(services_.resumes.changes().listen([this](const bool& resumed) {
        // The permission can have changed while the app was away, so coming back asks again.
        if (resumed) ask();
    }));
    // The level line: the test's loopback while it runs, otherwise the live
    // room's microphone; the test's closing 0 empties it.
    subscriptions_.add(services_.audio.microphoneLevels().listen([this](const double& level) {
        if (!services_.test.running().value()) forwardLevel(level);
    }));
    subscriptions_.add(services_.test.levels().listen([this](const double& level) {
        // The closing 0 can arrive when `running` is already false, so it passes either way; any
        // other late level is dropped and cannot mix with the room's.
        if (services_.test.running().value() || level == 0) forwardLevel(level);
    }));
    spawn(enumerate(), "voice devices");
    ask();
}

VoiceVideoBodyFacade::~VoiceVideoBodyFacade() {
    // The recorders' callbacks use this facade and its controls, so recording ends before the
    // members go.
    for (Control* control : {pushToTalk_.get(), mute_.get(), deafen_.get()}) control->recorder->stop(false);
    // The test belongs to the services and would run on without the page. Nothing here waits for
    // the stop.
    if (services_.test.running().value()) spawn(services_.test.stop(), "stop microphone test");
}

QString VoiceVideoBodyFacade::language() const {
    return theme_.language();
}

QCoro::Task<> VoiceVideoBodyFacade::enumerate() {
    const auto guard = lifetime_.guard();
    // Both lists at once; each shows as soon as it is read.
    auto readMicrophones = [](VoiceVideoBodyFacade* self, LifetimeGuard owner) -> QCoro::Task<> {
        // The facade and its guard come in as parameters, not captures: captures live in the
        // lambda object, which is gone when `enumerate` returns while this read still waits.
        // Parameters are kept in the coroutine itself.
        auto reading = self->services_.audio.microphones();
        auto devices = co_await guarded(owner, std::move(reading));
        // Reached only while the facade lives, as `guarded` throws otherwise.
        self->microphones_ = std::move(devices);
        emit self->changed();
    };
    auto readSpeakers = [](VoiceVideoBodyFacade* self, LifetimeGuard owner) -> QCoro::Task<> {
        auto reading = self->services_.audio.speakers();
        auto devices = co_await guarded(owner, std::move(reading));
        self->speakers_ = std::move(devices);
        emit self->changed();
    };
    // Two separate tasks, so a slow or failed microphone read does not hold back the speakers.
    spawn(readMicrophones(this, guard), "microphone list");
    spawn(readSpeakers(this, guard), "speaker list");
    co_return;
}

QVariantList VoiceVideoBodyFacade::microphones() const {
    return voiceVideoOptions(microphones_, vvtexts::kMicrophone, language());
}

QVariantList VoiceVideoBodyFacade::speakers() const {
    return voiceVideoOptions(speakers_, vvtexts::kSpeaker, language());
}

QString VoiceVideoBodyFacade::tickedMicrophone() const {
    if (!microphones_) return {};
    // An empty string stands for no ticked device, the same as before the list is read.
    return services_.audio.tickedMicrophone(*microphones_).value_or(QString());
}

QString VoiceVideoBodyFacade::tickedSpeaker() const {
    if (!speakers_) return {};
    return services_.audio.tickedSpeaker(*speakers_).value_or(QString());
}

QString VoiceVideoBodyFacade::microphoneText() const {
    const QString lang = language();
    // Passes the tick as an optional, not through `tickedMicrophone()`, so that no tick stays
    // distinct from a device whose id is empty.
    return voiceVideoFieldText(microphones(), microphonesLoaded(),
                               microphones_ ? services_.audio.tickedMicrophone(*microphones_) : std::nullopt,
                               vvtexts::kNoMicrophones.pick(lang), vvtexts::kSystemDefault.pick(lang));
}

QString VoiceVideoBodyFacade::speakerText() const {
    const QString lang = language();
    return voiceVideoFieldText(speakers(), speakersLoaded(),
                               speakers_ ? services_.audio.tickedSpeaker(*speakers_) : std::nullopt,
                               vvtexts::kNoSpeakers.pick(lang), vvtexts::kSystemDefault.pick(lang));
}

bool VoiceVideoBodyFacade::testRunning() const {
    return services_.test.running().value();
}

bool VoiceVideoBodyFacade::testBlocked() const {
    return services_.test.blocked().value();
}

bool VoiceVideoBodyFacade::testFailed() const {
    return services_.test.failed().value();
}

double VoiceVideoBodyFacade::volume() const {
    return services_.volume.volume();
}

QString VoiceVideoBodyFacade::volumeText() const {
    return outputVolumeText(language(), volume());
}

void VoiceVideoBodyFacade::pickMicrophone(const QString& id, bool systemDefault) {
    // With `systemDefault` set the id is ignored and no device is passed on.
    spawn(chooseMicrophone(systemDefault ? std::nullopt : std::optional<QString>(id)), "choose microphone");
}

QCoro::Task<> VoiceVideoBodyFacade::chooseMicrophone(std::optional<QString> id) {
    const auto guard = lifetime_.guard();
    // Cleared before the wait, so a warning about the previous pick does not stand beside the new
    // one.
    microphoneWarning_ = false;
    emit changed();
    auto picking = services_.audio.pickMicrophone(std::move(id));
    const calls::ChoiceOutcome outcome = co_await guarded(guard, std::move(picking));
    // Only this outcome raises the warning; the others leave it cleared.
    if (outcome != calls::ChoiceOutcome::wouldNotTake) co_return;
    microphoneWarning_ = true;
    emit changed();
}

void VoiceVideoBodyFacade::pickSpeaker(const QString& id, bool systemDefault) {
    // Unlike the microphone, the outcome is not looked at, so a speaker pick raises no warning.
    spawn(services_.audio.pickSpeaker(systemDefault ? std::nullopt : std::optional<QString>(id)), "choose speaker");
}

void VoiceVideoBodyFacade::toggleTest() {
    // While blocked, the button neither starts nor stops the test.
    if (services_.test.blocked().value()) return;
    if (services_.test.running().value()) {
        spawn(services_.test.stop(), "stop microphone test");
    } else {
        spawn(services_.test.start(), "start microphone test");
    }
}

void VoiceVideoBodyFacade::dragVolume(double volume) {
    // `false` marks a value in the middle of a drag; `endVolumeDrag` passes `true` for the one it
    // ends on.
    spawn(services_.volume.setVolume(volume, false), "output volume");
}

void VoiceVideoBodyFacade::endVolumeDrag(double volume) {
    spawn(services_.volume.setVolume(volume, true), "output volume");
}

void VoiceVideoBodyFacade::resetVolume() {
    spawn(services_.volume.reset(), "output volume");
}

void VoiceVideoBodyFacade::setOnScreen(bool onScreen) {
    // Leaving the screen stops a running test; coming back does not start it again.
    if (!onScreen && services_.test.running().value()) spawn(services_.test.stop(), "stop microphone test");
}

void VoiceVideoBodyFacade::back() {
    navigator_.pop();
}

void VoiceVideoBodyFacade::forwardLevel(double level) {
    // Both level sources end here, and `micLevels_` was built on this stream.
    levels_.add(level);
}

// The input mode and the shortcuts.

bool VoiceVideoBodyFacade::pushToTalkSelected() const {
    // Counts as selected while its shortcut is being recorded, when the service may still be on
    // open mic. Otherwise the choice would jump back until a key is pressed.
    return services_.pushToTalk.isOn() || pushToTalk_->recorder->recording();
}

// Describes one shortcut field for the view. During recording the name is empty and `mouse` false,
// so the old shortcut does not show as if it were the new one.
QVariantMap VoiceVideoBodyFacade::fieldOf(const Control& control, const std::optional<VoiceShortcut>& shown,
                                          bool recorded) const {
    const bool recording = control.recorder->recording();
    const QString lang = language();
    return QVariantMap{
        {QStringLiteral("recording"), recording},
        {QStringLiteral("mouse"), !recording && shown && shown->isMouse()},
        {QStringLiteral("name"), recording || !shown ? QString() : shortcutName(lang, *shown)},
        {QStringLiteral("refusal"), control.refusal ? shortcutRefusalLine(lang, *control.refusal) : QString()},
        {QStringLiteral("recorded"), recorded}};
}

QVariantMap VoiceVideoBodyFacade::pushToTalkField() const {
    // Push to talk has no default to go back to here, so `recorded` is always false.
    return fieldOf(*pushToTalk_, services_.pushToTalk.setting().shortcut, false);
}

QVariantMap VoiceVideoBodyFacade::muteField() const {
    return fieldOf(*mute_, services_.toggles.shortcutOf(ToggleAction::mute),
                   services_.toggles.isRecorded(ToggleAction::mute));
}

QVariantMap VoiceVideoBodyFacade::deafenField() const {
    return fieldOf(*deafen_, services_.toggles.shortcutOf(ToggleAction::deafen),
                   services_.toggles.isRecorded(ToggleAction::deafen));
}

VoiceVideoBodyFacade::Control* VoiceVideoBodyFacade::controlNamed(const QString& name) {
    if (name == u"pushToTalk") return pushToTalk_.get();
    if (name == u"mute") return mute_.get();
    if (name == u"deafen") return deafen_.get();
    // The names come from the view; callers have to handle null for an unknown one.
    return nullptr;
}

void VoiceVideoBodyFacade::pickInputMode(const QString& mode) {
    if (mode == u"openMic") {
        // Ends a recording under way first, since a shortcut caught afterwards would switch push
        // to talk on again.
        pushToTalk_->recorder->stop(true);
        pushToTalk_->refusal.reset();
        emit changed();
        spawn(services_.pushToTalk.chooseOpenMic(), "open mic");
        return;
    }
    if (mode != u"pushToTalk") return;
    // Already chosen or being recorded: picking it again must not restart the recording.
    if (services_.pushToTalk.isOn() || pushToTalk_->recorder->recording()) return;
    // Push to talk cannot work without a shortcut, so the mode is not switched yet.
    // `recordPushToTalk` does that with the recorded one, and a cancelled recording leaves the
    // mode as it was.
    if (!services_.pushToTalk.setting().shortcut) {
        startRecording(QStringLiteral("pushToTalk"));
        return;
    }
    spawn(services_.pushToTalk.choosePushToTalk(), "push to talk");
    requestMonitoring();
}

void VoiceVideoBodyFacade::startRecording(const QString& name) {
    Control* control = controlNamed(name);
    if (!control) return;
    // A new attempt starts without the refusal of the last one.
    control->refusal.reset();
    emit changed();
    control->recorder->start();
}

void VoiceVideoBodyFacade::cancelRecording(const QString& name) {
    if (Control* control = controlNamed(name)) control->recorder->stop(true);
}

void VoiceVideoBodyFacade::recordPushToTalk(const VoiceShortcut& shortcut) {
    // Names push to talk as the one asking, next to the shortcut to look up. If mute holds it, the
    // refusal names mute and the saved setting stays as it was.
    const auto holder = shortcutHolder(shortcut, services_.pushToTalk, ShortcutHolder::pushToTalk, services_.toggles);
    if (holder) {
        pushToTalk_->refusal = ShortcutRefusal::takenBy(*holder);
        emit changed();
        return;
    }
    spawn(services_.pushToTalk.choosePushToTalk(shortcut), "push to talk");
    requestMonitoring();
}

void VoiceVideoBodyFacade::recordToggle(ToggleAction action, const VoiceShortcut& shortcut) {
    // Control and holder must both be picked from the same action, or the refusal would show at
    // the wrong field.
    Control& control = action == ToggleAction::mute ? *mute_ : *deafen_;
    const ShortcutHolder self = action == ToggleAction::mute ? ShortcutHolder::mute : ShortcutHolder::deafen;
    const auto holder = shortcutHolder(shortcut, services_.pushToTalk, self, services_.toggles);
    if (holder) {
        control.refusal = ShortcutRefusal::takenBy(*holder);
        emit changed();
        return;
    }
    spawn(services_.toggles.record(action, shortcut), "toggle shortcut");
    requestMonitoring();
}

void VoiceVideoBodyFacade::resetToggle(const QString& name) {
    // Any name but "deafen" means mute here, unlike in `controlNamed`.
    const ToggleAction action = name == u"deafen" ? ToggleAction::deafen : ToggleAction::mute;
    Control& control = action == ToggleAction::mute ? *mute_ : *deafen_;
    const ShortcutHolder self = action == ToggleAction::mute ? ShortcutHolder::mute : ShortcutHolder::deafen;
    // The default needs the check as well: another control may have taken it since this one moved
    // away from it. The reset is then refused and the recorded shortcut kept.
    const auto holder =
        shortcutHolder(ToggleShortcutService::defaultOf(action), services_.pushToTalk, self, services_.toggles, true);
    if (holder) {
        control.refusal = ShortcutRefusal::takenBy(*holder);
        emit changed();
        return;
    }
    // Cleared here because a reset does not go through `startRecording`, which does it for
    // recordings.
    control.refusal.reset();
    emit changed();
    spawn(services_.toggles.reset(action), "reset toggle shortcut");
}

void VoiceVideoBodyFacade::requestMonitoring() {
    // Not awaited: the notes pick the state up on their next ask.
    auto requesting = [](InputMonitoringQuestions& monitoring) -> QCoro::Task<> {
        // Uses only the service passed in and nothing of the facade, so it needs no lifetime
        // guard.
        co_await monitoring.requestInputMonitoring();
    };
    spawn(requesting(services_.monitoring), "input monitoring request");
}

void VoiceVideoBodyFacade::settingsMoved() {
    // Shows the new setting at once; the monitoring answer follows with a `changed` of its own.
    emit changed();
    ask();
}

void VoiceVideoBodyFacade::ask() {
    // Only push to talk or a recorded toggle calls for the question. With open mic and both
    // toggles at their defaults nothing is asked.
    const bool inForce = services_.pushToTalk.isOn() || services_.toggles.isRecorded(ToggleAction::mute) ||
                         services_.toggles.isRecorded(ToggleAction::deafen);
    if (inForce) spawn(askMonitoring(), "input monitoring");
}

QCoro::Task<> VoiceVideoBodyFacade::askMonitoring() {
    const auto guard = lifetime_.guard();
    calls::InputMonitoring answer = calls::InputMonitoring::refused;
    try {
        auto asking = services_.monitoring.inputMonitoring();
        answer = co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        // Kept apart from the catch-all, which would go on to write the answer into a facade that
        // is gone.
        throw;
    } catch (...) {
        // A question that fails counts as refused, so the note appears rather than leaving the
        // shortcuts silently without effect.
        answer = calls::InputMonitoring::refused;
    }
    monitoring_ = answer;
    emit changed();
}

QString VoiceVideoBodyFacade::monitoringNote() const {
    const bool inForce = services_.pushToTalk.isOn() || services_.toggles.isRecorded(ToggleAction::mute) ||
                         services_.toggles.isRecorded(ToggleAction::deafen);
    // The last answer is kept when the shortcuts go out of force, so they are checked again here:
    // after a switch to open mic with default toggles, an old refusal no longer shows. Before the
    // first answer there is no note either.
    if (!inForce || !monitoring_) return {};
    if (*monitoring_ == calls::InputMonitoring::refused) return vvtexts::kMonitoringRefused.pick(language());
    if (*monitoring_ == calls::InputMonitoring::reopen) return vvtexts::kMonitoringReopen.pick(language());
    return {};
}

}  // namespace kavru::settings
