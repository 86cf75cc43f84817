/*
 * Turns the workspace's selection into what QML draws. Selection verbs change the workspace cubit,
 * and the change comes back through onWorkspace, which binds the selected server's channel list
 * and members and the open channel's pane. The server and channel lists feed the same loop: onList
 * and onChannels reconcile the selection with what still exists. The getters compute rows, phases
 * and texts from the current holders when read, so stateChanged is enough to refresh them. A
 * handler can change the workspace and be entered again, so the binding steps compare ids first
 * and stop when nothing differs.
 */
#include "features/servers/server_workspace_screen.h"

#include "core/community/member_moderation.h"
#include "features/servers/member_cards.h"
#include "features/servers/server_channel_lists.h"

#include "features/servers/servers_texts.h"
#include "features/shell/shell_rules.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::servers {

namespace {

QString channelKindName(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::text:
        return QStringLiteral("text");
    case ChannelKind::voice:
        return QStringLiteral("voice");
    case ChannelKind::secret:
        return QStringLiteral("secret");
    }
    return QStringLiteral("text");
}

// A display name of only spaces counts as missing, so "  " falls through to the username, then to
// the id. The trim is only for the test: " Ann " is returned with its spaces.
QString memberNameOf(const ServerMember& m) {
    if (m.displayName && !m.displayName->trimmed().isEmpty()) return *m.displayName;
    if (m.username) return *m.username;
    return m.userId;
}

}  // namespace

QString serverWorkspaceLayoutName(double width) {
    switch (shell::paneLayoutFor(width, shell::kServerWorkspacePanes)) {
    case shell::PaneLayout::docked:
        return QStringLiteral("docked");
    case shell::PaneLayout::split:
        return QStringLiteral("split");
    case shell::PaneLayout::single:
        break;
    }
    return QStringLiteral("single");
}

// Returns a pointer into `rows`, good only while that vector is alive and unchanged. The scan goes
// on past the first text channel, since a later "general" wins: voice "general", text "news", text
// "general" gives the third row.
const ChannelSummary* defaultChannelOf(const std::vector<ChannelSummary>& rows) {
    const ChannelSummary* first = nullptr;
    for (const ChannelSummary& row : rows) {
        if (row.kind != ChannelKind::text) continue;
        if (row.name == QLatin1String("general")) return &row;
        if (!first) first = &row;
    }
    return first;
}

ServerWorkspaceFacade::ServerWorkspaceFacade(StateHolder<community::ServerListState>& list,
                                             ServerWorkspaceCubit& workspace, ServerChannelLists& channels,
                                             ServerMembersMaker& members, ChannelPanes& panes,
                                             shell::VoiceFurniture& voice, ThemeController& theme, QObject* parent)
    : StateFacade(parent),
      list_(list),
      workspace_(workspace),
      channelLists_(channels),
      membersMaker_(members),
      panes_(panes),
      theme_(theme),
      voiceBar_(voice.makeVoiceBar()),
      voiceBarQml_(voice.columnBarQml()) {
    // The unique_ptr frees the bar, so the QML engine must not claim it for garbage collection.
    QQmlEngine::setObjectOwnership(voiceBar_.get(), QQmlEngine::CppOwnership);
    follow<community::ServerListState>(list_, [this](const community::ServerListState&) { onList(); });
    follow<ServerWorkspaceState>(workspace_, [this](const ServerWorkspaceState& s) { onWorkspace(s); });
    // Texts are picked in the current language at each read, so a language change only has to make
    // QML read again.
    connect(&theme_, &ThemeController::languageChanged, this, &ServerWorkspaceFacade::stateChanged);
    // A reveal already waiting when the facade is made counts as seen, so the next workspace
    // change does not close the open channel for it.
    lastReveal_ = workspace_.state().revealChannelId;
    // The workspace may already hold a selection, so it is bound here without waiting for a
    // change. `layout_` is still "single" at this point, which keeps onChannels from opening a
    // default channel before the view has named its layout.
    bindServer();
    onList();
    bindChannel();
}

// Following stops first, so closing the pane cannot lead back into a facade being torn down. The
// two subscriptions capture `this` and are cancelled before the fields they listen to are
// destroyed.
ServerWorkspaceFacade::~ServerWorkspaceFacade() {
    stopFollowing();
    if (pane_) pane_->close();
    pane_.reset();
    channelsSub_.cancel();
    membersSub_.cancel();
}

// No selection reads as an empty string, here and in the name, id and kind getters below.
QString ServerWorkspaceFacade::serverId() const {
    const auto& s = workspace_.state().server;
    return s ? s->serverId : QString();
}

