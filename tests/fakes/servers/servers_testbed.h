/*
 * Feeds scripted data to the server screens and logs what they ask, both driven from QML.
 * ServersTestbed puts itself and its member fakes into the registry when constructed; attach()
 * then builds the list and workspace facades over the same fakes, so a script call such as
 * showServers() reaches the screens through shared state. Reads are answered from fields, requests
 * are logged as short strings, and scripted failures are kept as exceptions until changed or
 * reset. reset() empties the logs and puts script values back between tests.
 */
#pragma once

// The server screens over fakes, for the Qt Quick tests and the gallery:
// the fakes registered as the area's ports, the list facade made on
// request, and the fakes' records and scripts reachable from QML
// ("ServersTest").

#include "base/registry/service_registry.h"
#include "base/state/state_holder.h"
#include "core/community/notification_levels.h"
#include "core/community/server_list_ports.h"
#include "core/social/presence_stores.h"
#include "core/community/server_list_state.h"
#include "core/network/api_exception.h"
#include "base/async/completer.h"
#include "features/servers/invite_friends.h"
#include "features/servers/server_invite_screen.h"
#include "features/servers/server_list_screen.h"
#include "features/servers/server_page_screen.h"
#include "features/servers/server_roles_screen.h"
#include "features/servers/server_workspace_cubit.h"
#include "features/servers/server_workspace_screen.h"
#include "features/servers/servers_ports.h"
#include "features/shell/shell_routes.h"
#include "tests/fakes/design/settable_faces.h"
#include "tests/fakes/servers/workspace_fakes.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace kavru::servers::test {

template <class T>
void registerServersFake(ServiceRegistry& registry, T& instance) {
    // The first registration wins: a port that someone registered earlier is left alone, and this
    // fake then goes unused through the registry.
    if (registry.isRegistered<T>()) return;
    // The shared_ptr has a deleter that does nothing, because the instance belongs to the testbed.
    // The instance must therefore outlive the registry's use of it.
    registry.registerLazySingleton<T>([&instance] { return std::shared_ptr<T>(&instance, [](T*) {}); });
}

// The list as the test sets it, and what the screens asked of it.
class ScriptedServerList final : public Cubit<community::ServerListState>, public community::ServerListActions {
public:
    ScriptedServerList() : Cubit(community::ServerListInitial{}) {}
    // Replaces the whole state and announces it, as a finished load would.
    void set(community::ServerListState next) { emitState(std::move(next)); }
    void load() override {
        ++loads;
        // Loading is shown only from the initial state. A load asked for when a list is already
        // set is counted but leaves that list on screen; the test moves on from loading with
        // set().
        if (std::holds_alternative<community::ServerListInitial>(state())) emitState(community::ServerListLoading{});
    }
    QCoro::Task<void> refresh() override {
        // Just counted. The task finishes at once and the state stays as the test left it.
        ++refreshes;
        co_return;
    }
    void leave(QString serverId) override { left << serverId; }
    void remove(QString serverId) override { removed << serverId; }

    int loads = 0;
    int refreshes = 0;
    QStringList left, removed;
};

// An error with the service's code and status, or none for "offline".
inline std::exception_ptr serversTestFailure(const QString& code, int status) {
    // "offline" makes an error with neither status nor code, whatever status was passed. An empty
    // code keeps the status but leaves the code out: ("", 503) is a refusal with 503 and no code.
    if (code == QLatin1String("offline")) return std::make_exception_ptr(ApiException(QStringLiteral("offline")));
    return std::make_exception_ptr(
        ApiException(QStringLiteral("refused"), status, code.isEmpty() ? std::nullopt : std::optional<QString>(code)));
}

// One server's roles as the test sets them, and the changes asked of them
// ("create:name", "edit:id:name", "delete:id", "reorder:a,b,c"). Changes
// are answered at once (or refused with `refusal`) and reread.
class ScriptedServerRoles final : public ServerRolesMaker, public community::ServerRolesPorts {
public:
    std::unique_ptr<community::ServerRolesBloc> make(const ServerRouteArgs& args) override {
        // The bloc gets this object as its ports, so the blocs made here read the same scripted
        // roles and must not outlive it.
        return std::make_unique<community::ServerRolesBloc>(*this, nudge_, args.permissions, args.role, args.serverId);
    }
    QCoro::Task<std::optional<QString>> ownUserId() override {
        std::optional<QString> self = QStringLiteral("me");
        co_return self;
    }
    QCoro::Task<std::vector<Role>> listRoles(QString) override {
        // Thrown on each read until the test clears it, and before the roles are looked at.
        if (readFailure) std::rethrow_exception(readFailure);
        // Copied when asked, so a later setRoles() does not alter an answer already given.
        std::vector<Role> listed = roles;
        co_return listed;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString) override {
        std::vector<ServerMember> listed = members;
        co_return listed;
    }
    QCoro::Task<std::vector<ServerSummary>> listServers() override {
        // Lists a single server, "s-lab", whatever server the roles were opened for. Its
        // permissions are `actor`, unset when the test gave none.
        ServerSummary lab;
        lab.id = QStringLiteral("s-lab");
        lab.name = QStringLiteral("Kavru Lab");
        lab.permissions = actor;
        co_return std::vector<ServerSummary>{lab};
    }
    QCoro::Task<void> createRole(QString, community::RoleDraft draft) override {
        // This and the other changes are logged before a refusal is thrown, so a test can see that
        // a refused change was still sent. `roles` itself is not altered; the reread gives the
        // list the test set.
        asked << QStringLiteral("create:") + draft.name;
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }
    QCoro::Task<void> editRole(QString, QString roleId, RoleEdit edit) override {
        // An edit that does not touch the name ends with an empty part, as in "edit:r1:".
        asked << QStringLiteral("edit:") + roleId + QStringLiteral(":") + edit.name.value_or(QString());
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }
    QCoro::Task<void> deleteRole(QString, QString roleId) override {
        asked << QStringLiteral("delete:") + roleId;
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }
    QCoro::Task<void> reorderRoles(QString, QStringList roleIds) override {
        // The ids keep the order they were asked in, which is the thing a reorder test checks.
        asked << QStringLiteral("reorder:") + roleIds.join(QLatin1Char(','));
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }

