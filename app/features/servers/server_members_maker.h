#pragma once

// The program's members holders: over the service, the session, the role
// cache and the faces, rung by the socket's "server_members_changed" and
// "bot_commands_changed" frames and by permission nudges.

#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/community/server_members.h"
#include "features/servers/server_workspace_screen.h"

#include <memory>

namespace kavru {
class ServerApi;
class SessionTokens;
class SocketEvents;
namespace media {
class FaceDirectory;
}
namespace social {
class ServerPermissionsNudge;
}
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::servers {

// Writes the members' names and avatar stamps to the face directory.
class DirectoryServerMemberFaces final : public community::MemberFaces {
public:
    explicit DirectoryServerMemberFaces(media::FaceDirectory& faces) : faces_(faces) {}
    QCoro::Task<void> storeMembers(std::vector<ServerMember> members) override;

private:
    media::FaceDirectory& faces_;
};

class ApiServerMembersMaker final : public ServerMembersMaker {
public:
    ApiServerMembersMaker(ServerApi& api, SessionTokens& tokens, storage::AppDatabase& db, media::FaceDirectory& faces,
                          community::LiveServerPermissions& live, social::ServerPermissionsNudge& nudge,
                          SocketEvents& events);
    ~ApiServerMembersMaker() override;

    std::unique_ptr<community::ServerMembersBloc> make(const QString& serverId,
                                                       std::optional<Permissions> permissions) override;

private:
    community::ApiServerMembersPorts ports_;
    DirectoryServerMemberFaces faces_;
    community::LiveServerPermissions& live_;
    social::ServerPermissionsNudge& nudge_;
    Stream<QString> membersChanged_;
    Stream<QString> botCommandsChanged_;
    Subscription events_;
};

}  // namespace kavru::servers
