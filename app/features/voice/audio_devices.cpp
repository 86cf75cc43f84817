/*
 * Serves the menu of microphones, speakers and noise suppression, and turns picks into calls on
 * the sources and into toasts. AudioDeviceChevron::press starts open(), which lists the devices,
 * builds the rows and creates a MicLevelFeed and a NoiseSuppressionControl that last until
 * menuClosed. menuClosed looks the picked key up in choices_, filled alongside rows_, and starts
 * pickDevice. The coroutines wait through guarded() with a lifetime guard, because their owner may
 * be destroyed meanwhile. The free functions choose lines, statuses and toasts and keep no state.
 */
#include "features/voice/audio_devices.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/voice/voice_texts.h"
#include "shared/design/toast_queue.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <cmath>

namespace kavru::voice {

namespace {

std::optional<NoiseSuppressionLevel> noiseLevelNamed(const QString& name) {
    if (name == u"off") return NoiseSuppressionLevel::off;
    if (name == u"medium") return NoiseSuppressionLevel::medium;
    if (name == u"high") return NoiseSuppressionLevel::high;
    // An unknown name gives nothing, and NoiseSuppressionControl::pick then ignores the request.
    return std::nullopt;
}

QVariantMap deviceMenuHeading(const QString& text) {
    return {{QStringLiteral("heading"), true}, {QStringLiteral("label"), text}};
}

QVariantMap deviceMenuRow(const QString& key, const QString& label, const QString& heading, bool ticked, bool focused) {
    // The spoken text puts the section's heading before the label, since the microphone and
    // speaker sections both have a system default row that would otherwise sound the same.
    return {{QStringLiteral("heading"), false}, {QStringLiteral("key"), key},
            {QStringLiteral("label"), label},   {QStringLiteral("spoken"), heading + QStringLiteral(": ") + label},
            {QStringLiteral("ticked"), ticked}, {QStringLiteral("focused"), focused}};
}

}  // namespace

double micLevelFraction(double level) {
    // NaN needs its own test: it fails both comparisons and would come out of the square root as
    // NaN.
    if (std::isnan(level) || level <= 0) return 0;
    if (level >= 1) return 1;
    // The square root lifts quiet levels so that they show: 0.04 becomes 0.2 and 0.25 becomes 0.5,
    // while 0 and 1 stay put.
    return std::sqrt(level);
}

MicLevelFeed::MicLevelFeed(Stream<double>& levels, QObject* parent) : QObject(parent) {
    subscription_ = levels.listen([this](double level) {
        const double next = micLevelFraction(level);
        // Repeated values are not announced. Levels of 1 and above all map to 1, so a steadily
        // loud input signals once.
        if (next == fraction_) return;
        fraction_ = next;
        emit fractionChanged();
    });
}

PushToTalkState::PushToTalkState(PushToTalkService& setting, QObject* parent) : QObject(parent) {
    on_ = setting.isOn();
    // The listener ignores the value it is handed and asks isOn() again. It holds the service by
    // reference, so the service must outlive this subscription.
    subscription_ =
        setting.observable().changes().listen([this, &setting](const PushToTalkSetting&) { setOn(setting.isOn()); });
}

void PushToTalkState::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    emit onChanged();
}

QString noiseSuppressionLevelLine(const AppLocalizations& texts, NoiseSuppressionLevel level) {
    switch (level) {
    case NoiseSuppressionLevel::off:
        return kNoiseOffLine.pick(texts);
    case NoiseSuppressionLevel::medium:
        return kNoiseMediumLine.pick(texts);
    case NoiseSuppressionLevel::high:
        return kNoiseHighLine.pick(texts);
    }
    return {};
}

