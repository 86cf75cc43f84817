#include "app/leave_rooms.h"

#include "base/async/shared_task.h"
#include "base/async/completer.h"
#include "features/calls/call_bloc.h"
#include "features/voice/voice_channel_bloc.h"

namespace kavru {

namespace {

QCoro::Task<> quietly(RoomExit& exit) {
    try {
        auto leaving = exit.leave();
        co_await leaving;
    } catch (...) {}
}

}  // namespace

QCoro::Task<> VoiceChannelExit::leave() {
    if (!made_()) co_return;
    auto leaving = voice_().leaveSession();
    co_await std::move(leaving);
}

QCoro::Task<> CallExit::leave() {
    if (!made_()) co_return;
    calls::CallBloc& call = call_();
    if (!call.isOnCall()) co_return;
    auto over = std::make_shared<Completer<void>>();
    Subscription watching = call.stream().listen([&call, over](const calls::CallBlocState&) {
        if (!call.isOnCall()) over->complete();
    });
    call.add(calls::CallHangup{});
    auto waiting = over->future();
    co_await std::move(waiting);
}

QCoro::Task<> LeaveRooms::run() {
    // Both start before either is awaited.
    SharedTask<void> room(quietly(voiceRoom_));
    SharedTask<void> call(quietly(call_));
    auto roomDone = room.wait();
    co_await roomDone;
    auto callDone = call.wait();
    co_await callDone;
}

}  // namespace kavru
