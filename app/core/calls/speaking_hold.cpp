/*
 * Adds reported identities to `held_` at once and removes each through its own timer in
 * `releases_`, which a new report discards.
 */
#include "core/calls/speaking_hold.h"

#include <utility>

namespace kavru::calls {

SpeakingHold::SpeakingHold(Clock& clock, std::function<void()> changed) : clock_(clock), changed_(std::move(changed)) {}

const std::set<QString>& SpeakingHold::apply(const std::set<QString>& raw) {
    for (const QString& identity : raw) {
        releases_.erase(identity);
        held_.insert(identity);
    }
    for (const QString& identity : held_) {
        // A waiting release keeps its first deadline: silence reported at 0 ms and again at 200 ms
        // still ends the hold at 300 ms.
        if (raw.contains(identity) || releases_.contains(identity)) continue;
        releases_.emplace(identity, clock_.singleShot(kHoldMs, [this, identity] {
            const QString released = identity;
            releases_.erase(released);
            held_.erase(released);
            if (changed_) changed_();
        }));
    }
    return held_;
}

void SpeakingHold::clear() {
    releases_.clear();
    held_.clear();
}

}  // namespace kavru::calls
