#pragma once

// Joining a server with an invite code: look the code up, show the server,
// join it. A code of a server the user is already in goes straight to the
// joined state (nothing is redeemed).

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/community/server_list_ports.h"

#include <exception>
#include <variant>

namespace kavru::community {

// The code entry; the failure of the last look-up or join, or none.
struct JoinServerEntry {
    std::exception_ptr failure;
};
struct JoinServerChecking {};
// The server of a code, shown before joining.
struct JoinServerReady {
    QString code;
    ServerInvitePreview preview;
};
struct JoinServerJoining {
    ServerInvitePreview preview;
};
// `result.joined` is false when the user was already a member.
struct JoinServerJoined {
    ServerJoinResult result;
};

using JoinServerState =
    std::variant<JoinServerEntry, JoinServerChecking, JoinServerReady, JoinServerJoining, JoinServerJoined>;

struct JoinPreviewRequested {
    QString code;
};
struct JoinConfirmed {};
struct JoinRestarted {};

using JoinServerEvent = std::variant<JoinPreviewRequested, JoinConfirmed, JoinRestarted>;

class JoinServerBloc final : public Bloc<JoinServerState, JoinServerEvent> {
public:
    // Both must outlive the holder.
    JoinServerBloc(ServerInvites& invites, ServerMembership& membership);
    ~JoinServerBloc() override;

private:
    QCoro::Task<> onPreview(QString code);
    QCoro::Task<> onConfirm();

    ServerInvites& invites_;
    ServerMembership& membership_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
