/*
 * Logs the exception being handled as one warning, rethrowing it to learn its type; with none in
 * flight, that bare throw would call std::terminate.
 */
#include "base/async/spawn.h"

#include "base/log/log.h"

#include <exception>

namespace kavru::detail {

void logEscapedException(const std::string& what) {
    QString reason;
    try {
        throw;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("an unknown exception");
    }
    log::warning("Task", QString::fromStdString(what) + QStringLiteral(" failed: ") + reason);
}

}  // namespace kavru::detail
