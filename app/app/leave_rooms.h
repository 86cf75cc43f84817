#pragma once

// The leave-rooms action: leaves the current voice room and ends the current
// call at the same time, and completes when both have.

#include <QCoroTask>

#include <functional>

namespace kavru {

// One of the two things the action ends.
class RoomExit {
public:
    virtual ~RoomExit() = default;
    // Completes once left (at once when there is nothing to leave).
    virtual QCoro::Task<> leave() = 0;
};

}  // namespace kavru

namespace kavru::voice {
class VoiceChannelBloc;
}  // namespace kavru::voice

namespace kavru::calls {
class CallBloc;
}  // namespace kavru::calls

namespace kavru {

// The voice side: the voice-channel controller leaves its session. Nothing
// to leave while the controller has not been made (no session was ever
// started).
class VoiceChannelExit final : public RoomExit {
public:
    // `made` tells whether the controller exists; `voice` gives it.
    VoiceChannelExit(std::function<bool()> made, std::function<voice::VoiceChannelBloc&()> voice)
        : made_(std::move(made)), voice_(std::move(voice)) {}
    QCoro::Task<> leave() override;

private:
    std::function<bool()> made_;
    std::function<voice::VoiceChannelBloc&()> voice_;
};

// The call side: the call controller ends the call whatever its state (a ring
// in is declined, a ring out cancelled, a call hung up) and the action
// completes once it is over. Nothing to end while the controller has not
// been made or no call rings, connects or runs.
class CallExit final : public RoomExit {
public:
    CallExit(std::function<bool()> made, std::function<calls::CallBloc&()> call)
        : made_(std::move(made)), call_(std::move(call)) {}
    QCoro::Task<> leave() override;

private:
    std::function<bool()> made_;
    std::function<calls::CallBloc&()> call_;
};

class LeaveRooms {
public:
    LeaveRooms(RoomExit& voiceRoom, RoomExit& call) : voiceRoom_(voiceRoom), call_(call) {}
    // No time limit: it completes when both have completed (a failure of
    // either is swallowed once both are done).
    QCoro::Task<> run();

private:
    RoomExit& voiceRoom_;
    RoomExit& call_;
};

}  // namespace kavru