QString ServerWorkspaceFacade::serverName() const {
    const auto& s = workspace_.state().server;
    return s ? s->serverName : QString();
}

QString ServerWorkspaceFacade::channelId() const {
    const auto& c = workspace_.state().channel;
    return c ? c->channelId : QString();
}

QString ServerWorkspaceFacade::channelName() const {
    const auto& c = workspace_.state().channel;
    return c ? c->channelName : QString();
}

QString ServerWorkspaceFacade::channelKind() const {
    const auto& c = workspace_.state().channel;
    return c ? channelKindName(c->kind) : QString();
}

bool ServerWorkspaceFacade::membersShown() const {
    const auto& s = workspace_.state();
    return s.contextOpen && s.contextKind == ContextKind::members;
}

// A failed load has no phase of its own: it reads as "loading" or "ready" by the list's flag, and
// channelsFailure carries the text beside it.
QString ServerWorkspaceFacade::channelsPhase() const {
    return channels_ && channels_->view().ready ? QStringLiteral("ready") : QStringLiteral("loading");
}

QVariantList ServerWorkspaceFacade::channelRows() const {
    QVariantList out;
    if (!channels_) return out;
    const QString open = channelId();
    for (const ChannelSummary& row : channels_->view().rows) {
        out.push_back(QVariantMap{
            {"id", row.id}, {"name", row.name}, {"kind", channelKindName(row.kind)}, {"selected", row.id == open}});
    }
    return out;
}

// The failure is kept as a function of the texts, not as a finished string, so it follows a
// language change.
QString ServerWorkspaceFacade::channelsFailure() const {
    if (!channels_ || !channels_->view().failure) return {};
    return (*channels_->view().failure)(lookupAppLocalizations(theme_.language()));
}

QString ServerWorkspaceFacade::membersPhase() const {
    if (!members_) return QStringLiteral("loading");
    switch (members_->state().status) {
    case community::ServerMembersStatus::ready:
        return QStringLiteral("ready");
    case community::ServerMembersStatus::error:
        return QStringLiteral("error");
    case community::ServerMembersStatus::loading:
        break;
    }
    return QStringLiteral("loading");
}

QVariantList ServerWorkspaceFacade::memberRows() const {
    QVariantList out;
    if (!members_) return out;
    const auto& state = members_->state();
    for (const ServerMember& m : state.members) {
        const bool self = m.userId == state.selfUserId;
        // The initials below come from this bare name; the suffix that marks the user's own row is
        // added only to the shown name.
        const QString name = memberNameOf(m);
        out.push_back(QVariantMap{{"id", m.userId},
                                  {"name", self ? name + kYouSuffix.pick(theme_.language()) : name},
                                  {"initials", community::ServerRow::initialsFor(name, theme_.language())},
                                  {"self", self}});
    }
    return out;
}

// Can be less than the number of memberRows, which lists bots too: five members with two bots give
// 3.
int ServerWorkspaceFacade::peopleCount() const {
    if (!members_) return 0;
    int people = 0;
    for (const ServerMember& m : members_->state().members) people += m.isBot ? 0 : 1;
    return people;
}

QString ServerWorkspaceFacade::membersFailure() const {
    if (!members_ || members_->state().status != community::ServerMembersStatus::error) return {};
    const auto& error = members_->state().error;
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    // An error that brought no message of its own still gets a general line, so the error phase is
    // not left without a text source.
    return error ? (*error)(texts) : kCouldNotLoad.pick(texts);
}

void ServerWorkspaceFacade::setLayout(const QString& layout) {
    if (layout == layout_) return;
    layout_ = layout;
}

// Only the id comes from QML; the rest of the arguments is taken from the loaded row. An unknown
// id, or a list that is not ready, changes nothing.
void ServerWorkspaceFacade::selectServer(const QString& serverId) {
    const auto* ready = std::get_if<community::ServerListReady>(&list_.state());
    if (!ready) return;
    for (const auto& row : ready->servers) {
        if (row.id == serverId) {
            workspace_.selectServer(serverArgsOf(row));
            return;
        }
    }
}

// The row supplies name, kind and permissions, and the selected server the rest. An id missing
// from the list does nothing. A secret row without reader details passes the check below; only one
// that says the user is no reader is held back.
void ServerWorkspaceFacade::openChannel(const QString& channelId) {
    const auto& server = workspace_.state().server;
    if (!server || !channels_) return;
    for (const ChannelSummary& row : channels_->view().rows) {
        if (row.id != channelId) continue;
        // A secret channel the user does not read is not opened.
        if (row.kind == ChannelKind::secret && row.readers && !row.readers->isReader) return;
        workspace_.selectChannel(ChannelRouteArgs{server->serverId, row.id, row.name, server->serverName, server->role,
                                                  row.kind, row.permissions});
        return;
    }
}

