#include "core/session/account_suspension.h"
#include "core/session/app_update.h"

namespace kavru {

AppUpdate AppUpdate::fromDetails(const Json& details) {
    AppUpdate out;
    if (const Json* v = memberOf(details, "minimum_app_version"); v && !v->is_null()) {
        out.minimumAppVersion =
            v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
    }
    if (const Json* v = memberOf(details, "update_url"); v && v->is_string() && !v->get<std::string>().empty()) {
        out.updateUrl = QString::fromStdString(v->get<std::string>());
    }
    return out;
}

AccountSuspension AccountSuspension::fromDetails(const Json& details) {
    AccountSuspension out;
    if (const Json* v = memberOf(details, "reason"); v && v->is_string()) {
        out.reason = QString::fromStdString(v->get<std::string>());
    }
    if (const Json* v = memberOf(details, "suspended_at"); v && v->is_string()) {
        const QDateTime at = QDateTime::fromString(QString::fromStdString(v->get<std::string>()), Qt::ISODateWithMs);
        if (at.isValid()) {
            out.suspendedAt = at.toUTC();
        }
    }
    return out;
}

QString AccountSuspension::toString() const {
    return QStringLiteral("AccountSuspension(%1, %2)")
        .arg(reason, suspendedAt ? suspendedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

}  // namespace kavru