NoiseSuppressionStatus noiseSuppressionStatus(const AppLocalizations& texts, std::optional<bool> available,
                                              NoiseSuppressionLevel level, HighOffered highOffered, bool fellBack) {
    using Kind = NoiseSuppressionStatusKind;
    // An empty optional does not equal false, so while the availability answer is still awaited no
    // warning is given. This test comes first because nothing below matters without noise
    // suppression.
    if (available == false) return {Kind::warning, kNoiseUnavailable.pick(texts)};
    // A fallback is reported only while high is the chosen level; at off or medium the flag is
    // passed over.
    if (level == NoiseSuppressionLevel::high && fellBack) return {Kind::warning, kNoiseFellBack.pick(texts)};
    // This part does not look at the level, so the state of the high option is told even while off
    // or medium is chosen.
    switch (highOffered) {
    case HighOffered::checking:
        return {Kind::checking, kNoiseChecking.pick(texts)};
    case HighOffered::notOffered:
        return {Kind::warning, kNoiseHighNotOffered.pick(texts)};
    case HighOffered::unknown:
    case HighOffered::offered:
        break;
    }
    return {};
}

std::optional<QString> noiseSuppressionPickToast(const AppLocalizations& texts, NoiseSuppressionLevel level,
                                                 NoiseSuppressionPick pick) {
    // Switching off never raises a toast, whatever the outcome.
    if (level == NoiseSuppressionLevel::off) return std::nullopt;
    if (pick == NoiseSuppressionPick::unavailable) return kNoiseCouldNotStart.pick(texts);
    // A refusal is told only for high, whose text says that medium stays; the same answer for
    // medium gives no toast.
    if (pick == NoiseSuppressionPick::wouldNotTake && level == NoiseSuppressionLevel::high)
        return kNoiseHighStaysMedium.pick(texts);
    return std::nullopt;
}

std::optional<QString> audioDevicePickToast(const AppLocalizations& texts, bool speaker, const QString& label,
                                            calls::ChoiceOutcome outcome) {
    // Only a refused device is worth a toast; its label then fills the placeholder in the text.
    if (outcome != calls::ChoiceOutcome::wouldNotTake) return std::nullopt;
    return (speaker ? kDevicesOutputFailed : kDevicesInputFailed).pick(texts).arg(label);
}

NoiseSuppressionControl::NoiseSuppressionControl(NoiseSuppressionSource& source, Picked onPicked, QObject* parent)
    : QObject(parent), source_(source), onPicked_(std::move(onPicked)) {
    // The three streams all end in the same changed() signal. The getters read the source again
    // each time, so no copy of its level or flags has to be kept in step.
    subscriptions_ += source_.highOffered().changes().listen([this](const HighOffered&) { emit changed(); });
    subscriptions_ += source_.fellBack().changes().listen([this](const bool&) { emit changed(); });
    subscriptions_ += source_.levelChanges().listen([this](const NoiseSuppressionLevel&) { emit changed(); });
    spawn(ask(), "noise suppression availability");
}

NoiseSuppressionControl::~NoiseSuppressionControl() = default;

QCoro::Task<> NoiseSuppressionControl::ask() {
    const auto guard = lifetime_.guard();
    auto asking = source_.isAvailable();
    const bool answer = co_await guarded(guard, std::move(asking));
    // Until this line runs available_ is empty, which status() treats as not yet known.
    available_ = answer;
    emit changed();
}

void NoiseSuppressionControl::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit changed();
}

QString NoiseSuppressionControl::levelName() const {
    return noiseSuppressionLevelName(source_.level());
}

QString NoiseSuppressionControl::levelLine() const {
    return noiseSuppressionLevelLine(texts(), source_.level());
}

NoiseSuppressionStatus NoiseSuppressionControl::status() const {
    return noiseSuppressionStatus(texts(), available_, source_.level(), source_.highOffered().value(),
                                  source_.fellBack().value());
}

QString NoiseSuppressionControl::statusKind() const {
    switch (status().kind) {
    case NoiseSuppressionStatusKind::warning:
        return QStringLiteral("warning");
    case NoiseSuppressionStatusKind::checking:
        return QStringLiteral("checking");
    case NoiseSuppressionStatusKind::none:
        break;
    }
    return {};
}

QString NoiseSuppressionControl::statusText() const {
    return status().text;
}

QVariantList NoiseSuppressionControl::options() const {
    const auto& t = texts();
    auto option = [](const char* value, const QString& label, bool available, bool pending) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("available"), available},
                           {QStringLiteral("pending"), pending}};
    };
    // Off and medium are always marked available here; only high can be unavailable or pending.
    return {option("off", kNoiseOff.pick(t), true, false), option("medium", kNoiseMedium.pick(t), true, false),
            option("high", kNoiseHigh.pick(t), !highDisabled(), highBusy())};
}

