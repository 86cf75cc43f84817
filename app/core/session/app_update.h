#pragma once

#include "base/json/json.h"

#include <QString>

#include <optional>

namespace kavru {

// The update the service requires once it refuses this version as too old.
struct AppUpdate {
    QString minimumAppVersion;
    std::optional<QString> updateUrl;

    // From the details of a 426 "APP_TOO_OLD" refusal: "minimum_app_version"
    // in its text form (empty when absent), "update_url" when a non-empty text.
    static AppUpdate fromDetails(const Json& details);

    bool operator==(const AppUpdate&) const = default;
};

}  // namespace kavru