    void reset() {
        roles.clear();
        members.clear();
        actor.reset();
        // One null clears both the read failure and the refusal.
        readFailure = refusal = nullptr;
        asked.clear();
    }

    std::vector<Role> roles;
    std::vector<ServerMember> members;
    std::optional<Permissions> actor;
    std::exception_ptr readFailure, refusal;
    QStringList asked;

private:
    // Shared by the blocs made here, which is why it lives as long as this fake.
    social::ServerPermissionsNudge nudge_;
};

inline Permissions serversTestPermissions(const QVariant& names) {
    // Goes through the same wire reading as real data, so the names are those the service uses. A
    // value that is not a list counts as an empty one and gives an empty array.
    Json wire = Json::array();
    for (const QVariant& name : names.toList()) wire.push_back(name.toString().toStdString());
    return Permissions::fromWire(wire);
}

// The server levels as the test sets them, and the levels saved
// ("{serverId}:{wire name}"); a refused save is thrown.
class ScriptedServerLevels final : public community::NotificationLevels {
public:
    QCoro::Task<NotificationLevelState> serverLevel(QString) override {
        // Server and channel answers share one level and differ in the second field: false here,
        // true for a channel.
        NotificationLevelState state{level, false};
        co_return state;
    }
    QCoro::Task<NotificationLevelState> channelLevel(QString) override {
        NotificationLevelState state{level, true};
        co_return state;
    }
    QCoro::Task<void> setServerLevel(QString serverId, NotificationLevel next) override {
        // Logged before the refusal, so a save that fails is still seen. `level` is not changed by
        // a save; a later read gives the level the test set.
        saved << serverId + QStringLiteral(":") + QString::fromLatin1(wireName(next));
        if (refuseSaves) throw ApiException(QStringLiteral("offline"));
        co_return;
    }
    // Accepted without a log entry or a refusal, unlike the server's level.
    QCoro::Task<void> setChannelLevel(QString, NotificationLevel) override { co_return; }

    NotificationLevel level = NotificationLevel::everyMessage;
    bool refuseSaves = false;
    QStringList saved;
};

// The friends to invite as the test sets them, and what was asked of them
// ("friends", "members:{serverId}", "send:{userId}:{text}"); a set
// failure is thrown by the reads, a refused send answers a failure, a held
// send waits for release().
class ScriptedInviteFriends final : public InviteFriends {
public:
    QCoro::Task<std::vector<storage::Friend>> all() override {
        asked << QStringLiteral("friends");
        // The request is logged first, so a failed read still counts as asked.
        if (readFailure) std::rethrow_exception(readFailure);
        std::vector<storage::Friend> listed = friends;
        co_return listed;
    }
    QCoro::Task<QSet<QString>> memberIds(QString serverId) override {
        asked << QStringLiteral("members:") + serverId;
        // Does not look at readFailure: the members are answered even while all() fails.
        QSet<QString> ids = members;
        co_return ids;
    }
    QCoro::Task<sync::MessageSendResult> send(QString userId, QString text) override {
        asked << QStringLiteral("send:") + userId + QStringLiteral(":") + text;
        if (holdSends) {
            held.emplace_back();
            // The future is taken into a local before waiting. Other sends may grow `held` in the
            // meantime and move its elements, so nothing may refer to the element across the wait.
            auto waiting = held.back().future();
            co_await std::move(waiting);
        }
        // Read after the wait, so a test can hold a send, decide to refuse it, and then release
        // it. The refusal is a result, not an exception.
        if (refuseSends) co_return sync::failure(sync::MessageSendFailureReason::noRecipients);
        co_return sync::MessageSendSuccess{};
    }
    void release() {
        // The waiting sends are moved out before they are completed. A resumed sender may send
        // again, and with holding still on that would append to `held` in the middle of the loop.
        auto waiting = std::move(held);
        held.clear();
        for (auto& completer : waiting) completer.complete();
    }
    void reset() {
        friends.clear();
        members.clear();
        readFailure = nullptr;
        // Both flags go down before release(), so sends let go by a reset end as successes and new
        // ones are not held.
        refuseSends = holdSends = false;
        release();
        // Emptied after the release, so requests made by senders resumed during it are dropped
        // too.
        asked.clear();
    }

    std::vector<storage::Friend> friends;
    QSet<QString> members;
    std::exception_ptr readFailure;
    bool refuseSends = false;
    bool holdSends = false;
    std::vector<Completer<void>> held;
    QStringList asked;
};

