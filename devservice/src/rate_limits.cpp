#include "rate_limits.h"

namespace kavru::devservice {

namespace {
constexpr int64_t kMinute = 60'000;
constexpr int64_t kDay = 86'400'000;
}  // namespace

RateLimits::RateLimits() {
    // Requests to /v1/auth/* from one address.
    policies_["auth_ip"] = {300, kMinute};
    // Wrong passwords of one account at sign-in, then "LOGIN_BLOCKED".
    policies_["login_failures"] = {10, 15 * kMinute};
    // Wrong current passwords at a password change, then "PASSWORD_BLOCKED".
    policies_["password_failures"] = {5, 15 * kMinute};
    // Wrong e-mail codes of one address across sign-ups, then "SIGNUP_BLOCKED".
    policies_["signup_failures"] = {10, 60 * kMinute};
    // Socket upgrades of one device, then 429.
    policies_["ws_connect"] = {20, kMinute};
    // Frames that relay messages, per device: room for an outbox that flushes
    // a long backlog after a reconnect.
    policies_["send"] = {3000, 10'000};
    // Prekey bundle fetches per requesting device.
    policies_["bundle_fetch"] = {1000, kMinute};
    policies_["friend_requests"] = {100, kDay};
    policies_["group_creates"] = {50, kDay};
    policies_["group_adds"] = {500, kDay};
    policies_["group_invites"] = {100, kDay};
    // Refused invite tokens per user, then "INVITE_BLOCKED".
    policies_["invite_failures"] = {10, 5 * kMinute};
    // Picture uploads (avatar, group, server and bot pictures) per user.
    policies_["picture_uploads"] = {20, 60 * kMinute};
    // Call invites per user; past it an invite is answered "try_again".
    policies_["call_invites"] = {30, kMinute};
    // Call keys per user (a key goes to each device at every change of the
    // call); past it a key is answered "try_again".
    policies_["call_keys"] = {120, kMinute};
    policies_["reports"] = {20, kDay};
    policies_["feedback"] = {5, kDay};
    // Community servers: creations per user, edits per server, roster reads per user.
    policies_["server_creates"] = {20, kDay};
    policies_["channel_creates"] = {200, kDay};
    policies_["server_edits"] = {30, kMinute};
    policies_["server_roster"] = {120, kMinute};
}

std::optional<int64_t> RateLimits::hit(const std::string& policy, const std::string& key, int64_t nowMs) {
    auto p = policies_.find(policy);
    if (p == policies_.end() || p->second.limit <= 0) return std::nullopt;
    Window& w = counters_[policy + '\x1f' + key];
    if (nowMs < w.start || nowMs - w.start >= p->second.windowMs) {
        w.start = nowMs;
        w.count = 0;
    }
    if (w.count >= p->second.limit) {
        const int64_t left = w.start + p->second.windowMs - nowMs;
        return (left + 999) / 1000;
    }
    ++w.count;
    return std::nullopt;
}

std::optional<int64_t> RateLimits::blocked(const std::string& policy, const std::string& key, int64_t nowMs) const {
    auto p = policies_.find(policy);
    if (p == policies_.end() || p->second.limit <= 0) return std::nullopt;
    auto it = counters_.find(policy + '\x1f' + key);
    if (it == counters_.end()) return std::nullopt;
    const Window& w = it->second;
    if (nowMs < w.start || nowMs - w.start >= p->second.windowMs) return std::nullopt;
    if (w.count < p->second.limit) return std::nullopt;
    return (w.start + p->second.windowMs - nowMs + 999) / 1000;
}

int64_t RateLimits::windowEndsInSeconds(const std::string& policy, const std::string& key, int64_t nowMs) const {
    auto p = policies_.find(policy);
    auto it = counters_.find(policy + '\x1f' + key);
    if (p == policies_.end() || it == counters_.end()) return 0;
    const int64_t left = it->second.start + p->second.windowMs - nowMs;
    return left > 0 ? (left + 999) / 1000 : 0;
}

void RateLimits::clear(const std::string& policy, const std::string& key) {
    counters_.erase(policy + '\x1f' + key);
}

bool RateLimits::setPolicy(const std::string& name, LimitPolicy policy) {
    auto it = policies_.find(name);
    if (it == policies_.end()) return false;
    it->second = policy;
    return true;
}

}  // namespace kavru::devservice
