/*
 * Turns a captured exception into one warning in the log, without letting it escape.
 */
#include "base/state/state_holder.h"

#include "base/log/log.h"

namespace kavru::detail {

void logStateHolderError(const char* what, std::exception_ptr error) {
    QString reason = QStringLiteral("unknown error");
    try {
        // Rethrowing a null pointer is undefined, so null keeps the default reason.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {}
    log::warning("State", QString::fromUtf8(what) + QStringLiteral(" failed: ") + reason);
}

}  // namespace kavru::detail
