#pragma once

#include "base/stream/observable.h"
#include "core/session/app_update.h"

#include <optional>

namespace kavru {

// The update the service requires: set by the first 426 "APP_TOO_OLD" of the
// process and never cleared; the update gate watches it.
class AppUpdateStore {
public:
    Observable<std::optional<AppUpdate>>& update() { return update_; }
    const std::optional<AppUpdate>& value() const { return update_.value(); }

    // Keeps the first update; answers the one held afterwards.
    AppUpdate tooOld(const AppUpdate& update);

private:
    Observable<std::optional<AppUpdate>> update_;
};

}  // namespace kavru
