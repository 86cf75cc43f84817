#pragma once

// The audio controls shared by the call and voice screens: the
// microphone's level line, the push-to-talk caption's switch, the
// noise-suppression level control and the audio device chevron with its
// menu. Each is a small holder the views bind to; the rules are functions.

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/noise_suppression_levels.h"
#include "core/settings/shortcut_prefs.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru {
class ToastMessenger;
}  // namespace kavru

namespace kavru::voice {

// The shown fraction of a microphone level: √v, 0 for a non-number or
// v ≤ 0, 1 from v ≥ 1.
double micLevelFraction(double level);

// A microphone level stream as the level line draws it.
class MicLevelFeed final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
public:
    explicit MicLevelFeed(Stream<double>& levels, QObject* parent = nullptr);
    double fraction() const { return fraction_; }

signals:
    void fractionChanged();

private:
    double fraction_ = 0;
    Subscription subscription_;
};

// Whether push-to-talk is on, as the captions show it.
class PushToTalkState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY onChanged)
public:
    explicit PushToTalkState(PushToTalkService& setting, QObject* parent = nullptr);
    bool on() const { return on_; }
    void setOn(bool on);

signals:
    void onChanged();

private:
    bool on_ = false;
    Subscription subscription_;
};

// The device lists and picks the menu works on.
class AudioDeviceSource {
public:
    virtual ~AudioDeviceSource() = default;
    virtual QCoro::Task<std::vector<calls::MicrophoneDevice>> microphones() = 0;
    virtual QCoro::Task<std::vector<calls::SpeakerDevice>> speakers() = 0;
    virtual std::optional<QString> tickedMicrophone(const std::vector<calls::MicrophoneDevice>& devices) const = 0;
    virtual std::optional<QString> tickedSpeaker(const std::vector<calls::SpeakerDevice>& devices) const = 0;
    virtual QCoro::Task<calls::ChoiceOutcome> pickMicrophone(std::optional<QString> id) = 0;
    virtual QCoro::Task<calls::ChoiceOutcome> pickSpeaker(std::optional<QString> id) = 0;
    virtual Stream<double>& microphoneLevels() = 0;
};

class PicksAudioDeviceSource final : public AudioDeviceSource {
public:
    explicit PicksAudioDeviceSource(calls::AudioDevicePicks& picks) : picks_(picks) {}
    QCoro::Task<std::vector<calls::MicrophoneDevice>> microphones() override { return picks_.microphones(); }
    QCoro::Task<std::vector<calls::SpeakerDevice>> speakers() override { return picks_.speakers(); }
    std::optional<QString> tickedMicrophone(const std::vector<calls::MicrophoneDevice>& devices) const override {
        return picks_.tickedMicrophone(devices);
    }
    std::optional<QString> tickedSpeaker(const std::vector<calls::SpeakerDevice>& devices) const override {
        return picks_.tickedSpeaker(devices);
    }
    QCoro::Task<calls::ChoiceOutcome> pickMicrophone(std::optional<QString> id) override {
        return picks_.pickMicrophone(std::move(id));
    }
    QCoro::Task<calls::ChoiceOutcome> pickSpeaker(std::optional<QString> id) override {
        return picks_.pickSpeaker(std::move(id));
    }
    Stream<double>& microphoneLevels() override { return picks_.microphoneLevels(); }

private:
    calls::AudioDevicePicks& picks_;
};

// The noise-suppression levels as the control sees them.
class NoiseSuppressionSource {
public:
    virtual ~NoiseSuppressionSource() = default;
    virtual NoiseSuppressionLevel level() const = 0;
    virtual Stream<NoiseSuppressionLevel>& levelChanges() = 0;
    virtual Observable<HighOffered>& highOffered() = 0;
    virtual Observable<bool>& fellBack() = 0;
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level) = 0;
};

class LevelsNoiseSuppressionSource final : public NoiseSuppressionSource {
public:
    LevelsNoiseSuppressionSource(NoiseSuppressionLevels& levels, NoiseSuppressionService& preference)
        : levels_(levels), preference_(preference) {}
    NoiseSuppressionLevel level() const override { return levels_.level(); }
    Stream<NoiseSuppressionLevel>& levelChanges() override { return preference_.observable().changes(); }
    Observable<HighOffered>& highOffered() override { return levels_.highOffered(); }
    Observable<bool>& fellBack() override { return levels_.fellBack(); }
    QCoro::Task<bool> isAvailable() override { return levels_.isAvailable(); }
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level) override { return levels_.pick(level); }

private:
    NoiseSuppressionLevels& levels_;
    NoiseSuppressionService& preference_;
};

QString noiseSuppressionLevelLine(const AppLocalizations& texts, NoiseSuppressionLevel level);

