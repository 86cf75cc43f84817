#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "app/leave_rooms.h"
#include "app/root_facade.h"
#include "base/stream/observable.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/channel_room_port.h"
#include "core/calls/microphone_test.h"
#include "core/calls/room_media_port.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/settings/audio_prefs.h"
#include "core/social/window_states.h"
#include "features/calls/call_bloc_ports.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"
#include "features/voice/voice_channel_ports.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kavru {

class ServiceRegistry;

// No media room: no share sound to play.
class NoShareSounds final : public calls::ShareSounds {
public:
    void setShareHeard(const QString&, bool, const QString&) override {}
    void setShareSoundVolume(const QString&, const QString&, double) override {}
};

void registerStandIns(ServiceRegistry& registry);

// A room exit with nothing to leave.
class NothingToLeave final : public RoomExit {
public:
    QCoro::Task<> leave() override { co_return; }
};

}  // namespace kavru
