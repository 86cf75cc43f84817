#include "features/account/auth_countdown.h"

namespace kavru::account {

AuthCountdown::AuthCountdown(Clock& clock, std::function<void()> changed)
    : clock_(clock), changed_(std::move(changed)) {}

void AuthCountdown::setSeconds(int64_t seconds) {
    if (given_ == seconds) return;
    restart(seconds);
}

void AuthCountdown::restart(int64_t seconds) {
    timer_.cancel();
    given_ = seconds;
    remaining_ = seconds;
    if (remaining_ > 0) timer_ = clock_.periodic(1000, [this] { tick(); });
}

void AuthCountdown::reset() {
    timer_.cancel();
    given_.reset();
    remaining_ = 0;
}

void AuthCountdown::tick() {
    if (remaining_ > 1) {
        --remaining_;
    } else {
        timer_.cancel();
        remaining_ = 0;
    }
    if (changed_) changed_();
}

}  // namespace kavru::account
