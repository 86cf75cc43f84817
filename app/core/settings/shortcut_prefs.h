#pragma once

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/observable.h"
#include "core/settings/voice_shortcut.h"
#include "platform/keychain/keychain_store.h"

#include <QCoroTask>

#include <optional>

namespace kavru {

enum class InputMode { openMic, pushToTalk };

struct PushToTalkSetting {
    InputMode mode = InputMode::openMic;
    std::optional<VoiceShortcut> shortcut;

    bool operator==(const PushToTalkSetting&) const = default;

    // {"mode": ..., "shortcut": ...}, "shortcut" only when there is one.
    nlohmann::ordered_json toJson() const;
    // Push-to-talk only with "mode" exactly "pushToTalk" and a readable
    // shortcut; otherwise open microphone, still holding a readable shortcut.
    // Nothing for text that is not a JSON object.
    static std::optional<PushToTalkSetting> parse(const QString& text);
};

// Talking with an open microphone or while holding a shortcut ("push_to_talk").
class PushToTalkService {
public:
    explicit PushToTalkService(KeychainStore& store) : store_(store) {}

    QCoro::Task<> load();
    const PushToTalkSetting& setting() const { return setting_.value(); }
    Observable<PushToTalkSetting>& observable() { return setting_; }
    bool isOn() const { return setting().mode == InputMode::pushToTalk && setting().shortcut.has_value(); }

    // With the given shortcut, else the current one; with neither nothing happens.
    QCoro::Task<> choosePushToTalk(std::optional<VoiceShortcut> shortcut = std::nullopt);
    // Keeps the shortcut for a later switch back.
    QCoro::Task<> chooseOpenMic();

private:
    QCoro::Task<> doLoad();
    QCoro::Task<> store(PushToTalkSetting setting);

    KeychainStore& store_;
    Observable<PushToTalkSetting> setting_;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

enum class ToggleAction { mute, deafen };

struct ToggleShortcutSetting {
    std::optional<VoiceShortcut> mute;
    std::optional<VoiceShortcut> deafen;

    bool operator==(const ToggleShortcutSetting&) const = default;

    // {"mute": ..., "deafen": ...}, each only when recorded.
    nlohmann::ordered_json toJson() const;
    static std::optional<ToggleShortcutSetting> parse(const QString& text);
};

// The mute and deafen toggle shortcuts ("toggle_shortcuts").
class ToggleShortcutService {
public:
    explicit ToggleShortcutService(KeychainStore& store) : store_(store) {}

    QCoro::Task<> load();
    const ToggleShortcutSetting& setting() const { return setting_.value(); }
    Observable<ToggleShortcutSetting>& observable() { return setting_; }

    // Primary+Shift+M for mute, Primary+Shift+D for deafen, labelled M and D.
    static KeyShortcut defaultOf(ToggleAction action);
    VoiceShortcut shortcutOf(ToggleAction action) const;
    bool isRecorded(ToggleAction action) const;
    QCoro::Task<> record(ToggleAction action, VoiceShortcut shortcut);
    QCoro::Task<> reset(ToggleAction action);

private:
    QCoro::Task<> doLoad();
    QCoro::Task<> store(ToggleShortcutSetting setting);

    KeychainStore& store_;
    Observable<ToggleShortcutSetting> setting_;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// The functions of the application that can hold a shortcut.
enum class ShortcutHolder { pushToTalk, mute, deafen, commandMenu, destinations };

// Which function already uses `shortcut`, leaving out `except` (the one it
// is being recorded for); nothing when none does. Recorded shortcuts are
// compared by physical key, defaults and the fixed shortcuts of the
// application (Primary+K, Primary+1..9) by the label they show; with
// `isDefault` every key comparison is by label.
std::optional<ShortcutHolder> shortcutHolder(const VoiceShortcut& shortcut, const PushToTalkService& pushToTalk,
                                             std::optional<ShortcutHolder> except, const ToggleShortcutService& toggles,
                                             bool isDefault = false);

}  // namespace kavru
