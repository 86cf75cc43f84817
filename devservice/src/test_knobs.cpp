// Test-control knobs for failures that cannot be caused from outside: e-mail
// that does not go out, sessions that end, socket batches that cannot be
// stored, and an endpoint that fails or never answers.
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

    // {user_id, frame_type, count}: the next frames of that type from the
    // user's sockets are read and dropped unstored, unanswered.
    addRoute("POST", "/_test/lose-frames", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = reqUuid(c.body, "user_id");
        const std::string frameType = reqString(c.body, "frame_type", 64);
        const int64_t count = reqInt(c.body, "count", 0, 1000);
        if (count == 0)
            lostFrames_.erase(userId);
        else
            lostFrames_[userId] = {frameType, count};
        return std::nullopt;
    });

    // {method, route (the pattern, "*" for an id), mode error|hang|off, status?, count?}:
    // the endpoint answers that 5xx without doing its work, or answers nothing
    // and holds the connection until the client gives up; "off" ends it.
    addRoute("POST", "/_test/endpoint-faults", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        EndpointFault fault;
        fault.method = reqString(c.body, "method", 10);
        fault.route = reqString(c.body, "route", 200);
        const std::string mode = reqString(c.body, "mode", 10);
        if (mode != "error" && mode != "hang" && mode != "off")
            throw validationError("mode", "must be error, hang or off");
        fault.hang = mode == "hang";
        fault.status = static_cast<int>(optInt(c.body, "status", 500, 599).value_or(500));
        fault.remaining = optInt(c.body, "count", 1, 1000).value_or(-1);
        std::erase_if(endpointFaults_,
                      [&](const EndpointFault& f) { return f.method == fault.method && f.route == fault.route; });
        if (mode != "off") endpointFaults_.push_back(std::move(fault));
        return std::nullopt;
    });
}

std::optional<Service::EndpointFault> Service::takeEndpointFault(const std::string& method, const std::string& route) {
    for (auto it = endpointFaults_.begin(); it != endpointFaults_.end(); ++it) {
        if (it->method != method || it->route != route) continue;
        EndpointFault fault = *it;
        if (it->remaining > 0 && --it->remaining == 0) endpointFaults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

}  // namespace kavru::devservice