// The channel area's list as the server menu reaches it: the kinds of
// channel whose creation was asked.
class FakeChannelListView final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void createChannel(const QString& kind) { asked << kind; }
    QStringList asked;
};

// The kinds of channel made by their own forms, as the test offers them:
// each form is a bare object named after its kind and server, drawn by the
// dialog file the test gives.
class FakeChannelCreations final : public ChannelCreations {
public:
    // A kind is offered exactly when the test gave a dialog under its wire name, which keeps this
    // in step with create().
    bool creates(ChannelKind kind) const override { return dialogs.contains(QLatin1String(wireName(kind))); }
    std::optional<ChannelCreation> create(ChannelKind kind, const QString& serverId) const override {
        const QString name = QLatin1String(wireName(kind));
        // A kind without a dialog gets no form, leaving the caller to its other way of creating.
        if (!dialogs.contains(name)) return std::nullopt;
        auto form = std::make_unique<QObject>();
        // The name lets a QML test tell which form it was given: "secret:s1" is the secret kind on
        // server "s1". The caller owns the form from here.
        form->setObjectName(name + QLatin1Char(':') + serverId);
        return ChannelCreation{std::move(form), dialogs.value(name)};
    }
    QHash<QString, QString> dialogs;
};

// One object plays many small ports itself and keeps the larger ones as public members. It is
// registered by address, so it must outlive the screens that resolve those ports. Construct it
// first, call attach() once a theme exists, then use the scripts.
class ServersTestbed final : public QObject,
                             public community::ServerInvites,
                             public community::ServerMembership,
                             public community::ServerCreation,
                             public community::LiveServerPermissions,
                             public ServerInviteCodes,
                             public InviteLinkOut,
                             public ServerReports,
                             public ServerIcons,
                             public ServersNavigator {
    Q_OBJECT
    Q_PROPERTY(QObject* list READ list CONSTANT)

public:
    explicit ServersTestbed(ServiceRegistry& registry, QObject* parent = nullptr)
        : QObject(parent), registry_(registry) {
        // Registration happens at construction, before a screen asks for a port. A port registered
        // earlier by someone else stays in place.
        registerServersFake<community::ServerListActions>(registry, scripted);
        registerServersFake<community::ServerInvites>(registry, *this);
        registerServersFake<community::ServerMembership>(registry, *this);
        registerServersFake<community::ServerCreation>(registry, *this);
        registerServersFake<ServersNavigator>(registry, *this);
        registerServersFake<community::LiveServerPermissions>(registry, *this);
        registerServersFake<ServerInviteCodes>(registry, *this);
        registerServersFake<InviteLinkOut>(registry, *this);
        registerServersFake<ServerRolesMaker>(registry, roles);
        registerServersFake<ServerMembersMaker>(registry, members);
        registerServersFake<ServerReports>(registry, *this);
        registerServersFake<ServerIcons>(registry, *this);
        registerServersFake<community::NotificationLevels>(registry, levels);
        registerServersFake<media::FaceReads>(registry, faces);
        registerServersFake<InviteFriends>(registry, inviteFriends);
        registerServersFake<social::FriendPresenceStore>(registry, presence);
        // Only a pointer is kept, so kinds offered later through offerCreation() are seen without
        // wiring this again.
        channelLists.creations = &channelCreations;
    }

    // Once the QML types are registered (the facade needs the theme).
    void attach(ThemeController& theme) {
        // Kept for serverPage(), which dereferences it; attach() therefore has to run before a
        // page is made.
        theme_ = &theme;
        // The scripted list is passed twice because it plays two parts, the state that is watched
        // and the actions that are asked.
        facade_ =
            std::make_unique<ServerListFacade>(scripted, scripted, *this, theme, QStringLiteral("help@kavru.example"));
        // Built over the same workspace, lists and members that the scripts change. selectServer()
        // finds it again through the list facade.
        facade_->setWorkspace(
            new ServerWorkspaceFacade(scripted, workspace, channelLists, members, panes, voice, theme));
    }
    // Null until attach(). The property is CONSTANT and sends no change signal, so bindings should
    // first read it after that.
    QObject* list() const { return facade_.get(); }
    // The screen of server `id` as the route makes it (owned by the view).
    Q_INVOKABLE QObject* serverPage(const QString& id, const QString& name) {
        // Each call makes a new page for a plain member with no known permissions; showServers()
        // can still supply them through permissionsOf().
        auto* page =
            new ServerPageFacade(ServerPageDeps{scripted, scripted, *this, channelLists, members, *this, *theme_},
                                 ServerRouteArgs{id, name, ServerRole::member, std::nullopt});
        // Stated outright because the page is kept nowhere here: the JavaScript side is its one
        // owner and frees it.
        QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
        return page;
    }

    // ------------------------------------------------------------ scripts
    Q_INVOKABLE void reset() {
        // The selection goes before the lists it points into, so the workspace does not show a
        // channel whose list has been emptied.
        workspace.clearServer();
        workspace.closeContext();
        channelLists.clear();
        members.reset();
        // Back to the initial state, so the next load() shows loading again. The counters are
        // zeroed after it, which also drops loads caused by the change.
        scripted.set(community::ServerListInitial{});
        scripted.loads = scripted.refreshes = 0;
        scripted.left.clear();
        scripted.removed.clear();
        // The facade exists only after attach(), and a reset before that has to work too.
        if (facade_) facade_->setMentionCounts({});
        lookups_.clear();
        redeemed_.clear();
        creations_.clear();
        opened_.clear();
        pushes_.clear();
        // Clears the three scripted failures, which otherwise repeat on each call.
        previewFailure_ = redeemFailure_ = createFailure_ = nullptr;
        member_ = false;
        holdCreate_ = false;
        backs_ = 0;
        // The same code the field starts with, so the first test and later ones see equal
        // defaults.
        inviteCode_ = QStringLiteral("KTX-492F");
        inviteFailure_ = nullptr;
        holdInvite_ = false;
        heldInvites_.clear();
        inviteAsks_.clear();
        copied_.clear();
        shared_.clear();
        shareOffered_ = false;
        roles.reset();
        levels.level = NotificationLevel::everyMessage;
        levels.refuseSaves = false;
        levels.saved.clear();
        channelLists.listView = nullptr;
        channelLists.listViewQml.clear();
        channelView.asked.clear();
        channelCreations.dialogs.clear();
        // Reporting is offered by default while sharing is not, as with the fields' starting
        // values.
        reportOffered_ = true;
        reports_.clear();
        iconAsks_.clear();
        iconAnswer_ = true;
        inviteFriends.reset();
        presence.clear();
    }
    Q_INVOKABLE void showLoading() { scripted.set(community::ServerListLoading{}); }
    // rows: [{id, name, role, permissions}] (an owner unless "member";
    // permissions: wire names, none when absent); takenDown: [{id, name,
    // reason}]; failure: "" or a code as for failPreview.
    Q_INVOKABLE void showServers(const QVariantList& rows, const QVariantList& takenDown, const QString& failure,
                                 int status) {
        // The state is built whole and set once, so the screens see one change with the servers,
        // the taken-down ones and the failure together.
        community::ServerListReady ready;
        for (const QVariant& v : rows) {
            const QVariantMap m = v.toMap();
            // Anything but "member" gives an owner, including a missing role.
            const ServerRole role =
                m.value("role").toString() == QLatin1String("member") ? ServerRole::member : ServerRole::owner;
            std::optional<Permissions> permissions;
            // An absent key leaves the permissions unknown, while an empty list means known and
            // empty. The two reach the screens as different values.
            if (m.contains("permissions")) permissions = serversTestPermissions(m.value("permissions"));
            ready.servers.push_back({m.value("id").toString(), role, m.value("name").toString(), permissions});
        }
        for (const QVariant& v : takenDown) {
            const QVariantMap m = v.toMap();
            ready.takenDown.push_back(
                {m.value("id").toString(), m.value("name").toString(), m.value("reason").toString()});
        }
        // An empty string means no failure, so "-" is there to ask for one without a code: ("-",
        // 503) gives an error with the status 503 alone. The servers are still listed next to the
        // failure.
        if (!failure.isEmpty())
            ready.failure = serversTestFailure(failure == QLatin1String("-") ? QString() : failure, status);
        scripted.set(std::move(ready));
    }
    Q_INVOKABLE void setMentions(const QVariantMap& counts) {
        // Ignored before attach(), when there is no facade to take the counts.
        if (facade_) facade_->setMentionCounts(counts);
    }
    Q_INVOKABLE void failPreview(const QString& code, int status) {
        // Stays in force until replaced or reset. An empty code does not clear it here; it makes a
        // failure with the status only.
        previewFailure_ = serversTestFailure(code, status);
    }
    Q_INVOKABLE void failRedeem(const QString& code, int status) { redeemFailure_ = serversTestFailure(code, status); }
    Q_INVOKABLE void failCreate(const QString& code, int status) {
        // An empty code together with status 0 clears the failure, so a test can let a retry
        // succeed without a full reset.
        createFailure_ = code.isEmpty() && status == 0 ? nullptr : serversTestFailure(code, status);
    }
    // Read by memberOf(), which says yes for "s-lab" alone.
    Q_INVOKABLE void setMember(bool member) { member_ = member; }
    // One server's channels: [{id, name, kind}] ("text", "voice", "secret");
    // dropped: the ids that vanished by someone else's doing.
    Q_INVOKABLE void showChannels(const QString& serverId, const QVariantList& rows, const QStringList& dropped) {
        ServerChannelsView view;
        // Marked as ready even without rows, so an empty list shows as an empty server and not as
        // one still loading.
        view.ready = true;
        for (const QVariant& v : rows) {
            const QVariantMap m = v.toMap();
            const QString kind = m.value("kind").toString();
            // A kind that is neither "voice" nor "secret" becomes a text channel, also when the
            // key is missing.
            view.rows.push_back(test::fakeChannel(m.value("id").toString(), m.value("name").toString(),
                                                  kind == QLatin1String("voice")    ? ChannelKind::voice
                                                  : kind == QLatin1String("secret") ? ChannelKind::secret
                                                                                    : ChannelKind::text));
        }
        for (const QString& id : dropped) view.dropped.insert(id);
        // Replaces that server's rows and dropped ids as a whole; lists of other servers are left
        // alone.
        channelLists.of(serverId).set(std::move(view));
    }
    // The members every server lists: [{id, name, bot}]; "me" is the user.
    // A bot may carry "readAll", "asks" (to read all), "off" (switched off),
    // "commands" (its count), "addedBy" (an id), "addedByName" (the stored
    // user name) and "addedByDeleted".
    Q_INVOKABLE void setMembers(const QVariantList& rows) {
        // Replaces the list, so roles and ownership given earlier by setMemberRoles() are lost.
        // Call this first and setMemberRoles() after it.
        members.members.clear();
        for (const QVariant& v : rows) {
            const QVariantMap m = v.toMap();
            ServerMember member =
                test::fakeMember(m.value("id").toString(), m.value("name").toString(), m.value("bot").toBool());
            member.readAll = m.value("readAll").toBool();
            member.asksReadAll = m.value("asks").toBool();
            member.switchedOff = m.value("off").toBool();
            member.commandCount = m.value("commands").toLongLong();
            // Set only when the key is there, so "added by nobody known" stays different from an
            // empty id.
            if (m.contains("addedBy")) member.addedBy = m.value("addedBy").toString();
            if (m.contains("addedByName")) member.addedByUsername = m.value("addedByName").toString();
            member.addedByDeleted = m.value("addedByDeleted").toBool();
            members.members.push_back(member);
        }
        // Fixed to "me", so a row with that id is the user; a list without such a row leaves the
        // user out.
        members.selfId = QStringLiteral("me");
    }
    // The members' roles ([{id, name, color, position, separate}]), each
    // member's role ids ({userId: [ids]}), owners and bans ([{id, name,
    // by, byDeleted}]).
    Q_INVOKABLE void setMemberRoles(const QVariantList& list, const QVariantMap& held, const QStringList& owners,
                                    const QVariantList& banList) {
        // The role list and the bans are replaced, while the members from setMembers() are altered
        // in place. Ids not found among them are passed over.
        members.roles.clear();
        for (const QVariant& v : list) {
            const QVariantMap m = v.toMap();
            Role role;
            role.id = m.value("id").toString();
            role.name = m.value("name").toString();
            // A role without the key has no colour, which is not the same as colour 0.
            if (m.contains("color")) role.color = m.value("color").toLongLong();
            role.position = m.value("position").toLongLong();
            role.displaySeparately = m.value("separate").toBool();
            role.isEveryone = m.value("everyone").toBool();
            members.roles.push_back(role);
        }
        for (ServerMember& member : members.members) {
            // Members missing from `held` keep the role ids they had.
            if (held.contains(member.userId)) member.roleIds = held.value(member.userId).toStringList();
            // This only raises members to owner. Leaving someone out on a second call does not
            // lower them; setMembers() has to be run again for that.
            if (owners.contains(member.userId)) member.role = ServerRole::owner;
        }
        members.bans.clear();
        for (const QVariant& v : banList) {
            const QVariantMap m = v.toMap();
            ServerBan ban;
            ban.userId = m.value("id").toString();
            ban.displayName = m.value("name").toString();
            // A ban without "by" has no known banner, while "byDeleted" is carried apart from it.
            if (m.contains("by")) ban.bannedByUsername = m.value("by").toString();
            ban.bannedByDeleted = m.value("byDeleted").toBool();
            members.bans.push_back(ban);
        }
    }
    Q_INVOKABLE QStringList memberActs() const { return members.acts; }
    // The maker's reason the bots' asks give, and a refusal of those reads
    // ("" answers).
    Q_INVOKABLE void setBotAsk(const QString& reason, const QString& failCode) {
        // An empty reason becomes no reason at all, not an empty text.
        members.botReason = reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
        // Refusals of these reads carry the status 404 with the code given.
        members.botAskFailure = failCode.isEmpty() ? nullptr : serversTestFailure(failCode, 404);
    }
    Q_INVOKABLE void failMembers(bool fail) {
        // Always the offline kind, so the 0 passed as status is not used.
        members.failure = fail ? serversTestFailure(QStringLiteral("offline"), 0) : nullptr;
    }
    // Selects a listed server in the workspace, as a row tap does.
    Q_INVOKABLE void selectServer(const QString& id) {
        // Quietly does nothing before attach() or when the workspace is not the facade made there.
        // The test checks selectedServer() to see whether it worked.
        if (auto* workspaceFacade = facade_ ? qobject_cast<ServerWorkspaceFacade*>(facade_->workspace()) : nullptr)
            workspaceFacade->selectServer(id);
    }
    Q_INVOKABLE void showMembersPane() { workspace.showMembers(); }
    // Opens a channel of the selected server from its scripted list.
    Q_INVOKABLE void openWorkspaceChannel(const QString& channelId) {
        // Needs a selected server whose channels were given by showChannels(). Without one, or
        // with an id not listed, nothing opens and openChannel() stays as it was.
        const auto& server = workspace.state().server;
        if (!server) return;
        for (const ChannelSummary& row : channelLists.of(server->serverId).view().rows) {
            // The server's name and role come from the selection, the kind and permissions from
            // the row, so the route matches what a tap on that row would know.
            if (row.id == channelId)
                workspace.selectChannel(ChannelRouteArgs{server->serverId, row.id, row.name, server->serverName,
                                                         server->role, row.kind, row.permissions});
        }
    }
    Q_INVOKABLE QString selectedServer() const {
        // An empty string stands for no selection, which is easier to compare in QML than a null.
        return workspace.state().server ? workspace.state().server->serverId : QString();
    }
    Q_INVOKABLE QString openChannel() const {
        return workspace.state().channel ? workspace.state().channel->channelId : QString();
    }

    // The shared code every server answers with, its link being
    // "https://kavru.app/i/" and the code; a regenerated one gets "-2".
    Q_INVOKABLE void setInviteCode(const QString& code) { inviteCode_ = code; }
    Q_INVOKABLE void failInvite(const QString& code, int status) {
        // An empty code with status 0 turns the failure off again. With a status other than 0, an
        // empty code gives a failure without a code.
        inviteFailure_ = code.isEmpty() && status == 0 ? nullptr : serversTestFailure(code, status);
    }
    // Held reads and regenerations wait for releaseInvites().
    Q_INVOKABLE void holdInvites(bool hold) { holdInvite_ = hold; }
    Q_INVOKABLE void releaseInvites() {
        // Taken out of the member first, since a resumed screen may ask again and add to the list
        // while this loop runs.
        auto held = std::move(heldInvites_);
        heldInvites_.clear();
        for (auto& completer : held) completer.complete();
    }
    // Shown through shareOffered(); share() itself logs whatever this says.
    Q_INVOKABLE void offerShare(bool offered) { shareOffered_ = offered; }
    // The roles of every server: [{id, name, color, position, permissions,
    // everyone, bot, separate}]; members: [{id, owner, roles}] ("me" is the
    // user); actor: the user's permissions as the service lists them.
    Q_INVOKABLE void setRoles(const QVariantList& list, const QVariantList& memberList, const QVariant& actor) {
        // Sets the answers for later reads; screens already showing roles keep theirs until they
        // read again.
        roles.roles.clear();
        for (const QVariant& v : list) {
            const QVariantMap m = v.toMap();
            Role role;
            role.id = m.value("id").toString();
            role.name = m.value("name").toString();
            if (m.contains("color")) role.color = m.value("color").toLongLong();
            role.position = m.value("position").toLongLong();
            role.permissions = serversTestPermissions(m.value("permissions"));
            role.isEveryone = m.value("everyone").toBool();
            role.displaySeparately = m.value("separate").toBool();
            // Only a role tied to a bot gets an id here, so leaving the key out makes an ordinary
            // role.
            if (m.contains("bot")) role.botId = m.value("bot").toString();
            roles.roles.push_back(role);
        }
        roles.members.clear();
        for (const QVariant& v : memberList) {
            const QVariantMap m = v.toMap();
            ServerMember member;
            member.userId = m.value("id").toString();
            // Here an owner is marked by a flag, and a missing flag means member, the reverse of
            // the default in showServers().
            member.role = m.value("owner").toBool() ? ServerRole::owner : ServerRole::member;
            member.roleIds = m.value("roles").toStringList();
            roles.members.push_back(member);
        }
        // Undefined from QML arrives as an invalid variant and leaves the user's permissions
        // unknown, while an empty list means the user has none.
        roles.actor = actor.isValid() ? std::optional<Permissions>(serversTestPermissions(actor)) : std::nullopt;
    }
    Q_INVOKABLE void failRoles(const QString& code, int status) {
        // Here an empty code alone clears the failure, whatever the status, unlike failInvite()
        // and failCreate().
        roles.readFailure = code.isEmpty() ? nullptr : serversTestFailure(code, status);
    }
    Q_INVOKABLE void refuseRoleChanges(const QString& code, int status) {
        // Holds for creating, editing, deleting and reordering alike, until it is cleared with an
        // empty code or by reset().
        roles.refusal = code.isEmpty() ? nullptr : serversTestFailure(code, status);
    }
    Q_INVOKABLE QStringList roleChanges() const { return roles.asked; }

    // The server menu: the level every server answers ("every",
    // "mentions", "never"), refused saves, whether reporting is offered,
    // whether picture changes go through, a picture's stamp, and the channel
    // area's list for the lists opened from now on.
    Q_INVOKABLE void setServerLevel(const QString& level) {
        // A word other than "never" or "mentions" means every message.
        levels.level = level == QLatin1String("never")      ? NotificationLevel::never
                       : level == QLatin1String("mentions") ? NotificationLevel::mentionsOnly
                                                            : NotificationLevel::everyMessage;
    }
    Q_INVOKABLE void refuseLevelSaves(bool refuse) { levels.refuseSaves = refuse; }
    Q_INVOKABLE void offerReports(bool offered) { reportOffered_ = offered; }
    Q_INVOKABLE void answerIcons(bool ok) { iconAnswer_ = ok; }
    // Sets the stamp in the faces this testbed owns, which the screens read only if no other faces
    // were registered first.
    Q_INVOKABLE void setServerStamp(const QString& serverId, const QString& stamp) { faces.setStamp(serverId, stamp); }
    // The channel area's list as the column reaches it, drawn with `qml`
    // when one is given.
    Q_INVOKABLE void useChannelListView(bool use, const QString& qml = QString()) {
        // Turning it off clears the QML as well, even when some is passed along.
        channelLists.listView = use ? &channelView : nullptr;
        channelLists.listViewQml = use ? qml : QString();
    }
    Q_INVOKABLE QStringList levelsSaved() const { return levels.saved; }
    Q_INVOKABLE QStringList channelsAsked() const { return channelView.asked; }
    // New channels of `kind` ("secret") made by their own form, drawn by
    // `dialog` (a QML file's address).
    Q_INVOKABLE void offerCreation(const QString& kind, const QString& dialog) {
        // Offering a kind again replaces its dialog. reset() withdraws all offers.
        channelCreations.dialogs.insert(kind, dialog);
    }
    // "{name}:{id}".
    Q_INVOKABLE QStringList reports() const { return reports_; }
    // "set:{id}" and "remove:{id}".
    Q_INVOKABLE QStringList iconAsks() const { return iconAsks_; }

    // The stored friends ([{id, name}]) and which of them are members.
    Q_INVOKABLE void setInviteFriends(const QVariantList& rows, const QStringList& memberIds) {
        // Both the friends and the member ids are replaced, so a friend whose id is in `memberIds`
        // already belongs to the server.
        inviteFriends.friends.clear();
        for (const QVariant& v : rows) {
            storage::Friend f;
            f.userId = v.toMap().value("id").toString();
            f.username = v.toMap().value("name").toString();
            inviteFriends.friends.push_back(f);
        }
        inviteFriends.members = QSet<QString>(memberIds.begin(), memberIds.end());
    }
    // "online", "away" or "offline", in the store the views read (the
    // testbed's own unless another one was registered first).
    Q_INVOKABLE void setFriendPresence(const QString& userId, const QString& state) {
        // Goes through the registry and not the `presence` member, because an earlier registration
        // would make the views read another store. The change is applied in its wire form.
        registry_.get<social::FriendPresenceStore>().apply(
            Json{{"user_id", userId.toStdString()}, {"state", state.toStdString()}});
    }
    Q_INVOKABLE void refuseFriendSends(bool refuse) { inviteFriends.refuseSends = refuse; }
    // Turning this off leaves sends that already wait where they are; releaseFriendSends() lets
    // them go.
    Q_INVOKABLE void holdFriendSends(bool hold) { inviteFriends.holdSends = hold; }
    Q_INVOKABLE void releaseFriendSends() { inviteFriends.release(); }
    Q_INVOKABLE QStringList friendAsks() const { return inviteFriends.asked; }

    // ------------------------------------------------------------ records
    Q_INVOKABLE int loads() const { return scripted.loads; }
    Q_INVOKABLE int refreshes() const { return scripted.refreshes; }
    Q_INVOKABLE QStringList removed() const { return scripted.removed; }
    Q_INVOKABLE QStringList left() const { return scripted.left; }
    Q_INVOKABLE QStringList lookups() const { return lookups_; }
    Q_INVOKABLE QStringList redeemed() const { return redeemed_; }
    Q_INVOKABLE QStringList creations() const { return creations_; }
    Q_INVOKABLE QStringList opened() const { return opened_; }
    Q_INVOKABLE QStringList pushes() const { return pushes_; }
    // "read:{id}" and "new:{id}" in the order asked.
    Q_INVOKABLE QStringList inviteAsks() const { return inviteAsks_; }
    Q_INVOKABLE QStringList copied() const { return copied_; }
    // "{text}" or "{text}@anchored".
    Q_INVOKABLE QStringList shared() const { return shared_; }

    // ------------------------------------------------------------ ports
    QCoro::Task<ServerInvitePreview> preview(QString typedCode) override {
        // Logged as typed, before it is normalised, so malformed codes can be seen here too.
        lookups_ << typedCode;
        const std::optional<QString> code = normalizeServerInviteCode(typedCode);
        // A malformed code is turned down before the scripted failure is looked at, so it gives
        // InvalidInviteCode even while failPreview() is in force.
        if (!code) throw InvalidInviteCode();
        if (previewFailure_) std::rethrow_exception(previewFailure_);
        co_return ServerInvitePreview{QStringLiteral("s-lab"), QStringLiteral("Kavru Lab"), 3};
    }
    QCoro::Task<ServerJoinResult> redeem(QString typedCode) override {
        // Checked before logging, unlike in preview(): a refused redemption does not appear in
        // redeemed().
        if (redeemFailure_) std::rethrow_exception(redeemFailure_);
        // The normalised code is logged here, whereas lookups() holds what was typed.
        redeemed_ << *normalizeServerInviteCode(typedCode);
        co_return ServerJoinResult{labServer(), true};
    }
    QCoro::Task<std::optional<ServerSummary>> memberOf(QString serverId) override {
        // Other servers are not the user's, even with setMember(true).
        if (member_ && serverId == QLatin1String("s-lab")) co_return labServer();
        co_return std::nullopt;
    }
    QCoro::Task<ServerSummary> createServer(QString name) override {
        // Logged first, so a refused creation shows in creations().
        creations_ << name;
        if (createFailure_) std::rethrow_exception(createFailure_);
        ServerSummary s = labServer();
        // Only the name follows the request; the id stays "s-lab", so two created servers share
        // it.
        s.name = name;
        co_return s;
    }
    // Two levels of answer: the outer one is empty when the list is not ready or lacks the server,
    // the inner one when the server is listed without permissions.
    std::optional<std::optional<Permissions>> permissionsOf(const QString& serverId) const override {
        if (const auto* ready = std::get_if<community::ServerListReady>(&scripted.state())) {
            for (const auto& row : ready->servers) {
                if (row.id == serverId) return row.permissions;
            }
        }
        return std::nullopt;
    }
    QCoro::Task<ServerInviteCode> sharedCode(QString serverId) override {
        inviteAsks_ << QStringLiteral("read:") + serverId;
        co_return co_await answerInvite(inviteCode_);
    }
    QCoro::Task<ServerInviteCode> regenerate(QString serverId) override {
        inviteAsks_ << QStringLiteral("new:") + serverId;
        // The stored code is not changed, so "KTX-492F" gives "KTX-492F-2" each time and a later
        // read gives "KTX-492F" again.
        co_return co_await answerInvite(inviteCode_ + QStringLiteral("-2"));
    }
    void copy(const QString& text) override { copied_ << text; }
    bool shareOffered() const override { return shareOffered_; }
    void share(const QString& text, std::optional<QRectF> anchor) override {
        // The anchor's rectangle is not kept, only whether there was one.
        shared_ << (anchor ? text + QStringLiteral("@anchored") : text);
    }
    bool reportOffered() const override { return reportOffered_; }
    void reportServer(const QString& serverName, const QString& serverId) override {
        reports_ << serverName + QStringLiteral(":") + serverId;
    }
    QCoro::Task<bool> pickAndUpload(QString serverId) override {
        iconAsks_ << QStringLiteral("set:") + serverId;
        // False tells the screen that the picture did not change. The ask is logged either way.
        co_return iconAnswer_;
    }
    QCoro::Task<bool> remove(QString serverId) override {
        iconAsks_ << QStringLiteral("remove:") + serverId;
        co_return iconAnswer_;
    }
    // Kept apart from pushes(), so opening a server is checked through opened().
    void openServer(const ServerRouteArgs& args) override { opened_ << args.serverId; }
    void pushJoinServer(const QString& code) override { pushes_ << QStringLiteral("join:") + code; }
    void pushCreateServer() override { pushes_ << QStringLiteral("create"); }
    void back() override { ++backs_; }
    void goServerList() override { pushes_ << QStringLiteral("go:/servers"); }
    void pushServerMembers(const ServerRouteArgs& args) override {
        pushes_ << QStringLiteral("members:") + args.serverId;
    }
    void pushServerRoles(const ServerRouteArgs& args) override { pushes_ << QStringLiteral("roles:") + args.serverId; }
    void pushServerInvite(const ServerRouteArgs& args) override {
        pushes_ << QStringLiteral("invite:") + args.serverId;
    }
    void pushChannel(const ChannelPush& push) override {
        pushes_ << QStringLiteral("channel:") + push.channel.channelId;
    }
    // A fixed place: the navigation asks above are logged but do not move it.
    QString topLocation() const override { return QStringLiteral("/servers"); }

    // These fakes are public so that C++ tests can set them directly. They are declared above the
    // facade, which is built over them and must be destroyed first.
    ScriptedServerList scripted;
    ServerWorkspaceCubit workspace;
    FakeServerChannelLists channelLists;
    NoChannelPanes panes;
    shell::NoVoiceFurniture voice;
    ScriptedServerRoles roles;
    FakeServerMembers members;
    ScriptedServerLevels levels;
    FakeChannelListView channelView;
    FakeChannelCreations channelCreations;
    kavru::test::SettableFaces faces;
    ScriptedInviteFriends inviteFriends;
    social::FriendPresenceStore presence;

private:
    static ServerSummary labServer() {
        ServerSummary s;
        s.id = QStringLiteral("s-lab");
        s.name = QStringLiteral("Kavru Lab");
        s.role = ServerRole::member;
        s.createdAt = QDateTime::fromMSecsSinceEpoch(0);
        return s;
    }

    // Shared by sharedCode() and regenerate(). The code is taken by value because the coroutine
    // may wait, and a reference could be gone by the time it goes on.
    QCoro::Task<ServerInviteCode> answerInvite(QString code) {
        if (holdInvite_) {
            heldInvites_.emplace_back();
            // Held in a local, since another ask may grow the vector and move the completer while
            // this one waits.
            auto waiting = heldInvites_.back().future();
            co_await std::move(waiting);
        }
        // Looked at after the wait, so a failure set while an ask is held still decides its
        // outcome.
        if (inviteFailure_) std::rethrow_exception(inviteFailure_);
        co_return ServerInviteCode{code, QStringLiteral("https://kavru.app/i/") + code};
    }

    ServiceRegistry& registry_;
    // Comes after the fakes in declaration order, so it is destroyed before them.
    std::unique_ptr<ServerListFacade> facade_;
    ThemeController* theme_ = nullptr;
    QStringList lookups_, redeemed_, creations_, opened_, pushes_;
    std::exception_ptr previewFailure_, redeemFailure_, createFailure_;
    bool member_ = false;
    bool holdCreate_ = false;
    int backs_ = 0;
    QString inviteCode_ = QStringLiteral("KTX-492F");
    std::exception_ptr inviteFailure_;
    bool holdInvite_ = false;
    // One entry per waiting ask, completed together by releaseInvites().
    std::vector<Completer<void>> heldInvites_;
    QStringList inviteAsks_, copied_, shared_;
    bool shareOffered_ = false;
    bool reportOffered_ = true;
    QStringList reports_, iconAsks_;
    bool iconAnswer_ = true;
};

}  // namespace kavru::servers::test
