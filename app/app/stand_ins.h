#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "core/community/server_screens.h"
#include "core/social/window_states.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "features/shell/shell_ports.h"

namespace kavru {

class ServiceRegistry;

// No session to end: nothing ever signs out.
class IdleSessionExit final : public shell::SessionExit {
public:
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override;

private:
    Observable<bool> signingOut_{false};
};

// No server screens: no channel is viewed.
class NoServerScreens final : public community::ServerScreens {
public:
    bool viewingChannel(const QString&) override { return false; }
};

// No calls or voice rooms: their signalling is dropped.
class NoCalls final : public sync::CallSignals {
public:
    void callOrVoice(sync::RouterRoute, const QString&, const Json&) override {}
};

void registerStandIns(ServiceRegistry& registry);

}  // namespace kavru
