#pragma once

// The voice and video page as QML sees it: the microphone and speaker
// fields, the microphone test with its level line, the output volume, the
// input mode with the push-to-talk shortcut, the mute and deafen shortcut
// rows and the notes on shortcuts outside the window. The page stores
// nothing itself: every choice goes to the preference services and the
// call engine.

#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/global_shortcut.h"
#include "core/calls/microphone_test.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "features/account/account_ports.h"
#include "features/settings/camera_card.h"
#include "features/settings/shortcut_recorder.h"
#include "features/voice/audio_devices.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace kavru {
class ThemeController;
class UrlOpener;
}  // namespace kavru

namespace kavru::calls {
class AppResumes;
}

namespace kavru::settings {

// The host's answers on watching keys outside the window.
class InputMonitoringQuestions {
public:
    virtual ~InputMonitoringQuestions() = default;
    virtual QCoro::Task<calls::InputMonitoring> inputMonitoring() = 0;
    virtual QCoro::Task<calls::InputMonitoring> requestInputMonitoring() = 0;
};

struct VoiceVideoServices {
    calls::AudioDevicePicks& audio;
    calls::MicrophoneTest& test;
    OutputVolumeService& volume;
    PushToTalkService& pushToTalk;
    ToggleShortcutService& toggles;
    LiveShortcutPause& pause;
    InputMonitoringQuestions& monitoring;
    calls::AppResumes& resumes;
    CameraPreviews& cameras;
    ChosenCameraService& chosenCamera;
    UrlOpener& opener;
    voice::NoiseSuppressionSource& noise;
};

// The text of an output volume: the percentage, "%" after it in English and
// before it in Turkish.
QString outputVolumeText(QStringView localeName, double volume);

class VoiceVideoBodyFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY changed)
    Q_PROPERTY(bool microphonesLoaded READ microphonesLoaded NOTIFY changed)
    Q_PROPERTY(QString tickedMicrophone READ tickedMicrophone NOTIFY changed)
    Q_PROPERTY(QString microphoneText READ microphoneText NOTIFY changed)
    Q_PROPERTY(QVariantList speakers READ speakers NOTIFY changed)
    Q_PROPERTY(bool speakersLoaded READ speakersLoaded NOTIFY changed)
    Q_PROPERTY(QString tickedSpeaker READ tickedSpeaker NOTIFY changed)
    Q_PROPERTY(QString speakerText READ speakerText NOTIFY changed)
    Q_PROPERTY(bool microphoneWarning READ microphoneWarning NOTIFY changed)
    Q_PROPERTY(bool testRunning READ testRunning NOTIFY changed)
    Q_PROPERTY(bool testBlocked READ testBlocked NOTIFY changed)
    Q_PROPERTY(bool testFailed READ testFailed NOTIFY changed)
    // The level line's feed: the test's loop while it runs, else the room's
    // microphone.
    Q_PROPERTY(kavru::voice::MicLevelFeed* micLevels READ micLevels CONSTANT)
    Q_PROPERTY(kavru::voice::NoiseSuppressionControl* noiseSuppression READ noiseSuppression CONSTANT)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY changed)
    Q_PROPERTY(bool pushToTalkSelected READ pushToTalkSelected NOTIFY changed)
    Q_PROPERTY(QVariantMap pushToTalkField READ pushToTalkField NOTIFY changed)
    Q_PROPERTY(QVariantMap muteField READ muteField NOTIFY changed)
    Q_PROPERTY(QVariantMap deafenField READ deafenField NOTIFY changed)
    Q_PROPERTY(QString monitoringNote READ monitoringNote NOTIFY changed)
    Q_PROPERTY(kavru::settings::CameraCardFacade* camera READ camera CONSTANT)

public:
    VoiceVideoBodyFacade(VoiceVideoServices services, ThemeController& theme, account::AccountNavigator& navigator,
                         QObject* parent = nullptr);
    ~VoiceVideoBodyFacade() override;

    QString category() const { return QStringLiteral("voice-video"); }
    QVariantList microphones() const;
    bool microphonesLoaded() const { return microphones_.has_value(); }
    QString tickedMicrophone() const;
    QString microphoneText() const;
    QVariantList speakers() const;
    bool speakersLoaded() const { return speakers_.has_value(); }
    QString tickedSpeaker() const;
    QString speakerText() const;
    bool microphoneWarning() const { return microphoneWarning_; }
    bool testRunning() const;
    bool testBlocked() const;
    bool testFailed() const;
    voice::MicLevelFeed* micLevels() const { return micLevels_.get(); }
    voice::NoiseSuppressionControl* noiseSuppression() const { return noiseSuppression_.get(); }
    double volume() const;
    QString volumeText() const;
    bool pushToTalkSelected() const;
    // {recording, mouse, name, refusal, recorded}: what a shortcut field shows.
    QVariantMap pushToTalkField() const;
    QVariantMap muteField() const;
    QVariantMap deafenField() const;
    QString monitoringNote() const;
    CameraCardFacade* camera() const { return camera_.get(); }

    // An empty id with `systemDefault` picks the system default.
    Q_INVOKABLE void pickMicrophone(const QString& id, bool systemDefault);
    Q_INVOKABLE void pickSpeaker(const QString& id, bool systemDefault);
    Q_INVOKABLE void toggleTest();
    // While dragging the volume applies at once and nothing is written; the
    // end of the drag writes it.
    Q_INVOKABLE void dragVolume(double volume);
    Q_INVOKABLE void endVolumeDrag(double volume);
    Q_INVOKABLE void resetVolume();
    // "openMic" or "pushToTalk".
    Q_INVOKABLE void pickInputMode(const QString& mode);
    // "pushToTalk", "mute" or "deafen".
    Q_INVOKABLE void startRecording(const QString& control);
    Q_INVOKABLE void cancelRecording(const QString& control);
    Q_INVOKABLE void resetToggle(const QString& action);
    // The page's surroundings: off screen, a running test stops.
    Q_INVOKABLE void setOnScreen(bool onScreen);
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    struct Control;
    QString language() const;
    QVariantMap fieldOf(const Control& control, const std::optional<VoiceShortcut>& shown, bool recorded) const;
    Control* controlNamed(const QString& name);
    void recordPushToTalk(const VoiceShortcut& shortcut);
    void recordToggle(ToggleAction action, const VoiceShortcut& shortcut);
    void settingsMoved();
    void ask();
    void requestMonitoring();
    void forwardLevel(double level);
    QCoro::Task<> enumerate();
    QCoro::Task<> chooseMicrophone(std::optional<QString> id);
    QCoro::Task<> askMonitoring();

    VoiceVideoServices services_;
    ThemeController& theme_;
    account::AccountNavigator& navigator_;
    std::optional<std::vector<calls::MicrophoneDevice>> microphones_;
    std::optional<std::vector<calls::SpeakerDevice>> speakers_;
    bool microphoneWarning_ = false;
    Stream<double> levels_;
    std::unique_ptr<voice::MicLevelFeed> micLevels_;
    std::unique_ptr<voice::NoiseSuppressionControl> noiseSuppression_;
    std::optional<calls::InputMonitoring> monitoring_;
    std::unique_ptr<CameraCardFacade> camera_;
    std::unique_ptr<Control> pushToTalk_;
    std::unique_ptr<Control> mute_;
    std::unique_ptr<Control> deafen_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::settings