enum class NoiseSuppressionStatusKind { none, warning, checking };
struct NoiseSuppressionStatus {
    NoiseSuppressionStatusKind kind = NoiseSuppressionStatusKind::none;
    QString text;
    bool operator==(const NoiseSuppressionStatus&) const = default;
};
// The one status line under the control; `available` is none until the
// engine answered.
NoiseSuppressionStatus noiseSuppressionStatus(const AppLocalizations& texts, std::optional<bool> available,
                                              NoiseSuppressionLevel level, HighOffered highOffered, bool fellBack);

// The toast after a level pick in the device menu, none for most.
std::optional<QString> noiseSuppressionPickToast(const AppLocalizations& texts, NoiseSuppressionLevel level,
                                                 NoiseSuppressionPick pick);
// The toast after a device pick: only a switch that would not take.
std::optional<QString> audioDevicePickToast(const AppLocalizations& texts, bool speaker, const QString& label,
                                            calls::ChoiceOutcome outcome);

class NoiseSuppressionControl final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString level READ levelName NOTIFY changed)
    // Only a false answer of the engine disables the control.
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool highDisabled READ highDisabled NOTIFY changed)
    Q_PROPERTY(bool highBusy READ highBusy NOTIFY changed)
    Q_PROPERTY(QString levelLine READ levelLine NOTIFY changed)
    // "", "warning" or "checking".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)

public:
    using Picked = std::function<void(NoiseSuppressionLevel, NoiseSuppressionPick)>;
    NoiseSuppressionControl(NoiseSuppressionSource& source, Picked onPicked = {}, QObject* parent = nullptr);
    ~NoiseSuppressionControl() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QString levelName() const;
    bool enabled() const { return available_ != false; }
    bool highDisabled() const { return source_.highOffered().value() == HighOffered::notOffered; }
    bool highBusy() const { return source_.highOffered().value() == HighOffered::checking; }
    QString levelLine() const;
    QString statusKind() const;
    QString statusText() const;
    QVariantList options() const;
    std::optional<bool> available() const { return available_; }

    // "off", "medium" or "high".
    Q_INVOKABLE void pick(const QString& level);

signals:
    void changed();

private:
    QCoro::Task<> ask();
    QCoro::Task<> runPick(NoiseSuppressionLevel level);
    NoiseSuppressionStatus status() const;
    const AppLocalizations& texts() const { return lookupAppLocalizations(language_); }

    NoiseSuppressionSource& source_;
    Picked onPicked_;
    QString language_ = QStringLiteral("en");
    std::optional<bool> available_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

// Where the menu's settings row goes.
class AudioDeviceDoors {
public:
    virtual ~AudioDeviceDoors() = default;
    virtual void openVoiceVideoSettings() = 0;
};

// One chevron's open sequence and its menu: a press while a sequence runs
// or its menu is open does nothing.
class AudioDeviceChevron final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    // The view is on screen; toasts and menus wait on it.
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY busyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY menuChanged)
    Q_PROPERTY(QObject* levels READ levels NOTIFY menuChanged)
    Q_PROPERTY(QObject* noise READ noise NOTIFY menuChanged)

public:
    AudioDeviceChevron(AudioDeviceSource& devices, NoiseSuppressionSource& noise, ToastMessenger& toasts,
                       AudioDeviceDoors& doors, QObject* parent = nullptr);
    ~AudioDeviceChevron() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen);
    bool busy() const { return opening_ || menuOpen_; }
    QVariantList rows() const { return rows_; }
    QObject* levels() const { return levels_.get(); }
    QObject* noise() const { return noise_.get(); }

    Q_INVOKABLE void press();
    // The menu closed with a row's key, or with nothing.
    Q_INVOKABLE void menuClosed(const QString& key);

signals:
    void languageChanged();
    void busyChanged();
    void menuChanged();
    // The menu's rows are ready: the view opens it.
    void menuReady();

private:
    struct Row {
        QString key;
        QString label;
        bool speaker = false;
        std::optional<QString> id;
    };
    QCoro::Task<> open();
    QCoro::Task<> pickDevice(Row row);
    void noisePicked(NoiseSuppressionLevel level, NoiseSuppressionPick pick);
    const AppLocalizations& texts() const { return lookupAppLocalizations(language_); }

    AudioDeviceSource& devices_;
    NoiseSuppressionSource& noiseSource_;
    ToastMessenger& toasts_;
    AudioDeviceDoors& doors_;
    QString language_ = QStringLiteral("en");
    bool onScreen_ = true;
    bool opening_ = false;
    bool menuOpen_ = false;
    QVariantList rows_;
    std::vector<Row> choices_;
    std::unique_ptr<MicLevelFeed> levels_;
    std::unique_ptr<NoiseSuppressionControl> noise_;
    Lifetime lifetime_;
};

}  // namespace kavru::voice
