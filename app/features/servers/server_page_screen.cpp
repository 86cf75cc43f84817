/*
 * Drives one server's page: its channel rows, the server's details and the members holder shared
 * with the channels it opens. Three sources feed it, the channel view, the members and the server
 * list, and each can end the page or close an open channel. A list that lacks the server may lead
 * to a question to the service before the page gives up. hasLeft_ is shared by these paths and
 * keeps the page from navigating away twice.
 */
#include "features/servers/server_page_screen.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/servers/server_channel_lists.h"
#include "features/servers/servers_rules.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

namespace {

// Null means either that the list is not ready or that the server is not in it, so a caller that
// must tell them apart checks for ready first. The pointer leads into the given state and is good
// as long as that state is unchanged.
const community::ServerRow* pageRowOf(const community::ServerListState& state, const QString& serverId) {
    const auto* ready = std::get_if<community::ServerListReady>(&state);
    if (!ready) return nullptr;
    for (const auto& row : ready->servers) {
        if (row.id == serverId) return &row;
    }
    return nullptr;
}

QString pageChannelKind(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::voice:
        return QStringLiteral("voice");
    case ChannelKind::secret:
        return QStringLiteral("secret");
    case ChannelKind::text:
        break;
    }
    return QStringLiteral("text");
}

}  // namespace

ServerPageFacade::ServerPageFacade(ServerPageDeps deps, ServerRouteArgs route, QObject* parent)
    : StateFacade(parent), deps_(deps), route_(std::move(route)) {
    channels_ = deps_.channels.open(route_);
    channelsSub_ = channels_->onChange([this] {
        onChannels();
        emit stateChanged();
    });
    members_ = deps_.members.make(route_.serverId, route_.permissions);
    membersSub_ = members_->stream().listen([this](const community::ServerMembersState& s) { onMembers(s); });
    follow<community::ServerListState>(deps_.list, [this](const community::ServerListState&) { onServers(); });
    connect(&deps_.theme, &ThemeController::languageChanged, this, &ServerPageFacade::stateChanged);
    // The list may already be ready when the page opens, so it is judged once here without waiting
    // for its next change.
    onServers();
}

ServerPageFacade::~ServerPageFacade() {
    // All three sources are silenced before the members holder is closed, so none of them calls
    // back into a page being destroyed.
    stopFollowing();
    channelsSub_.cancel();
    membersSub_.cancel();
    members_->close();
}

ServerRouteArgs ServerPageFacade::currentArgs() const {
    // The list's row is preferred over the route, so a name, role or permission changed since the
    // page opened is the one used.
    if (const auto* row = pageRowOf(deps_.list.state(), route_.serverId)) return serverArgsOf(*row);
    return route_;
}

QString ServerPageFacade::channelsPhase() const {
    return channels_->view().ready ? QStringLiteral("ready") : QStringLiteral("loading");
}

QVariantList ServerPageFacade::channelRows() const {
    QVariantList out;
    for (const ChannelSummary& row : channels_->view().rows)
        out.push_back(QVariantMap{{"id", row.id}, {"name", row.name}, {"kind", pageChannelKind(row.kind)}});
    return out;
}

QString ServerPageFacade::channelsFailure() const {
    if (!channels_->view().failure) return {};
    return (*channels_->view().failure)(lookupAppLocalizations(deps_.theme.language()));
}

QVariantMap ServerPageFacade::serverArgs() const {
    const ServerRouteArgs args = currentArgs();
    return QVariantMap{{"serverId", args.serverId},
                       {"serverName", args.serverName},
                       {"isOwner", args.role == ServerRole::owner},
                       {"verbs", serverActionVerbs(args.role, args.permissions)}};
}

QString ServerPageFacade::leaveMessage(const QString& serverName) const {
    return kLeaveBefore.pick(deps_.theme.language()) + serverName + kLeaveAfter.pick(deps_.theme.language());
}

void ServerPageFacade::load() {
    channels_->load();
    // The server list is asked for just when nobody has loaded it yet; the channels and the
    // members are read on each call.
    if (std::holds_alternative<community::ServerListInitial>(deps_.list.state())) deps_.actions.load();
    members_->add(community::ServerMembersLoadRequested{});
}

void ServerPageFacade::back() {
    deps_.navigator.back();
}

void ServerPageFacade::openMembers() {
    deps_.navigator.pushServerMembers(currentArgs());
}

