/*
 * Rethrows the held exception and catches it again, because an exception_ptr gives no direct
 * access to its object.
 */
#include "base/log/error_text.h"

namespace kavru::log {

QString errorText(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace kavru::log
