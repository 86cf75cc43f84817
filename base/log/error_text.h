#pragma once

#include <QString>

#include <exception>

namespace kavru::log {

// The text an error carries, for a log line: what() of a standard
// exception, "unknown error" for anything else (and for no error).
QString errorText(const std::exception_ptr& error);

}  // namespace kavru::log
