#pragma once

// The call's own screen share over the device's room: the runner a voice
// channel shares with, asking the room only while the call's lease holds it.
// The screens and the border are the voice area's, found when a lease is
// taken (the voice area is composed after the calls).

#include "base/time/clock.h"
#include "core/calls/room_media_port.h"
#include "core/rooms/room_share_control.h"
#include "features/calls/call_bloc_ports.h"
#include "features/voice/room_share_verbs.h"

#include <functional>
#include <memory>

namespace kavru::calls {

class RoomCallShareRunners final : public CallShareRunners {
public:
    RoomCallShareRunners(rooms::RoomShareControl& control, const CallRoomHolding& holding,
                         std::function<voice::ShareScreens&()> screens, std::function<voice::ShareFrame&()> frame,
                         Clock& clock)
        : control_(control), holding_(holding), screens_(std::move(screens)), frame_(std::move(frame)), clock_(clock) {}
    std::unique_ptr<voice::ShareRunner> runnerFor(CallLease& lease) override;

private:
    rooms::RoomShareControl& control_;
    const CallRoomHolding& holding_;
    std::function<voice::ShareScreens&()> screens_;
    std::function<voice::ShareFrame&()> frame_;
    Clock& clock_;
};

}  // namespace kavru::calls
