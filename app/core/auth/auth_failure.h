#pragma once

// The one failure value of the account forms: the service's refusal code,
// a message, and the refusal's details. Screens choose their texts by code.

#include "base/json/json.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace kavru::auth {

struct AuthFailure {
    // The service's machine-readable refusal code; none when no refusal of
    // the service itself came back.
    std::optional<QString> code;
    QString message;
    // The refusal's details; an empty object without a refusal.
    Json details = Json::object();

    bool hasCode(const char* wanted) const { return code && *code == QLatin1String(wanted); }
    // The detail under `key` when it is a number, as an integer (a fraction
    // is cut off); none otherwise.
    std::optional<int64_t> detailInt(const char* key) const;

    // The failure value of any error a request raised.
    static AuthFailure from(const std::exception_ptr& error);

    bool operator==(const AuthFailure&) const = default;
};

// A request's answer, or the failure value of what it raised.
template <class T>
struct Attempt {
    std::optional<T> value;
    std::optional<AuthFailure> failure;
};

template <class T>
QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> request) {
    Attempt<T> out;
    try {
        out.value.emplace(co_await std::move(request));
    } catch (...) {
        out.failure = AuthFailure::from(std::current_exception());
    }
    co_return out;
}

// The failure value of what a request without an answer raised, if anything.
inline QCoro::Task<std::optional<AuthFailure>> attempt(QCoro::Task<> request) {
    std::optional<AuthFailure> failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = AuthFailure::from(std::current_exception());
    }
    co_return failure;
}

}  // namespace kavru::auth
