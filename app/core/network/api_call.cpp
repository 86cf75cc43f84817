/*
 * Builds requests for the API classes and sends those whose answer body is not read.
 */
#include "core/network/api_call.h"

namespace kavru::call {

HttpRequest request(const char* method, QString path, std::optional<Json> body) {
    HttpRequest r;
    r.method = method;
    r.path = std::move(path);
    r.json = std::move(body);
    return r;
}

// The response is dropped, so its body is never parsed.
QCoro::Task<> send(std::shared_ptr<ApiClient> client, HttpRequest req) {
    co_await client->send(std::move(req));
}

}  // namespace kavru::call
