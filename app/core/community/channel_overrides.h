#pragma once

// The exceptions to a server's role permissions in one text or voice
// channel: for one role or one member, each channel permission allowed,
// denied or left to the roles. The service computes the effective
// permissions; this lists, edits and removes the exceptions, and decides
// by the role ladder which of them the user may change.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/community/failure_text.h"
#include "core/community/role_ladder.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kavru {
class SessionTokens;
namespace social {
class ServerPermissionsNudge;
}
}  // namespace kavru

namespace kavru::community {

// The channel permissions an exception can set, in the order shown.
inline constexpr std::array<Permission, 10> kChannelOverridePermissions{
    Permission::manageChannels, Permission::manageMessages, Permission::viewChannel,     Permission::sendMessages,
    Permission::attachFiles,    Permission::addReactions,   Permission::mentionEveryone, Permission::connect,
    Permission::muteMembers,    Permission::moveMembers};

// The three parts of a permission's choice, in the order shown.
inline constexpr std::array<OverrideSetting, 3> kOverrideSettingsShown{OverrideSetting::allow, OverrideSetting::inherit,
                                                                       OverrideSetting::deny};
// "Allow", "Inherit" or "Deny".
QString overrideSettingLabel(const AppLocalizations& texts, OverrideSetting setting);
// The notice above an exception's permissions: why it is read-only, or what
// the three settings do.
QString overrideFormNotice(const AppLocalizations& texts, bool readOnly);

// Allow when allowed, else deny when denied, else inherit.
OverrideSetting overrideSettingOf(const ChannelOverride& channelOverride, Permission permission);
// "2 allowed · 1 denied", "2 allowed", "1 denied" or "Nothing set".
QString overrideSummaryLine(const AppLocalizations& texts, const ChannelOverride& channelOverride);

// One target of the exceptions list or of the add choice.
struct OverrideTargetRow {
    OverrideTarget target = OverrideTarget::role;
    QString targetId;
    QString label;
    std::optional<int64_t> color;
    ChannelOverride channelOverride;  // both sets empty when it has none yet
};

enum class ChannelOverridesStatus { loading, ready, error };

struct ChannelOverridesState {
    ChannelOverridesStatus status = ChannelOverridesStatus::loading;
    std::vector<ChannelOverride> overrides;
    std::vector<Role> roles;
    std::vector<ServerMember> members;
    Rank rank;
    std::optional<FailureText> error;        // loading failed while nothing was shown
    std::optional<FailureText> actionError;  // a change or a later reload failed
    bool saving = false;

    // Whether the user may change the exception of that target.
    bool mayEdit(OverrideTarget target, const QString& targetId) const;
    bool mayEdit(const OverrideTargetRow& row) const { return mayEdit(row.target, row.targetId); }
};

struct ChannelOverridesLoadRequested {};
struct ChannelOverridesPermissionsNudged {};
struct ChannelOverrideSetRequested {
    ChannelOverride channelOverride;
};
struct ChannelOverrideRemoveRequested {
    OverrideTarget target = OverrideTarget::role;
    QString targetId;
};

using ChannelOverridesEvent = std::variant<ChannelOverridesLoadRequested, ChannelOverridesPermissionsNudged,
                                           ChannelOverrideSetRequested, ChannelOverrideRemoveRequested>;

// What the exceptions holder asks of the service and the session. Failures
// are thrown.
class ChannelOverridesPorts {
public:
    virtual ~ChannelOverridesPorts() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::vector<ChannelOverride>> listOverrides(QString channelId) = 0;
    virtual QCoro::Task<std::vector<Role>> listRoles(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) = 0;
    virtual QCoro::Task<void> setOverride(QString channelId, ChannelOverride channelOverride) = 0;
    virtual QCoro::Task<void> removeOverride(QString channelId, OverrideTarget target, QString targetId) = 0;
};

class ApiChannelOverridesPorts final : public ChannelOverridesPorts {
public:
    ApiChannelOverridesPorts(ServerApi& api, SessionTokens& tokens) : api_(api), tokens_(tokens) {}
    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::vector<ChannelOverride>> listOverrides(QString channelId) override;
    QCoro::Task<std::vector<Role>> listRoles(QString serverId) override;
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override;
    QCoro::Task<void> setOverride(QString channelId, ChannelOverride channelOverride) override;
    QCoro::Task<void> removeOverride(QString channelId, OverrideTarget target, QString targetId) override;

private:
    ServerApi& api_;
    SessionTokens& tokens_;
};

class ChannelOverridesBloc final : public Bloc<ChannelOverridesState, ChannelOverridesEvent> {
public:
    // `routeRole`: the user's server role as the channel's route carries it;
    // used only while the user is not among the listed members.
    ChannelOverridesBloc(ChannelOverridesPorts& ports, social::ServerPermissionsNudge& nudge, QString channelId,
                         ServerRole routeRole, QString serverId);

protected:
    void onClose() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> read();
    QCoro::Task<> write(std::function<QCoro::Task<void>()> change);

    ChannelOverridesPorts& ports_;
    QString channelId_;
    bool routeOwner_ = false;
    QString serverId_;
    int changesRunning_ = 0;
    Subscription nudgeSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
