#pragma once

#include "base/async/guarded.h"

#include <QCoroTask>

#include <string>
#include <utility>

namespace kavru {

namespace detail {
// Call from inside a catch block: logs the exception being handled as
// "[Task] <what> failed: <what()>".
void logEscapedException(const std::string& what);
}  // namespace detail

// Fire-and-forget. An exception escaping the task is logged with `what`
// ("[Task] <what> failed: ...") and swallowed; it never terminates the program.
// A task ended because its owner went away (OwnerGone) ends quietly.
template <class T>
void spawn(QCoro::Task<T> task, const char* what) {
    [](QCoro::Task<T> running, std::string name) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (const OwnerGone&) {
        } catch (...) {
            detail::logEscapedException(name);
        }
    }(std::move(task), std::string(what ? what : "task"));
}

}  // namespace kavru
