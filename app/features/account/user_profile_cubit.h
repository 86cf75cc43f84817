#pragma once

// Another user's profile: loads it for the shown id (an answer or a failure
// for an id no longer shown is dropped), remembers its names and pictures,
// and knows whether it is the user's own. Swapping to another id clears the
// profile at once.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/account/profile_ports.h"
#include "features/account/user_profile_state.h"

namespace kavru {
class SignedInDevice;
}

namespace kavru::account {

class UserProfileCubit final : public Cubit<UserProfileState> {
public:
    // `lookup` null: the service is missing and the body keeps loading.
    // `self` null: the profile never counts as the user's own.
    UserProfileCubit(ProfileLookup& lookup, ProfileFaces& faces, SignedInDevice& self, UserProfileArgs args);

    // Shows `args`; the same id changes nothing but the arguments.
    void show(UserProfileArgs args);
    // Loads the shown id again after a failure.
    void retry();
    // The friend verb's last outcome (none clears the line).
    void setFriendRefusal(std::optional<QString> line);

    bool isBot() const;
    bool isDeletedUser() const;
    std::optional<QString> handle() const;
    // The label in the block confirmation: display name, "@" handle, or the
    // short label of the id.
    QString label() const;

private:
    void onClose() override;
    void start();
    QCoro::Task<> runLoad(QString id);
    QCoro::Task<> remember(const ProfileDoor& door);
    QCoro::Task<> readSelf(QString id);

    ProfileLookup& lookup_;
    ProfileFaces& faces_;
    SignedInDevice& self_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
