/*
 * Builds the share runner for a call's lease, with room verbs that can ask whether that lease
 * still holds the room; the callback keeps plain pointers, so lease and holding must outlive it.
 */
#include "features/calls/call_share_runners.h"

#include "features/voice/share_runner.h"

namespace kavru::calls {

std::unique_ptr<voice::ShareRunner> RoomCallShareRunners::runnerFor(CallLease& lease) {
    const CallRoomHolding* holding = &holding_;
    const CallLease* held = &lease;
    auto verbs = std::make_shared<voice::RoomShareVerbs>(control_, screens_(), frame_(),
                                                         [holding, held] { return holding->holdsRoom(*held); });
    return std::make_unique<voice::LeaseShareRunner>(std::move(verbs), clock_);
}

}  // namespace kavru::calls