void ServerPageFacade::openChannel(const QString& channelId) {
    const ServerRouteArgs server = currentArgs();
    for (const ChannelSummary& row : channels_->view().rows) {
        // An id that is not among the current rows falls through the loop and opens nothing.
        if (row.id != channelId) continue;
        // A secret channel the user does not read is not opened.
        if (row.kind == ChannelKind::secret && row.readers && !row.readers->isReader) return;
        if (row.kind == ChannelKind::voice) return;
        // The channel borrows the members holder through a plain pointer while this page keeps
        // owning it, so the page has to outlive that use.
        deps_.navigator.pushChannel(ChannelPush{ChannelRouteArgs{server.serverId, row.id, row.name, server.serverName,
                                                                 server.role, row.kind, row.permissions},
                                                members_.get()});
        return;
    }
}

void ServerPageFacade::retryChannels() {
    channels_->refresh();
}

bool ServerPageFacade::createsChannel(const QString& kind) const {
    return listCreatesChannel(channels_.get(), kind);
}

QVariantMap ServerPageFacade::channelCreation(const QString& kind) {
    return listChannelCreation(channels_.get(), kind);
}

void ServerPageFacade::closeAfterGone() {
    // Set before going back, so a list that arrives later without the server does not navigate
    // again.
    hasLeft_ = true;
    deps_.navigator.back();
}

void ServerPageFacade::onServers() {
    emit stateChanged();
    // The signal above goes out for every list state, but a list that is not ready says nothing
    // about membership.
    if (hasLeft_ || !std::holds_alternative<community::ServerListReady>(deps_.list.state())) return;
    const bool carried = pageRowOf(deps_.list.state(), route_.serverId) != nullptr;
    if (serverSeen_.forgets(carried)) {
        serverGone();
    } else if (!carried) {
        // Being absent from the list is not proof by itself here, so the service is asked.
        spawn(askMembership(), "server membership");
    }
}

QCoro::Task<> ServerPageFacade::askMembership() {
    // One question runs at a time. Three lists arriving during it set the same flag and lead to
    // one further question, not three.
    if (membershipAsking_) {
        membershipAskAgain_ = true;
        co_return;
    }
    membershipAsking_ = true;
    const auto guard = lifetime_.guard();
    for (;;) {
        membershipAskAgain_ = false;
        // Two layers, three meanings: an empty outer value is no answer, an empty inner one says
        // the user is not a member, and a summary says the user is.
        std::optional<std::optional<ServerSummary>> answer;
        try {
            auto asking = deps_.membership.memberOf(route_.serverId);
            answer = co_await guarded(guard, std::move(asking));
        } catch (const OwnerGone&) {
            // The page no longer exists, so not even membershipAsking_ may be reset.
            throw;
        } catch (...) {
            // No answer: the screen stays; the next list may ask again.
        }
        // Things may have moved on during the wait: if the page has left or the list now has the
        // server, the answer no longer matters.
        if (hasLeft_ || pageRowOf(deps_.list.state(), route_.serverId)) break;
        if (answer && !*answer) {
            // The screen goes with the navigation: nothing is touched after.
            membershipAsking_ = false;
            serverGone();
            co_return;
        }
        // The flag was lowered before asking, so if it is up now, a list came in during the
        // question and the answer may be older than that list.
        if (!membershipAskAgain_) break;
    }
    membershipAsking_ = false;
}

// The toast is handed over first: going to the list ends this screen.
void ServerPageFacade::serverGone() {
    // Set first, because the toast or the navigation may bring another state back into this page.
    hasLeft_ = true;
    emit toast(kServerGoneLine.pick(deps_.theme.language()));
    deps_.navigator.goServerList();
}

void ServerPageFacade::onMembers(const community::ServerMembersState& state) {
    if (!state.left || hasLeft_) return;
    hasLeft_ = true;
    deps_.navigator.goServerList();
}

void ServerPageFacade::onChannels() {
    const ServerChannelsView& view = channels_->view();
    // Dropped channels count once the view is ready.
    if (!view.ready) return;
    const QString open = openChannelIdOf(deps_.navigator.topLocation(), route_.serverId);
    // Goes back just when the location on top is a channel of this server and that channel was
    // dropped; with any other page on top, going back would close the wrong one.
    if (open.isEmpty() || !view.dropped.contains(open)) return;
    emit toast(kChannelGoneLine.pick(deps_.theme.language()));
    deps_.navigator.back();
}

}  // namespace kavru::servers
