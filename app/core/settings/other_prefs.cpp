#include "core/settings/other_prefs.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/build_info/build_info.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/settings/keychain_keys.h"
#include "core/settings/pref_load.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace kavru {
namespace keys = keychain_keys;

// ---- read receipts

QCoro::Task<> ReadReceiptToggleService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> ReadReceiptToggleService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::readReceiptsEnabled));
    if (loaded_) co_return;
    enabled_ = item.text != QStringLiteral("false");
    loaded_ = true;
}

QCoro::Task<> ReadReceiptToggleService::setEnabled(bool enabled) {
    if (loaded_ && enabled == enabled_) co_return;
    enabled_ = enabled;
    loaded_ = true;
    const LifetimeGuard guard = lifetime_.guard();
    const QString text = enabled ? QStringLiteral("true") : QStringLiteral("false");
    co_await guarded(guard, prefs::writeItem(store_, keys::readReceiptsEnabled, text));
    changes_.add(enabled);
}

// ---- auto-download

QString autoDownloadSettingName(AutoDownloadSetting setting) {
    switch (setting) {
    case AutoDownloadSetting::never:
        return QStringLiteral("never");
    case AutoDownloadSetting::wifiOnly:
        return QStringLiteral("wifi_only");
    case AutoDownloadSetting::always:
        break;
    }
    return QStringLiteral("always");
}

QCoro::Task<> AutoDownloadPolicyService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> AutoDownloadPolicyService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::mediaAutoDownload));
    if (loaded_) co_return;
    AutoDownloadSetting setting = AutoDownloadSetting::always;
    if (item.text == QStringLiteral("never"))
        setting = AutoDownloadSetting::never;
    else if (item.text == QStringLiteral("wifi_only"))
        setting = AutoDownloadSetting::wifiOnly;
    setting_.set(setting);
    loaded_ = true;
}

QCoro::Task<> AutoDownloadPolicyService::setSetting(AutoDownloadSetting setting) {
    if (loaded_ && setting == setting_.value()) co_return;
    loaded_ = true;
    setting_.set(setting);
    const std::optional<QString> text = autoDownloadSettingName(setting);
    co_await prefs::writeItem(store_, keys::mediaAutoDownload, text);
}

QCoro::Task<bool> AutoDownloadPolicyService::shouldAutoDownloadOriginal() {
    switch (setting_.value()) {
    case AutoDownloadSetting::always:
        co_return true;
    case AutoDownloadSetting::never:
        co_return false;
    case AutoDownloadSetting::wifiOnly:
        break;
    }
    try {
        co_return co_await network_.isUnmetered();
    } catch (const std::exception&) {
        log::warning("Preferences",
                     QStringLiteral("Network check failed: %1").arg(log::errorText(std::current_exception())));
        co_return false;
    }
}

// ---- collapsed sections

bool CollapsedSectionsService::isChannelKind(const QString& name) {
    return name == QLatin1String("text") || name == QLatin1String("voice") || name == QLatin1String("secret");
}

CollapsedSections CollapsedSectionsService::parse(const QString& text) {
    if (text.isEmpty()) return {};
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    CollapsedSections out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_array()) return {};
        QStringList kinds;
        for (const auto& entry : it.value()) {
            if (!entry.is_string()) return {};
            const QString name = QString::fromStdString(entry.get<std::string>());
            if (isChannelKind(name) && !kinds.contains(name)) kinds.append(name);
        }
        if (!kinds.isEmpty()) out.emplace_back(QString::fromStdString(it.key()), kinds);
    }
    return out;
}

QString CollapsedSectionsService::serialize(const CollapsedSections& sections) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [serverId, kinds] : sections) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const QString& kind : kinds) names.push_back(kind.toStdString());
        out[serverId.toStdString()] = std::move(names);
    }
    return QString::fromStdString(out.dump());
}

QCoro::Task<> CollapsedSectionsService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> CollapsedSectionsService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::collapsedSections));
    if (loaded_) co_return;
    sections_.set(item.text ? parse(*item.text) : CollapsedSections{});
    loaded_ = true;
}

