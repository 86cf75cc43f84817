// Test-control knobs for failures that cannot be caused from outside: e-mail
// that does not go out, sessions that end and socket batches that cannot be
// stored.
#include "service.h"

namespace kavru::devservice {

void Service::registerMoreTestRoutes() {
    addRoute("POST", "/_test/mail", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        mailFailures_ = reqInt(c.body, "fail_next", 0, 1000);
        return std::nullopt;
    });

    // Ends every session of the account: its tokens go and its sockets close.
    addRoute("POST", "/_test/users/*/end-sessions", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        if (!isUuid(c.caps[0]) || !userExists(lower(c.caps[0]))) throw notFound("no such user");
        const std::string userId = lower(c.caps[0]);
        store_->run("DELETE FROM tokens WHERE user_id = ?", userId);
        fx_.closeUsers.push_back({userId, "session_ended"});
        return std::nullopt;
    });

    addRoute("POST", "/_test/fail-commits", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        failNextCommits_ = optInt(c.body, "count", 0, 1000).value_or(0);
        failNextRequestCommits_ = optInt(c.body, "requests", 0, 1000).value_or(0);
        return std::nullopt;
    });
}

}  // namespace kavru::devservice
