#include "core/sync/inbound/route_table.h"

namespace kavru::sync {

bool ReconnectTracker::onState(State s) {
    switch (s) {
    case State::connected: {
        const bool nudge = before_;
        before_ = true;
        return nudge;
    }
    case State::disconnected:
    case State::reconnecting:
        before_ = true;
        return false;
    case State::connecting:
        return false;
    }
    return false;
}

}  // namespace kavru::sync
