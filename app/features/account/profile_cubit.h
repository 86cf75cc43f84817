#pragma once

// The own profile's holder: loads the account (adopting the privacy
// settings the service reports), saves the display name and bio, changes
// the two privacy settings at once on screen (each setting's changes reach
// the service one at a time, a refusal shows the kept value again), and
// sets, replaces or removes the photo through the picture flow.

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "features/account/picture_flow.h"
#include "features/account/profile_ports.h"
#include "features/account/profile_state.h"

namespace kavru::account {

class ProfileCubit final : public Cubit<ProfileState> {
public:
    ProfileCubit(OwnAccount& account, PrivacySettings& privacy, ProfileFaces& faces, FriendTally& friends,
                 ImagePicker& picker);

    // Loads again (the first load starts with the holder).
    void load();
    // Saves the typed texts; ignored while saving, loading or when a cleaner
    // refuses a text. Nothing changed still saves (an empty change).
    void save(const QString& typedName, const QString& typedBio);
    void setVisibility(AvatarVisibility visibility);
    void setAppearOffline(bool enabled);
    // Picks, crops through `cropper` and uploads a new photo; ignored while
    // a picture change runs.
    void pickPhoto(CropperDoor& cropper);
    // Whether a photo can be picked at all on this system.
    bool canPickPhoto() const { return picker_.available(); }
    void removePhoto();

    Stream<ProfileToast>& toasts() { return toasts_; }
    // Every successful save.
    Stream<bool>& saved() { return saved_; }

private:
    void onClose() override;
    QCoro::Task<> runLoad();
    QCoro::Task<> runSave(QString name, QString bio);
    QCoro::Task<> runVisibility(AvatarVisibility visibility);
    QCoro::Task<> runAppearOffline(bool enabled);
    // One change of a setting, after the earlier ones of the same setting;
    // a refusal puts back what the service keeps (`restore`) unless a later
    // change is on its way.
    QCoro::Task<> runSetting(SerialChain& chain, int& pending, std::function<QCoro::Task<>()> change,
                             std::function<void(ProfileState&)> restore);
    QCoro::Task<> runPick(CropperDoor& cropper);
    QCoro::Task<> runRemove();
    QCoro::Task<std::optional<QString>> rereadOwnPictureStamp();
    void toast(const Worded& text, bool failure);
    template <class F>
    void change(const F& edit) {
        ProfileState next = state();
        edit(next);
        emitState(std::move(next));
    }

    OwnAccount& account_;
    PrivacySettings& privacy_;
    ProfileFaces& faces_;
    FriendTally& friends_;
    ImagePicker& picker_;
    Stream<ProfileToast> toasts_;
    Stream<bool> saved_;
    uint64_t loads_ = 0;
    bool picking_ = false;
    SerialChain visibilityChanges_;
    SerialChain appearOfflineChanges_;
    int visibilityPending_ = 0;
    int appearOfflinePending_ = 0;
    Lifetime lifetime_;
};

}  // namespace kavru::account
