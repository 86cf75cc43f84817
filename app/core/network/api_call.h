#pragma once

#include "core/network/api_client.h"
#include "core/network/api_answer.h"

#include <QCoroTask>

#include <functional>
#include <memory>

// Shared request plumbing of the API classes. Bodies and paths are built by
// plain functions before a request starts (an empty id is refused there),
// then one of these sends and reads.
namespace kavru::call {

HttpRequest request(const char* method, QString path, std::optional<Json> body = std::nullopt);

template <class T>
QCoro::Task<T> read(std::shared_ptr<ApiClient> client, HttpRequest req, std::function<T(const Json&)> reader) {
    const HttpResponse response = co_await client->send(std::move(req));
    co_return readAnswer(response, reader);
}

// As read, with an empty body read as {}.
template <class T>
QCoro::Task<T> readOrEmpty(std::shared_ptr<ApiClient> client, HttpRequest req, std::function<T(const Json&)> reader) {
    const HttpResponse response = co_await client->send(std::move(req));
    co_return readAnswerOrEmpty(response, reader);
}

QCoro::Task<> send(std::shared_ptr<ApiClient> client, HttpRequest req);

}  // namespace kavru::call
