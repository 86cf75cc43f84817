#include "core/settings/shortcut_prefs.h"

#include "base/async/guarded.h"
#include "core/settings/keychain_keys.h"
#include "core/settings/pref_load.h"

#include <utility>
#include <vector>

namespace kavru {
namespace keys = keychain_keys;

namespace {

std::optional<nlohmann::json> parseObject(const QString& text) {
    nlohmann::json doc = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

std::optional<VoiceShortcut> memberShortcut(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    return VoiceShortcut::fromJson(*it);
}

}  // namespace

// ---- push-to-talk

nlohmann::ordered_json PushToTalkSetting::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["mode"] = mode == InputMode::pushToTalk ? "pushToTalk" : "openMic";
    if (shortcut) out["shortcut"] = shortcut->toJson();
    return out;
}

std::optional<PushToTalkSetting> PushToTalkSetting::parse(const QString& text) {
    const auto doc = parseObject(text);
    if (!doc) return std::nullopt;
    PushToTalkSetting out;
    out.shortcut = memberShortcut(*doc, "shortcut");
    const auto mode = doc->find("mode");
    const bool wantsPushToTalk = mode != doc->end() && mode->is_string() && mode->get<std::string>() == "pushToTalk";
    out.mode = wantsPushToTalk && out.shortcut ? InputMode::pushToTalk : InputMode::openMic;
    return out;
}

QCoro::Task<> PushToTalkService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> PushToTalkService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::pushToTalk));
    if (loaded_) co_return;  // a choice made meanwhile stays
    std::optional<PushToTalkSetting> parsed = item.text ? PushToTalkSetting::parse(*item.text) : std::nullopt;
    setting_.set(parsed.value_or(PushToTalkSetting{}));
    loaded_ = true;
}

QCoro::Task<> PushToTalkService::choosePushToTalk(std::optional<VoiceShortcut> shortcut) {
    std::optional<VoiceShortcut> chosen = shortcut ? shortcut : setting().shortcut;
    if (!chosen) co_return;
    PushToTalkSetting next{InputMode::pushToTalk, std::move(chosen)};
    co_await store(next);
}

QCoro::Task<> PushToTalkService::chooseOpenMic() {
    PushToTalkSetting next{InputMode::openMic, setting().shortcut};
    co_await store(next);
}

QCoro::Task<> PushToTalkService::store(PushToTalkSetting setting) {
    loaded_ = true;
    setting_.set(setting);
    const bool isDefault = setting.mode == InputMode::openMic && !setting.shortcut;
    std::optional<QString> text;  // the default setting is no item
    if (!isDefault) text = QString::fromStdString(setting.toJson().dump());
    co_await prefs::writeItem(store_, keys::pushToTalk, text);
}

// ---- toggle shortcuts

nlohmann::ordered_json ToggleShortcutSetting::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (mute) out["mute"] = mute->toJson();
    if (deafen) out["deafen"] = deafen->toJson();
    return out;
}

std::optional<ToggleShortcutSetting> ToggleShortcutSetting::parse(const QString& text) {
    const auto doc = parseObject(text);
    if (!doc) return std::nullopt;
    return ToggleShortcutSetting{memberShortcut(*doc, "mute"), memberShortcut(*doc, "deafen")};
}

KeyShortcut ToggleShortcutService::defaultOf(ToggleAction action) {
    return action == ToggleAction::mute ? KeyShortcut::primary(hid::m, QStringLiteral("M"), true)
                                        : KeyShortcut::primary(hid::d, QStringLiteral("D"), true);
}

VoiceShortcut ToggleShortcutService::shortcutOf(ToggleAction action) const {
    const auto& recorded = action == ToggleAction::mute ? setting().mute : setting().deafen;
    return recorded ? *recorded : VoiceShortcut(defaultOf(action));
}

bool ToggleShortcutService::isRecorded(ToggleAction action) const {
    return (action == ToggleAction::mute ? setting().mute : setting().deafen).has_value();
}

QCoro::Task<> ToggleShortcutService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> ToggleShortcutService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::toggleShortcuts));
    if (loaded_) co_return;
    std::optional<ToggleShortcutSetting> parsed = item.text ? ToggleShortcutSetting::parse(*item.text) : std::nullopt;
    setting_.set(parsed.value_or(ToggleShortcutSetting{}));
    loaded_ = true;
}

QCoro::Task<> ToggleShortcutService::record(ToggleAction action, VoiceShortcut shortcut) {
    ToggleShortcutSetting next = setting();
    (action == ToggleAction::mute ? next.mute : next.deafen) = std::move(shortcut);
    co_await store(next);
}

QCoro::Task<> ToggleShortcutService::reset(ToggleAction action) {
    ToggleShortcutSetting next = setting();
    (action == ToggleAction::mute ? next.mute : next.deafen).reset();
    co_await store(next);
}

QCoro::Task<> ToggleShortcutService::store(ToggleShortcutSetting setting) {
    loaded_ = true;
    setting_.set(setting);
    const bool empty = !setting.mute && !setting.deafen;
    std::optional<QString> text;  // nothing recorded is no item
    if (!empty) text = QString::fromStdString(setting.toJson().dump());
    co_await prefs::writeItem(store_, keys::toggleShortcuts, text);
}

// ---- holders

std::optional<ShortcutHolder> shortcutHolder(const VoiceShortcut& shortcut, const PushToTalkService& pushToTalk,
                                             std::optional<ShortcutHolder> except, const ToggleShortcutService& toggles,
                                             bool isDefault) {
    struct Entry {
        VoiceShortcut shortcut;
        bool byLabel;
    };
    std::vector<std::pair<ShortcutHolder, std::vector<Entry>>> holders;

    std::vector<Entry> ptt;
    if (pushToTalk.setting().shortcut) ptt.push_back({*pushToTalk.setting().shortcut, false});
    holders.emplace_back(ShortcutHolder::pushToTalk, std::move(ptt));

    for (auto [holder, action] : {std::pair{ShortcutHolder::mute, ToggleAction::mute},
                                  std::pair{ShortcutHolder::deafen, ToggleAction::deafen}}) {
        const bool recorded = toggles.isRecorded(action);
        holders.emplace_back(holder, std::vector<Entry>{{toggles.shortcutOf(action), !recorded}});
    }

    holders.emplace_back(ShortcutHolder::commandMenu,
                         std::vector<Entry>{{KeyShortcut::primary(hid::k, QStringLiteral("K")), true}});

    std::vector<Entry> destinations;
    for (uint32_t i = 0; i < 9; ++i) {
        destinations.push_back({KeyShortcut::primary(hid::digit1 + i, QString::number(i + 1)), true});
    }
    holders.emplace_back(ShortcutHolder::destinations, std::move(destinations));

    for (const auto& [holder, entries] : holders) {
        if (except && *except == holder) continue;
        for (const Entry& entry : entries) {
            if (shortcut.sameAs(entry.shortcut, isDefault || entry.byLabel)) return holder;
        }
    }
    return std::nullopt;
}

}  // namespace kavru