bool CollapsedSectionsService::isCollapsed(const QString& serverId, const QString& kind) const {
    for (const auto& [id, kinds] : sections()) {
        if (id == serverId) return kinds.contains(kind);
    }
    return false;
}

QCoro::Task<> CollapsedSectionsService::setCollapsed(QString serverId, QString kind, bool collapsed) {
    if (isCollapsed(serverId, kind) == collapsed) co_return;
    loaded_ = true;
    CollapsedSections next;
    QStringList mine;
    for (const auto& [id, kinds] : sections()) {
        if (id == serverId)
            mine = kinds;
        else
            next.emplace_back(id, kinds);
    }
    if (collapsed)
        mine.append(kind);
    else
        mine.removeAll(kind);
    if (!mine.isEmpty()) next.emplace_back(serverId, mine);
    const QString text = serialize(next);
    sections_.set(std::move(next));
    co_await prefs::writeItem(store_, keys::collapsedSections, text);
}

// ---- emoji

QString skinToneName(SkinTone tone) {
    switch (tone) {
    case SkinTone::light:
        return QStringLiteral("light");
    case SkinTone::mediumLight:
        return QStringLiteral("mediumLight");
    case SkinTone::medium:
        return QStringLiteral("medium");
    case SkinTone::mediumDark:
        return QStringLiteral("mediumDark");
    case SkinTone::dark:
        return QStringLiteral("dark");
    case SkinTone::none:
        break;
    }
    return QStringLiteral("none");
}

std::optional<SkinTone> skinToneFromName(const QString& name) {
    for (auto tone : {SkinTone::none, SkinTone::light, SkinTone::mediumLight, SkinTone::medium, SkinTone::mediumDark,
                      SkinTone::dark}) {
        if (skinToneName(tone) == name) return tone;
    }
    return std::nullopt;
}

namespace {

// `list` with `emoji` first, its earlier occurrence dropped, at most `limit`.
QStringList withUseFirst(const QStringList& list, const QString& emoji, int limit) {
    QStringList next{emoji};
    for (const QString& e : list) {
        if (e != emoji) next.append(e);
    }
    if (next.size() > limit) next = next.mid(0, limit);
    return next;
}

}  // namespace

QStringList EmojiPrefsService::parseRecent(const QString& text) {
    const nlohmann::json doc = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return {};
    QStringList out;
    for (const auto& entry : doc) {
        if (!entry.is_string()) return {};
        out.append(QString::fromStdString(entry.get<std::string>()));
    }
    return out;
}

QCoro::Task<> EmojiPrefsService::load() {
    if (recentLoaded_ && toneLoaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> EmojiPrefsService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    if (!recentLoaded_) {
        const prefs::ItemRead recent = co_await guarded(guard, prefs::readItem(store_, keys::emojiRecent));
        if (!recentLoaded_) {
            QStringList list = recent.text ? parseRecent(*recent.text) : QStringList{};
            // Uses recorded while the item was being read join what it held.
            const QStringList pending = std::exchange(pendingUses_, {});
            for (auto use = pending.crbegin(); use != pending.crend(); ++use) {
                list = withUseFirst(list, *use, kMaxRecent);
            }
            recent_.set(std::move(list));
            recentLoaded_ = true;
            if (!pending.isEmpty()) {
                co_await guarded(guard, writeRecent());
            }
        }
    }
    if (!toneLoaded_) {
        const prefs::ItemRead tone = co_await guarded(guard, prefs::readItem(store_, keys::emojiSkinTone));
        if (toneLoaded_) co_return;
        tone_.set(tone.text ? skinToneFromName(*tone.text).value_or(SkinTone::none) : SkinTone::none);
        toneLoaded_ = true;
    }
}

QCoro::Task<> EmojiPrefsService::recordUse(QString emoji) {
    recent_.set(withUseFirst(recent_.value(), emoji, kMaxRecent));
    if (!recentLoaded_) {
        // Writing now would put this use alone over the stored history: the
        // load writes the joined list once the read is back.
        pendingUses_ = withUseFirst(pendingUses_, emoji, kMaxRecent);
        spawn(load(), "emoji preferences load");
        co_return;
    }
    co_await writeRecent();
}

QCoro::Task<> EmojiPrefsService::writeRecent() {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& e : recent_.value()) array.push_back(e.toStdString());
    const std::optional<QString> text = QString::fromStdString(array.dump());
    co_await prefs::writeItem(store_, keys::emojiRecent, text);
}

