// Test-control knobs for failures that cannot be caused from outside: e-mail
// that does not go out and socket batches that cannot be stored.
#include "service.h"

namespace kavru::devservice {

void Service::registerMoreTestRoutes() {
    addRoute("POST", "/_test/mail", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        mailFailures_ = reqInt(c.body, "fail_next", 0, 1000);
        return std::nullopt;
    });

    addRoute("POST", "/_test/fail-commits", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        failNextCommits_ = reqInt(c.body, "count", 0, 1000);
        return std::nullopt;
    });
}

}  // namespace kavru::devservice
