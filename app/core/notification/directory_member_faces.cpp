#include "core/notification/directory_member_faces.h"

#include "core/media/face_directory.h"
#include "core/model/face_kind.h"

#include <map>

namespace kavru::notification {

QCoro::Task<void> DirectoryMemberFaces::record(std::vector<ServerMember> members) {
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, media::FaceNamesIn> names;
    for (const ServerMember& member : members) {
        stamps[member.userId] = member.avatar;
        names[member.userId] = media::FaceNamesIn{member.displayName, member.username};
    }
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
    co_await std::move(writing);
}

}  // namespace kavru::notification
