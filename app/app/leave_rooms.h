#pragma once

// The leave-rooms action: leaves the current voice room and ends the current
// call at the same time, and completes when both have.

#include <QCoroTask>

namespace kavru {

// One of the two things the action ends.
class RoomExit {
public:
    virtual ~RoomExit() = default;
    // Completes once left (at once when there is nothing to leave).
    virtual QCoro::Task<> leave() = 0;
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
