/*
 * Builds the holder behind a server's member list and feeds it from the socket. One subscription
 * sorts member and bot command frames into two streams of server ids, and make() hands those
 * streams to a new holder with the ports, faces, permissions and nudge. Names and avatar stamps go
 * to the face directory through storeMembers.
 */
#include "features/servers/server_members_maker.h"

#include "base/json/json.h"
#include "core/media/face_directory.h"
#include "core/model/face_kind.h"
#include "core/network/socket_events.h"

#include <map>

namespace kavru::servers {

QCoro::Task<void> DirectoryServerMemberFaces::storeMembers(std::vector<ServerMember> members) {
    // Both maps are filled side by side, so they hold the same user ids; a member without an
    // avatar still gets an entry, and a repeated id keeps its last values.
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, media::FaceNamesIn> names;
    for (const ServerMember& member : members) {
        stamps[member.userId] = member.avatar;
        names[member.userId] = media::FaceNamesIn{member.displayName, member.username};
    }
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
    co_await std::move(writing);
}

ApiServerMembersMaker::ApiServerMembersMaker(ServerApi& api, SessionTokens& tokens, storage::AppDatabase& db,
                                             media::FaceDirectory& faces, community::LiveServerPermissions& live,
                                             social::ServerPermissionsNudge& nudge, SocketEvents& events)
    : ports_(api, tokens, db), faces_(faces), live_(live), nudge_(nudge) {
    events_ = events.community().listen([this](const CommunityEvent& event) {
        const bool members = event.kind == CommunityFrame::serverMembersChanged;
        const bool commands = event.kind == CommunityFrame::botCommandsChanged;
        if ((!members && !commands) || !event.hasPayload()) return;
        const std::optional<QString> serverId = lenient<QString>(event.payload, "server_id");
        // A frame whose server_id is missing or empty rings neither stream.
        if (!serverId || serverId->isEmpty()) return;
        (members ? membersChanged_ : botCommandsChanged_).add(*serverId);
    });
}

ApiServerMembersMaker::~ApiServerMembersMaker() = default;

std::unique_ptr<community::ServerMembersBloc> ApiServerMembersMaker::make(const QString& serverId,
                                                                          std::optional<Permissions> permissions) {
    // The two streams have the same type, so swapping them would still compile: bot commands come
    // first, members second.
    return std::make_unique<community::ServerMembersBloc>(
        community::ServerMembersDeps{ports_, faces_, live_, nudge_, botCommandsChanged_, membersChanged_},
        std::move(permissions), serverId);
}

}  // namespace kavru::servers
