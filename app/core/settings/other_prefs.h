#pragma once

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "core/settings/avatar_visibility.h"
#include "core/settings/preference_ports.h"
#include "platform/keychain/keychain_store.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace kavru {

// Whether read receipts are sent ("read_receipts_enabled"; on unless exactly "false").
class ReadReceiptToggleService {
public:
    explicit ReadReceiptToggleService(KeychainStore& store) : store_(store) {}
    QCoro::Task<> load();
    bool enabled() const { return enabled_; }
    // Publishes the new value once it is set, whether or not storing it worked.
    QCoro::Task<> setEnabled(bool enabled);
    Stream<bool>& changes() { return changes_; }

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    bool enabled_ = true;
    bool loaded_ = false;
    Stream<bool> changes_;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

enum class AutoDownloadSetting { never, wifiOnly, always };
QString autoDownloadSettingName(AutoDownloadSetting setting);

// When attachments download by themselves ("media_auto_download").
class AutoDownloadPolicyService {
public:
    AutoDownloadPolicyService(KeychainStore& store, UnmeteredNetworkCheck& network)
        : store_(store), network_(network) {}
    QCoro::Task<> load();
    AutoDownloadSetting setting() const { return setting_.value(); }
    Observable<AutoDownloadSetting>& observable() { return setting_; }
    QCoro::Task<> setSetting(AutoDownloadSetting setting);
    QCoro::Task<bool> shouldAutoDownloadOriginal();

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    UnmeteredNetworkCheck& network_;
    Observable<AutoDownloadSetting> setting_{AutoDownloadSetting::always};
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// Server id → the collapsed channel kinds ("text", "voice", "secret"), both
// in the order they were added.
using CollapsedSections = std::vector<std::pair<QString, QStringList>>;

// Which channel sections of each server are collapsed ("collapsed_sections").
class CollapsedSectionsService {
public:
    explicit CollapsedSectionsService(KeychainStore& store) : store_(store) {}
    QCoro::Task<> load();
    // `kind` is a channel kind's wire name.
    bool isCollapsed(const QString& serverId, const QString& kind) const;
    QCoro::Task<> setCollapsed(QString serverId, QString kind, bool collapsed);
    Observable<CollapsedSections>& observable() { return sections_; }
    const CollapsedSections& sections() const { return sections_.value(); }

    static bool isChannelKind(const QString& name);
    // Nothing collapsed for anything but an object of arrays of strings;
    // unknown kind names are skipped.
    static CollapsedSections parse(const QString& text);
    static QString serialize(const CollapsedSections& sections);

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    Observable<CollapsedSections> sections_;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

enum class SkinTone { none, light, mediumLight, medium, mediumDark, dark };
QString skinToneName(SkinTone tone);
std::optional<SkinTone> skinToneFromName(const QString& name);

// Recently used emoji, most recent first ("emoji_recent", at most 24 kept
// on use) and the skin tone ("emoji_skin_tone").
class EmojiPrefsService {
public:
    static constexpr int kMaxRecent = 24;

    explicit EmojiPrefsService(KeychainStore& store) : store_(store) {}
    QCoro::Task<> load();
    // Puts `emoji` first at once. Before the stored list has been read the
    // use waits for it (the read is started when none runs) and joins it:
    // the joined list is what is written, never the use alone.
    QCoro::Task<> recordUse(QString emoji);
    QCoro::Task<> setTone(SkinTone tone);
    Observable<QStringList>& recent() { return recent_; }
    Observable<SkinTone>& tone() { return tone_; }

    // A JSON array of strings as stored; anything else gives an empty list.
    static QStringList parseRecent(const QString& text);

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    QCoro::Task<> writeRecent();
    Observable<QStringList> recent_;
    // Uses recorded before the stored list was read, most recent first.
    QStringList pendingUses_;
    Observable<SkinTone> tone_{SkinTone::none};
    // Each item is loaded, or set by its setter, on its own: a setter of one
    // never stops the other from being read.
    bool recentLoaded_ = false;
    bool toneLoaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// Which release's notes the user has seen ("whats_new_seen").
class WhatsNewSeenService {
public:
    explicit WhatsNewSeenService(KeychainStore& store, QString appVersion = {});
    QCoro::Task<> load();
    // Marks the running version's notes as seen.
    QCoro::Task<> save();
    const std::optional<QString>& seenVersion() const { return seen_; }

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    QString appVersion_;
    std::optional<QString> seen_;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// Who may see the profile picture ("avatar_visibility"); changes only after
// the service accepted them.
class AvatarVisibilityService {
public:
    AvatarVisibilityService(KeychainStore& store, ProfileSettingsApi& api) : store_(store), api_(api) {}
    QCoro::Task<> load();
    AvatarVisibility visibility() const { return visibility_; }
    // A refusal reaches the caller and changes nothing.
    QCoro::Task<> setVisibility(AvatarVisibility visibility);
    // Takes the value the service reported (no request) and stores it.
    QCoro::Task<> adopt(AvatarVisibility visibility);

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    ProfileSettingsApi& api_;
    AvatarVisibility visibility_ = AvatarVisibility::friends;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// Whether the user shows as offline to others ("appear_offline"); changes
// only after the service accepted them.
class AppearOfflineService {
public:
    AppearOfflineService(KeychainStore& store, ProfileSettingsApi& api) : store_(store), api_(api) {}
    QCoro::Task<> load();
    bool enabled() const { return enabled_; }
    // A refusal reaches the caller and changes nothing.
    QCoro::Task<> setEnabled(bool enabled);
    // Takes the value the service reported (no request) and stores it.
    QCoro::Task<> adopt(bool enabled);

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    ProfileSettingsApi& api_;
    bool enabled_ = false;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// Whether notifications show message text ("notification_preview_enabled";
// on unless exactly "false"). Nothing writes it.
class NotificationPreviewToggleService {
public:
    explicit NotificationPreviewToggleService(KeychainStore& store) : store_(store) {}
    QCoro::Task<> load();
    bool enabled() const { return enabled_; }

private:
    QCoro::Task<> doLoad();
    KeychainStore& store_;
    bool enabled_ = true;
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

}  // namespace kavru
