#pragma once

// A server's members (names and picture stamps) recorded in the face
// directory, which publishes them to the views.

#include "core/notification/channel_listener.h"

namespace kavru::media {
class FaceDirectory;
}

namespace kavru::notification {

class DirectoryMemberFaces final : public MemberFaces {
public:
    explicit DirectoryMemberFaces(media::FaceDirectory& faces) : faces_(faces) {}
    QCoro::Task<void> record(std::vector<ServerMember> members) override;

private:
    media::FaceDirectory& faces_;
};

}  // namespace kavru::notification