void ServerWorkspaceFacade::retryChannels() {
    if (channels_) channels_->refresh();
}

bool ServerWorkspaceFacade::createsChannel(const QString& kind) const {
    return listCreatesChannel(channels_.get(), kind);
}

QVariantMap ServerWorkspaceFacade::channelCreation(const QString& kind) {
    return listChannelCreation(channels_.get(), kind);
}

void ServerWorkspaceFacade::retryMembers() {
    if (members_) members_->add(community::ServerMembersLoadRequested{});
}

// Runs on server list changes and again after each workspace change. Without a ready list it does
// nothing, so a list still loading cannot make the selected server look removed.
void ServerWorkspaceFacade::onList() {
    const auto* ready = std::get_if<community::ServerListReady>(&list_.state());
    const auto& selected = workspace_.state().server;
    if (!ready || !selected || workspace_.isClosed()) return;
    QStringList ids;
    std::optional<ServerRouteArgs> fresher;
    for (const auto& row : ready->servers) {
        ids << row.id;
        if (!fresher && row.id == selected->serverId) fresher = serverArgsOf(row);
    }
    // Copied because reconcile can empty the selection that `selected` refers to.
    const ServerRouteArgs was = *selected;
    workspace_.reconcile(ids);
    // Carries a rename or changed role into the selection. This changes the workspace and leads
    // back here, where the arguments now match the row and the loop ends. A server that reconcile
    // has just dropped is not selected again.
    if (fresher && *fresher != was && workspace_.state().server) workspace_.selectServer(*fresher);
}

void ServerWorkspaceFacade::onWorkspace(const ServerWorkspaceState& state) {
    if (state.lostServer) {
        // The mark is cleared right after its line is sent, so later workspace changes do not
        // repeat the toast.
        emit toast(kServerGoneLine.pick(theme_.language()));
        workspace_.clearLostServer();
    }
    if (state.lostChannel) {
        emit toast(kChannelGoneLine.pick(theme_.language()));
        workspace_.clearLostChannel();
    }
    if (state.revealChannelId != lastReveal_) {
        const bool revealNew = state.revealChannelId && !state.revealChannelId->isEmpty();
        // Recorded before clearChannel, whose change enters this method again and must not find
        // the same reveal new. Going from none to "c7" in the single layout closes the open
        // channel; going from "c7" back to none is only recorded, so "c7" can be revealed again
        // later.
        lastReveal_ = state.revealChannelId;
        if (revealNew && layout_ == QLatin1String("single") && state.channel) workspace_.clearChannel();
    }
    // These steps read the workspace itself, not `state`, because the clears above may have moved
    // it on. bindChannel comes last, as the two before it can still change or drop the channel.
    bindServer();
    // A selection made from a list already shown is checked against it.
    onList();
    bindChannel();
}

void ServerWorkspaceFacade::bindChannel() {
    const std::optional<ChannelRouteArgs>& channel = workspace_.state().channel;
    // Only the ids count, so a rename or new permissions leave the open pane in place.
    const bool same = channel && paneChannel_ && channel->serverId == paneChannel_->serverId &&
                      channel->channelId == paneChannel_->channelId;
    if (same || (!channel && !paneChannel_)) return;
    // Moving the old pane out leaves `pane_` null, which is what QML sees if the new channel has
    // no view. It is shared so that the queued call at the end can keep it alive until the event
    // loop runs.
    std::shared_ptr<shell::RouteScreen> before(std::move(pane_));
    paneChannel_ = channel;
    if (channel) pane_ = panes_.open(*channel);
    // Sent before the old pane is closed, so the view can switch to the new facade while the old
    // one still exists.
    emit channelPaneChanged();
    if (!before) return;
    before->close();
    // The view swapped out lets go of the facade first: it goes on the next turn.
    QMetaObject::invokeMethod(
        this, [before] {}, Qt::QueuedConnection);
}

