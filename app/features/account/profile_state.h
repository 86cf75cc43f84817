#pragma once

// The own profile editor's state: what was loaded, the saved texts that
// "unsaved" is measured against, the two privacy settings as shown, and
// the busy flags of saving and of a picture change.

#include "core/settings/avatar_visibility.h"
#include "features/account/picture_flow.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::account {

struct ProfileState {
    bool loading = true;
    bool saving = false;
    bool pictureBusy = false;
    bool appearOffline = false;
    AvatarVisibility visibility = AvatarVisibility::friends;
    int64_t friendCount = 0;
    QString userId;
    std::optional<QString> avatarStamp;
    // Set after a failed load.
    std::optional<Worded> failureLine;
    QString handle;
    QString savedName;
    QString savedBio;
    // Rises whenever the saved texts are put back into the fields (a load,
    // a save).
    int64_t fieldsRevision = 0;

    bool operator==(const ProfileState&) const = default;
};

// Whether the typed texts differ from the saved ones once cleaned; never
// while loading or after a failed load.
bool profileDirty(const ProfileState& state, const QString& typedName, const QString& typedBio);

// A toast of the profile: its text and whether it reports a failure.
struct ProfileToast {
    Worded text;
    bool failure = false;
};

}  // namespace kavru::account