void NoiseSuppressionControl::pick(const QString& level) {
    const auto named = noiseLevelNamed(level);
    if (!named || !enabled()) return;
    // High is refused under the same two conditions that options() reports as unavailable and
    // pending.
    if (*named == NoiseSuppressionLevel::high && (highDisabled() || highBusy())) return;
    spawn(runPick(*named), "noise suppression pick");
}

QCoro::Task<> NoiseSuppressionControl::runPick(NoiseSuppressionLevel level) {
    const auto guard = lifetime_.guard();
    auto picking = source_.pick(level);
    const auto answer = co_await guarded(guard, std::move(picking));
    // The outcome also corrects the earlier availability answer. A level that would not take still
    // counts as available, as an engaged one does; any other outcome leaves available_ as it was.
    if (answer == NoiseSuppressionPick::unavailable) available_ = false;
    if (answer == NoiseSuppressionPick::engaged || answer == NoiseSuppressionPick::wouldNotTake) available_ = true;
    emit changed();
    if (onPicked_) onPicked_(level, answer);
}

AudioDeviceChevron::AudioDeviceChevron(AudioDeviceSource& devices, NoiseSuppressionSource& noise,
                                       ToastMessenger& toasts, AudioDeviceDoors& doors, QObject* parent)
    : QObject(parent), devices_(devices), noiseSource_(noise), toasts_(toasts), doors_(doors) {}

AudioDeviceChevron::~AudioDeviceChevron() = default;

void AudioDeviceChevron::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit languageChanged();
}

void AudioDeviceChevron::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    emit busyChanged();
}

void AudioDeviceChevron::press() {
    if (busy()) return;
    // Raised before the coroutine starts and lowered once both lists have been read or have
    // failed.
    opening_ = true;
    emit busyChanged();
    spawn(open(), "audio device menu");
}

