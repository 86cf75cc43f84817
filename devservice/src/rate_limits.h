// Fixed-window counters behind every limit of the service. Each named
// policy holds a count per window; test control may change or reset them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavru::devservice {

struct LimitPolicy {
    int64_t limit = 0;
    int64_t windowMs = 0;
};

class RateLimits {
public:
    RateLimits();

    // Counts one event for `key`; when the window is already full the event
    // is not counted and the seconds until the window ends are returned.
    std::optional<int64_t> hit(const std::string& policy, const std::string& key, int64_t nowMs);
    // Whether the window is full, without counting.
    std::optional<int64_t> blocked(const std::string& policy, const std::string& key, int64_t nowMs) const;
    // Seconds until the current window of `key` ends (0 when none runs).
    int64_t windowEndsInSeconds(const std::string& policy, const std::string& key, int64_t nowMs) const;
    void clear(const std::string& policy, const std::string& key);

    bool setPolicy(const std::string& name, LimitPolicy policy);  // false for an unknown name
    void resetCounters() { counters_.clear(); }
    const std::map<std::string, LimitPolicy>& policies() const { return policies_; }

private:
    struct Window {
        int64_t start = 0;
        int64_t count = 0;
    };
    std::map<std::string, LimitPolicy> policies_;
    std::unordered_map<std::string, Window> counters_;
};

}  // namespace kavru::devservice
