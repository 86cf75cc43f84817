#include "core/community/join_server_bloc.h"

#include "base/async/guarded.h"

namespace kavru::community {

JoinServerBloc::JoinServerBloc(ServerInvites& invites, ServerMembership& membership)
    : Bloc(JoinServerEntry{}, BlocEvents::concurrent), invites_(invites), membership_(membership) {
    on<JoinPreviewRequested>([this](const JoinPreviewRequested& e) { return onPreview(e.code); });
    on<JoinConfirmed>([this](const JoinConfirmed&) { return onConfirm(); });
    on<JoinRestarted>([this](const JoinRestarted&) { emitState(JoinServerEntry{}); });
}

JoinServerBloc::~JoinServerBloc() {
    close();
}

QCoro::Task<> JoinServerBloc::onPreview(QString code) {
    const auto guard = lifetime_.guard();
    emitState(JoinServerChecking{});
    ServerInvitePreview preview;
    try {
        auto asking = invites_.preview(code);
        preview = co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        emitState(JoinServerEntry{std::current_exception()});
        co_return;
    }
    // Only a shortcut: without the list the preview shows as for a newcomer.
    std::optional<ServerSummary> member;
    try {
        auto asking = membership_.memberOf(preview.serverId);
        member = co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        member.reset();
    }
    if (member) {
        emitState(JoinServerJoined{ServerJoinResult{*member, false}});
    } else {
        emitState(JoinServerReady{code, preview});
    }
}

QCoro::Task<> JoinServerBloc::onConfirm() {
    const auto guard = lifetime_.guard();
    const auto* ready = std::get_if<JoinServerReady>(&state());
    if (!ready) co_return;
    const QString code = ready->code;
    emitState(JoinServerJoining{ready->preview});
    try {
        auto redeeming = invites_.redeem(code);
        ServerJoinResult result = co_await guarded(guard, std::move(redeeming));
        emitState(JoinServerJoined{std::move(result)});
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        emitState(JoinServerEntry{std::current_exception()});
    }
}

}  // namespace kavru::community