QCoro::Task<> AudioDeviceChevron::open() {
    const auto guard = lifetime_.guard();
    const auto& t = texts();
    std::vector<calls::MicrophoneDevice> microphones;
    std::vector<calls::SpeakerDevice> speakers;
    try {
        // The lists are read one after the other. If the microphones fail, the speakers are not
        // asked for and both stay empty; if the speakers fail, the microphones already read are
        // kept.
        auto listing = devices_.microphones();
        microphones = co_await guarded(guard, std::move(listing));
        auto listingSpeakers = devices_.speakers();
        speakers = co_await guarded(guard, std::move(listingSpeakers));
    } catch (const OwnerGone&) {
        // Must pass on: swallowed by the catch-all below, it would let the coroutine continue with
        // the members of a destroyed object.
        throw;
    } catch (...) {
        // A list that cannot be read leaves only the system default.
    }
    opening_ = false;
    // The control may have left the screen during the wait; no menu is built then, but the end of
    // opening is still announced.
    if (!onScreen_) {
        emit busyChanged();
        co_return;
    }
    const auto tickedMicrophone = devices_.tickedMicrophone(microphones);
    const auto tickedSpeaker = devices_.tickedSpeaker(speakers);
    const QString input = kDevicesInput.pick(t);
    const QString output = kDevicesOutput.pick(t);
    const QString systemDefault = kDevicesSystemDefault.pick(t);
    QVariantList rows;
    // rows_ is what the view shows, headings and level meter included; choices_ holds just the
    // device rows, with what a pick needs. Each device row must go into both under the same key.
    std::vector<Row> choices;
    rows.append(deviceMenuHeading(input));
    const QString micDefaultKey = QStringLiteral("audio-devices-microphone-system-default");
    // The system default is ticked when the source names no ticked device. Focus follows the tick
    // among the microphones, and speaker rows pass false so that the two sections do not compete
    // for it.
    rows.append(deviceMenuRow(micDefaultKey, systemDefault, input, !tickedMicrophone, !tickedMicrophone));
    choices.push_back({micDefaultKey, systemDefault, false, std::nullopt});
    for (const auto& device : microphones) {
        // A label that is empty or only spaces is replaced by a general name; any other label is
        // shown untrimmed.
        const QString label = device.label.trimmed().isEmpty() ? kDevicesMicrophone.pick(t) : device.label;
        const QString key = QStringLiteral("audio-devices-microphone-") + device.id;
        const bool ticked = tickedMicrophone == device.id;
        rows.append(deviceMenuRow(key, label, input, ticked, ticked));
        choices.push_back({key, label, false, device.id});
    }
    // Marks the place of the level meter between the two sections; it has no key and cannot be
    // picked.
    rows.append(QVariantMap{{QStringLiteral("levels"), true}});
    rows.append(deviceMenuHeading(output));
    const QString speakerDefaultKey = QStringLiteral("audio-devices-speaker-system-default");
    rows.append(deviceMenuRow(speakerDefaultKey, systemDefault, output, !tickedSpeaker, false));
    choices.push_back({speakerDefaultKey, systemDefault, true, std::nullopt});
    for (const auto& device : speakers) {
        const QString label = device.label.trimmed().isEmpty() ? kDevicesSpeaker.pick(t) : device.label;
        // The prefix keeps the sections apart: a microphone and a speaker that share the id "x"
        // still get different keys.
        const QString key = QStringLiteral("audio-devices-speaker-") + device.id;
        rows.append(deviceMenuRow(key, label, output, tickedSpeaker == device.id, false));
        choices.push_back({key, label, true, device.id});
    }
    rows_ = std::move(rows);
    choices_ = std::move(choices);
    // Created only now, so levels are listened to just while the menu is open.
    levels_ = std::make_unique<MicLevelFeed>(devices_.microphoneLevels());
    QQmlEngine::setObjectOwnership(levels_.get(), QQmlEngine::CppOwnership);
    noise_ = std::make_unique<NoiseSuppressionControl>(
        noiseSource_, [this](NoiseSuppressionLevel level, NoiseSuppressionPick pick) { noisePicked(level, pick); });
    // Set before menuChanged, so the view's first read already has the right language.
    noise_->setLanguage(language_);
    QQmlEngine::setObjectOwnership(noise_.get(), QQmlEngine::CppOwnership);
    // The rows, both helpers and this flag are in place before the signals go out, since a
    // listener may read them at once. menuReady comes last.
    menuOpen_ = true;
    emit menuChanged();
    emit busyChanged();
    emit menuReady();
}

void AudioDeviceChevron::menuClosed(const QString& key) {
    // A second close is ignored, so one menu leads to at most one pick.
    if (!menuOpen_) return;
    menuOpen_ = false;
    // The level sampling stops with its last listener.
    levels_.reset();
    noise_.reset();
    emit menuChanged();
    emit busyChanged();
    // An empty key means that the menu closed without a pick.
    if (key.isEmpty() || !onScreen_) return;
    if (key == u"audio-devices-settings") {
        doors_.openVoiceVideoSettings();
        return;
    }
    for (const auto& row : choices_) {
        if (row.key == key) {
            spawn(pickDevice(row), "audio device pick");
            return;
        }
    }
}

// The row is taken by value because the next opening replaces choices_ while this coroutine may
// still be waiting.
QCoro::Task<> AudioDeviceChevron::pickDevice(Row row) {
    const auto guard = lifetime_.guard();
    // An empty id stands for the system default, as set in open().
    auto picking = row.speaker ? devices_.pickSpeaker(row.id) : devices_.pickMicrophone(row.id);
    const auto outcome = co_await guarded(guard, std::move(picking));
    // The pick itself stands when the control has left the screen; only its toast is dropped.
    if (!onScreen_) co_return;
    if (const auto toast = audioDevicePickToast(texts(), row.speaker, row.label, outcome))
        toasts_.show(*toast, true, QStringLiteral("audio-devices-toast"));
}

void AudioDeviceChevron::noisePicked(NoiseSuppressionLevel level, NoiseSuppressionPick pick) {
    // As in pickDevice, leaving the screen drops the toast but not the level already picked.
    if (!onScreen_) return;
    if (const auto toast = noiseSuppressionPickToast(texts(), level, pick))
        toasts_.show(*toast, true, QStringLiteral("audio-devices-noise-toast"));
}

}  // namespace kavru::voice
