#pragma once

#include <QString>

#include <functional>
#include <string_view>

namespace kavru {

// Replaces the values of "token" and "access_token" query members with "***"
// so an address can be logged.
QString redactUrl(const QString& url);

namespace log {

enum class Level { debug, info, warning, error };

// One short sentence per line, prefixed with its component: "[Outbox] flush started".
// Throttled: the same line repeated within the throttle window is counted,
// and the count is reported with its next printing. Never pass key material
// or tokens; pass addresses through redactUrl().
void write(Level level, std::string_view component, const QString& sentence);

inline void debug(std::string_view component, const QString& sentence) {
    write(Level::debug, component, sentence);
}
inline void debug(std::string_view component, const char* sentence) {
    write(Level::debug, component, QString::fromUtf8(sentence));
}
inline void debug(std::string_view component, std::string_view sentence) {
    write(Level::debug, component, QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size())));
}
inline void info(std::string_view component, const QString& sentence) {
    write(Level::info, component, sentence);
}
inline void info(std::string_view component, const char* sentence) {
    write(Level::info, component, QString::fromUtf8(sentence));
}
inline void info(std::string_view component, std::string_view sentence) {
    write(Level::info, component, QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size())));
}
inline void warning(std::string_view component, const QString& sentence) {
    write(Level::warning, component, sentence);
}
inline void warning(std::string_view component, const char* sentence) {
    write(Level::warning, component, QString::fromUtf8(sentence));
}
inline void warning(std::string_view component, std::string_view sentence) {
    write(Level::warning, component, QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size())));
}
inline void error(std::string_view component, const QString& sentence) {
    write(Level::error, component, sentence);
}
inline void error(std::string_view component, const char* sentence) {
    write(Level::error, component, QString::fromUtf8(sentence));
}
inline void error(std::string_view component, std::string_view sentence) {
    write(Level::error, component, QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size())));
}

// Where printed lines go; by default Qt's message handler (category "kavru").
// Returns the previous sink; an empty sink restores the default.
using Sink = std::function<void(Level level, const QString& line)>;
Sink setSink(Sink sink);

// The window within which a repeated line is only counted (default 2000 ms;
// 0 prints every line). Returns the previous window.
int setThrottleWindowMs(int windowMs);

}  // namespace log
}  // namespace kavru