void ServerWorkspaceFacade::bindServer() {
    const auto& server = workspace_.state().server;
    const QString id = server ? server->serverId : QString();
    // Fresher arguments for the same server keep its holders and their loaded rows; only another
    // id, or none, rebuilds them.
    if (id == boundServerId_ && (channels_ || id.isEmpty())) return;
    boundServerId_ = id;
    // Each subscription is cancelled before its holder goes, so the old server's last changes do
    // not reach the new binding.
    channelsSub_.cancel();
    channels_.reset();
    membersSub_.cancel();
    if (members_) members_->close();
    members_.reset();
    if (!server) return;
    channels_ = channelLists_.open(*server);
    channelsSub_ = channels_->onChange([this] {
        onChannels();
        emit stateChanged();
    });
    members_ = membersMaker_.make(server->serverId, server->permissions);
    membersSub_ = members_->stream().listen([this](const community::ServerMembersState& s) {
        onMembers(s);
        emit stateChanged();
    });
    // Loading starts only once both holders and subscriptions are in place, so even an immediate
    // answer is heard. If that answer selects a channel and leads back here, the id check above
    // returns.
    channels_->load();
    members_->add(community::ServerMembersLoadRequested{});
    // Reads the list once directly, in case it was ready from the start and has no change to
    // announce.
    onChannels();
}

void ServerWorkspaceFacade::onChannels() {
    if (!channels_ || workspace_.isClosed()) return;
    const ServerChannelsView& view = channels_->view();
    const auto& server = workspace_.state().server;
    // The rows belong to the bound server. If the selection has already moved to another one, they
    // must not be matched against its channels.
    if (!view.ready || !server || server->serverId != boundServerId_) return;
    QHash<QString, QString> names;
    for (const ChannelSummary& row : view.rows) names.insert(row.id, row.name);
    workspace_.reconcileChannels(boundServerId_, names, view.dropped);
    // The channel is read anew after reconcileChannels, which may have just dropped it; in a wide
    // layout the default channel then takes its place in the same pass.
    if (layout_ == QLatin1String("single") || workspace_.state().channel) return;
    if (const ChannelSummary* pick = defaultChannelOf(view.rows)) {
        workspace_.selectChannel(ChannelRouteArgs{server->serverId, pick->id, pick->name, server->serverName,
                                                  server->role, ChannelKind::text, pick->permissions});
    }
}

void ServerWorkspaceFacade::onMembers(const community::ServerMembersState& state) {
    // Goes through clearServer, so leaving does not raise the lost mark and its toast.
    if (state.left && workspace_.state().server && !workspace_.isClosed()) workspace_.clearServer();
}

QVariantMap ServerWorkspaceFacade::card(const QString& userId) const {
    const auto& server = workspace_.state().server;
    if (!members_ || !server) return {};
    return memberCardOf(members_->state(), userId, server->permissions, lookupAppLocalizations(theme_.language()));
}

QString ServerWorkspaceFacade::runVerb(const QString& userId, const QString& kind) {
    // The helper takes the verb before the user id, the reverse of this method. Both are strings,
    // so the compiler would not notice a swap.
    return members_ ? runMemberCardVerb(*members_, kind, userId) : QString();
}

QVariantList ServerWorkspaceFacade::roleRows(const QString& userId) const {
    return members_ ? roleAssignmentRows(members_->state(), userId) : QVariantList();
}

QString ServerWorkspaceFacade::roleSheetTitle(const QString& userId) const {
    if (members_) {
        for (const ServerMember& m : members_->state().members) {
            if (m.userId == userId) return kRolesFor.pick(theme_.language()) + memberLabelOf(m);
        }
    }
    // Also the title for a user who is not among the loaded members.
    return kRolesTitle.pick(theme_.language());
}

// Only asks the members holder; the role rows change when its next state arrives through onMembers
// and stateChanged.
void ServerWorkspaceFacade::setRole(const QString& userId, const QString& roleId, bool held) {
    if (!members_) return;
    if (held)
        members_->add(community::ServerMemberRoleAssigned{userId, roleId});
    else
        members_->add(community::ServerMemberRoleRemoved{userId, roleId});
}

QVariantMap ServerWorkspaceFacade::transferQuestion(const QString& userId) const {
    if (!members_) return {};
    // The raw id stands in as the label when the member is not in the loaded list.
    QString label = userId;
    for (const ServerMember& m : members_->state().members) {
        if (m.userId == userId) label = memberLabelOf(m);
    }
    const community::TransferQuestion q =
        community::transferQuestion(lookupAppLocalizations(theme_.language()), label, serverName());
    return QVariantMap{
        {"title", q.title}, {"message", q.message}, {"confirm", q.confirm}, {"nameToType", q.nameToType}};
}

void ServerWorkspaceFacade::transfer(const QString& userId) {
    if (members_) community::confirmTransfer(*members_, userId, serverName(), serverName());
}

}  // namespace kavru::servers
