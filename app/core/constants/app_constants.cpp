#include "core/constants/app_constants.h"

#include "core/constants/build_settings.h"

namespace kavru {

QString AppConstants::resolveApiBaseUrl() {
    return resolveApiBaseUrl(configuredApiBaseUrl());
}

QString AppConstants::resolveApiBaseUrl(QStringView configured) {
    const QStringView trimmed = configured.trimmed();
    if (trimmed.isEmpty()) return QString::fromLatin1(localDevelopmentApiBaseUrl);
    return trimmed.toString();
}

QString AppConstants::configuredApiBaseUrl() {
    return QString::fromUtf8(build_settings::apiBaseUrl);
}

QString AppConstants::webHost() {
    return QString::fromUtf8(build_settings::webHost);
}

QString AppConstants::supportEmail() {
    return QString::fromUtf8(build_settings::supportEmail);
}

QString AppConstants::mailFrom() {
    return QString::fromUtf8(build_settings::mailFrom);
}

}  // namespace kavru