QCoro::Task<> EmojiPrefsService::setTone(SkinTone tone) {
    toneLoaded_ = true;
    tone_.set(tone);
    const std::optional<QString> text = skinToneName(tone);
    co_await prefs::writeItem(store_, keys::emojiSkinTone, text);
}

// ---- what's new

WhatsNewSeenService::WhatsNewSeenService(KeychainStore& store, QString appVersion)
    : store_(store), appVersion_(appVersion.isEmpty() ? QString::fromLatin1(build::appVersion) : appVersion) {}

QCoro::Task<> WhatsNewSeenService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> WhatsNewSeenService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::whatsNewSeen));
    if (loaded_) co_return;
    seen_ = item.text && !item.text->isEmpty() ? item.text : std::nullopt;
    loaded_ = true;
}

QCoro::Task<> WhatsNewSeenService::save() {
    loaded_ = true;
    seen_ = appVersion_;
    co_await prefs::writeItem(store_, keys::whatsNewSeen, appVersion_);
}

// ---- avatar visibility

QCoro::Task<> AvatarVisibilityService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> AvatarVisibilityService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::avatarVisibility));
    if (loaded_) co_return;
    visibility_ = item.text ? AvatarVisibilityWire::parse(*item.text) : AvatarVisibility::friends;
    loaded_ = true;
}

QCoro::Task<> AvatarVisibilityService::setVisibility(AvatarVisibility visibility) {
    if (loaded_ && visibility == visibility_) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    const std::optional<AvatarVisibility> wanted = visibility;
    co_await guarded(guard, api_.updateSettings(std::nullopt, wanted));  // a refusal propagates; nothing changed
    visibility_ = visibility;
    loaded_ = true;
    const std::optional<QString> text = AvatarVisibilityWire::name(visibility);
    co_await prefs::writeItem(store_, keys::avatarVisibility, text);
}

QCoro::Task<> AvatarVisibilityService::adopt(AvatarVisibility visibility) {
    visibility_ = visibility;
    loaded_ = true;
    const std::optional<QString> text = AvatarVisibilityWire::name(visibility);
    co_await prefs::writeItem(store_, keys::avatarVisibility, text);
}

// ---- appear offline

QCoro::Task<> AppearOfflineService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> AppearOfflineService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::appearOffline));
    if (loaded_) co_return;
    enabled_ = item.text == QStringLiteral("true");
    loaded_ = true;
}

QCoro::Task<> AppearOfflineService::setEnabled(bool enabled) {
    if (loaded_ && enabled == enabled_) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    const std::optional<bool> wanted = enabled;
    co_await guarded(guard, api_.updateSettings(wanted, std::nullopt));  // a refusal propagates; nothing changed
    enabled_ = enabled;
    loaded_ = true;
    const QString text = enabled ? QStringLiteral("true") : QStringLiteral("false");
    co_await prefs::writeItem(store_, keys::appearOffline, text);
}

QCoro::Task<> AppearOfflineService::adopt(bool enabled) {
    enabled_ = enabled;
    loaded_ = true;
    const QString text = enabled ? QStringLiteral("true") : QStringLiteral("false");
    co_await prefs::writeItem(store_, keys::appearOffline, text);
}

// ---- notification previews

QCoro::Task<> NotificationPreviewToggleService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> NotificationPreviewToggleService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::notificationPreviewEnabled));
    if (loaded_) co_return;
    enabled_ = item.text != QStringLiteral("false");
    loaded_ = true;
}

}  // namespace kavru
