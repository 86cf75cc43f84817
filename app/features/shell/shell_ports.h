#pragma once

// What the shell's screens need of services that other areas own. Each is
// the smallest shape a screen calls; the owners implement them and the
// composition root hands them in.

#include "base/state/state_holder.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "core/calls/call_session.h"
#include "features/shell/route_screens.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace kavru::shell {

// The session as the suspended page sees it: whether a sign-out runs, and
// the request to sign out.
class SessionExit {
public:
    virtual ~SessionExit() = default;
    virtual Observable<bool>& signingOut() = 0;
    virtual void requestSignOut() = 0;
};

// The one check whether the suspension has been lifted (it lifts it and
// starts the socket again when so).
class SuspensionCheck {
public:
    virtual ~SuspensionCheck() = default;
    virtual QCoro::Task<> recheck() = 0;
};

// Every return of the application to the front (the lifecycle's resumed).
class ResumeEvents {
public:
    virtual ~ResumeEvents() = default;
    virtual Subscription onResumed(std::function<void()> onResume) = 0;
};

}  // namespace kavru::shell

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::shell {

// What the signed-in shell reads of the conversation list, the server list
// and workspace, the friend and server badges. Each list is nothing while
// its state holder is not ready; the areas that own these holders feed it.
struct ShellConversation {
    QString id;
    QString title;
    bool group = false;
    QString peerUserId;
    std::optional<int> memberCount;
    // Milliseconds since the epoch of the last message.
    std::optional<qint64> lastActivityMs;
    int unread = 0;
    bool operator==(const ShellConversation&) const = default;
};

enum class ServerBadgeKind { none, dot, count };

struct ShellServer {
    QString id;
    QString name;
    // A local picture file, or empty for the initials.
    QString picture;
    QString role;
    QStringList permissions;
    ServerBadgeKind badge = ServerBadgeKind::none;
    int badgeCount = 0;
    bool operator==(const ShellServer&) const = default;
};

struct ShellChannel {
    QString id;
    QString name;
    // The channel's wire kind ("text", "voice", "secret").
    QString kind;
    QStringList permissions;
};

struct ShellMember {
    QString userId;
    QString userName;
};

class ShellSources {
public:
    virtual ~ShellSources() = default;
    // The rows of the conversation list once it is ready.
    virtual std::optional<std::vector<ShellConversation>> conversations() const = 0;
    // Whether both the server list and the server workspace exist (the rail
    // shows its server strip only then).
    virtual bool hasServers() const = 0;
    // The rows of the server list once it is ready, with their badges.
    virtual std::optional<std::vector<ShellServer>> servers() const = 0;
    // Whether server badges are kept at all.
    virtual bool hasServerBadges() const = 0;
    virtual QString selectedServerId() const = 0;
    virtual int friendRequests() const = 0;
    // A load of the server list when it never loaded, else a refresh.
    virtual void loadServers() = 0;
    virtual void selectServer(const QString& serverId) = 0;
    // Any of the above changed.
    virtual Stream<int>& changes() = 0;
    // The cached channels of a server, by position; the members of one.
    // Either may fail; the command menu then does without.
    virtual QCoro::Task<std::vector<ShellChannel>> cachedChannels(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ShellMember>> members(QString serverId) = 0;
};

// The number of friend requests received: the friends destination's badge.
using FriendBadge = StateHolder<int>;

// The one-to-one call as the shell watches it.
class CallWatch {
public:
    virtual ~CallWatch() = default;
    virtual calls::CallSession session() const = 0;
    virtual Stream<calls::CallSession>& sessions() = 0;
};

}  // namespace kavru::shell

namespace kavru::shell {

// The voice room as the voice bar host watches it: whether its bar shows
// (connecting, in the channel, lost or closed).
class VoiceRoomWatch {
public:
    virtual ~VoiceRoomWatch() = default;
    virtual bool showsBar() const = 0;
    virtual Stream<bool>& showsBarChanges() = 0;
};

// What the signed-in shell page places over itself (the release notes not
// seen yet): made with each shell page and closed with it. Its facade goes
// to the view as the shell's `afterShell`; a null facade places nothing.
class AfterShell {
public:
    virtual ~AfterShell() = default;
    virtual std::unique_ptr<RouteScreen> make() = 0;
};

// The voice area's furniture the shell and the server workspace place: the
// voice bar and the rail's return mark. Each bar is a facade of its own,
// owned by whoever asked for it; the views are the voice area's files,
// whose root takes it as `screen`.
class VoiceFurniture {
public:
    virtual ~VoiceFurniture() = default;
    virtual std::unique_ptr<QObject> makeVoiceBar() = 0;
    // The bar in the workspace's channel column (`serverId` filters it).
    virtual QString columnBarQml() const = 0;
    // The rail's return mark (`openServers` runs after it goes to the channel).
    virtual QString returnMarkQml() const = 0;
    // The bar as a full-width strip, above the compact shell's tab bar.
    virtual QString stripBarQml() const = 0;
};

// The lock-screen source the call screens consult before closing.
class LockScreen {
public:
    virtual ~LockScreen() = default;
    virtual Observable<bool>& locked() = 0;
    // Whether the device is unlocked afterwards.
    virtual QCoro::Task<bool> unlock() = 0;
};

// The desktop's source: never locked; unlocking succeeds at once.
class NeverLocked final : public LockScreen {
public:
    Observable<bool>& locked() override { return locked_; }
    QCoro::Task<bool> unlock() override { co_return true; }

private:
    Observable<bool> locked_{false};
};

}  // namespace kavru::shell
