#include "features/account/profile_cubit.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/network/refusal_texts.h"
#include "core/text/clean_text.h"
#include "features/account/profile_texts.h"

namespace kavru::account {

namespace {

Worded apiFailure(const std::exception_ptr& error) {
    return Worded{apiFailureLine(TextLanguage::english, error), apiFailureLine(TextLanguage::turkish, error)};
}

Worded loadFailure(const std::exception_ptr& error) {
    const auto en = requestFailureLine(TextLanguage::english, error);
    const auto tr = requestFailureLine(TextLanguage::turkish, error);
    if (!en || !tr) return wordedOf(texts::kProfileLoadLater);
    return Worded{*en, *tr};
}

}  // namespace

bool profileDirty(const ProfileState& state, const QString& typedName, const QString& typedBio) {
    if (state.loading || state.failureLine) return false;
    return cleanDisplayName(typedName).text != state.savedName || cleanBio(typedBio).text != state.savedBio;
}

ProfileCubit::ProfileCubit(OwnAccount& account, PrivacySettings& privacy, ProfileFaces& faces, FriendTally& friends,
                           ImagePicker& picker)
    : Cubit(ProfileState{}), account_(account), privacy_(privacy), faces_(faces), friends_(friends), picker_(picker) {
    load();
}

void ProfileCubit::onClose() {
    lifetime_.end();
}

void ProfileCubit::toast(const Worded& text, bool failure) {
    toasts_.add(ProfileToast{text, failure});
}

void ProfileCubit::load() {
    if (isClosed()) return;
    change([](ProfileState& s) {
        s.loading = true;
        s.failureLine.reset();
    });
    spawn(runLoad(), "profile load");
}

QCoro::Task<> ProfileCubit::runLoad() {
    const LifetimeGuard alive = lifetime_.guard();
    const uint64_t load = ++loads_;
    // Every wait is on behalf of the cubit: closed meanwhile, the load ends
    // there and touches nothing of it.
    try {
        auto settings = guarded(alive, privacy_.load());
        co_await std::move(settings);
        auto asking = guarded(alive, account_.getMe());
        const UserProfile me = co_await std::move(asking);
        // The service's values hold for this account on any device; the
        // ones stored here may be another account's, or none.
        if (me.appearOffline || me.avatarVisibility) {
            auto adopting = guarded(alive, privacy_.adopt(me.appearOffline, me.avatarVisibility));
            co_await std::move(adopting);
        }
        auto storing = guarded(alive, faces_.storeUser(me.userId, me.avatar));
        co_await std::move(storing);
        auto counting = guarded(alive, friends_.friendCount());
        const int64_t count = co_await std::move(counting);
        if (!alive || load != loads_) co_return;
        change([&](ProfileState& s) {
            s.userId = me.userId;
            s.avatarStamp = me.avatar;
            s.handle = me.username.value_or(QString());
            s.savedName = me.displayName.value_or(QString());
            s.savedBio = me.bio.value_or(QString());
            s.appearOffline = privacy_.appearOffline();
            s.visibility = privacy_.visibility();
            s.friendCount = count;
            s.loading = false;
            ++s.fieldsRevision;
        });
    } catch (...) {
        const Worded line = loadFailure(std::current_exception());
        if (!alive || load != loads_) co_return;
        change([&](ProfileState& s) {
            s.failureLine = line;
            s.loading = false;
        });
    }
}

void ProfileCubit::save(const QString& typedName, const QString& typedBio) {
    if (isClosed() || state().saving || state().loading || state().failureLine) return;
    const CleanedText name = cleanDisplayName(typedName);
    const CleanedText bio = cleanBio(typedBio);
    if (name.refused || bio.refused) return;
    change([](ProfileState& s) { s.saving = true; });
    spawn(runSave(name.text, bio.text), "profile save");
}

QCoro::Task<> ProfileCubit::runSave(QString name, QString bio) {
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<QString> nameChange;
    std::optional<QString> bioChange;
    if (name != state().savedName) nameChange = name;
    if (bio != state().savedBio) bioChange = bio;
    ProfileFaces& faces = faces_;
    UserProfile answer;
    try {
        auto saving = account_.updateProfile(nameChange, bioChange);
        answer = co_await std::move(saving);
    } catch (...) {
        const Worded line = apiFailure(std::current_exception());
        if (!alive) co_return;
        change([](ProfileState& s) { s.saving = false; });
        toast(line, true);
        co_return;
    }
    // The service has the texts: the names kept here only follow them, and
    // a failure to write them does not undo the save.
    try {
        auto naming = faces.setOwnNames(answer.userId, answer.displayName, answer.username);
        co_await std::move(naming);
    } catch (...) {
        log::warning("Account", QStringLiteral("the own names were not stored here after a save: %1")
                                    .arg(log::errorText(std::current_exception())));
    }
    if (!alive) co_return;
    change([&](ProfileState& s) {
        s.savedName = answer.displayName.value_or(QString());
        s.savedBio = answer.bio.value_or(QString());
        ++s.fieldsRevision;
        s.saving = false;
    });
    toast(wordedOf(texts::kSaved), false);
    saved_.add(true);
}

void ProfileCubit::setVisibility(AvatarVisibility visibility) {
    if (isClosed() || state().loading || visibility == state().visibility) return;
    change([visibility](ProfileState& s) { s.visibility = visibility; });
    ++visibilityPending_;
    spawn(runVisibility(visibility), "profile visibility");
}

QCoro::Task<> ProfileCubit::runVisibility(AvatarVisibility visibility) {
    PrivacySettings& privacy = privacy_;
    std::function<QCoro::Task<>()> change = [&privacy, visibility]() { return privacy.setVisibility(visibility); };
    std::function<void(ProfileState&)> restore = [&privacy](ProfileState& s) { s.visibility = privacy.visibility(); };
    auto running = runSetting(visibilityChanges_, visibilityPending_, std::move(change), std::move(restore));
    co_await std::move(running);
}

QCoro::Task<> ProfileCubit::runSetting(SerialChain& chain, int& pending, std::function<QCoro::Task<>()> change,
                                       std::function<void(ProfileState&)> restore) {
    const LifetimeGuard alive = lifetime_.guard();
    std::function<QCoro::Task<>()> op = [alive, change = std::move(change)]() -> QCoro::Task<> {
        if (!alive) co_return;
        auto changing = change();
        co_await std::move(changing);
    };
    bool refused = false;
    try {
        auto queued = chain.enqueue(std::move(op));
        co_await std::move(queued);
    } catch (...) {
        refused = true;
    }
    if (!alive) co_return;
    --pending;
    if (!refused) co_return;
    // A later change still on its way decides what is shown; otherwise the
    // value the service keeps.
    if (pending == 0) this->change(restore);
    toast(wordedOf(texts::kCouldNotUpdate), true);
}

void ProfileCubit::setAppearOffline(bool enabled) {
    if (isClosed() || state().loading || enabled == state().appearOffline) return;
    change([enabled](ProfileState& s) { s.appearOffline = enabled; });
    ++appearOfflinePending_;
    spawn(runAppearOffline(enabled), "profile appear offline");
}

QCoro::Task<> ProfileCubit::runAppearOffline(bool enabled) {
    PrivacySettings& privacy = privacy_;
    std::function<QCoro::Task<>()> change = [&privacy, enabled]() { return privacy.setAppearOffline(enabled); };
    std::function<void(ProfileState&)> restore = [&privacy](ProfileState& s) {
        s.appearOffline = privacy.appearOffline();
    };
    auto running = runSetting(appearOfflineChanges_, appearOfflinePending_, std::move(change), std::move(restore));
    co_await std::move(running);
}

void ProfileCubit::pickPhoto(CropperDoor& cropper) {
    if (isClosed() || state().loading || state().pictureBusy || picking_ || !canPickPhoto()) return;
    picking_ = true;
    spawn(runPick(cropper), "profile photo");
}

QCoro::Task<> ProfileCubit::runPick(CropperDoor& cropper) {
    const LifetimeGuard alive = lifetime_.guard();
    PictureFlow flow(picker_, cropper, PictureSurface::photo);
    OwnAccount& account = account_;
    std::function<QCoro::Task<>(QByteArray)> upload = [this, alive, &account](QByteArray jpeg) -> QCoro::Task<> {
        if (alive) change([](ProfileState& s) { s.pictureBusy = true; });
        auto uploading = account.uploadAvatar(std::move(jpeg));
        co_await std::move(uploading);
    };
    auto flowing = flow.pickAndUpload(std::move(upload));
    const PictureOutcome outcome = co_await std::move(flowing);
    if (!alive) co_return;
    picking_ = false;
    change([](ProfileState& s) { s.pictureBusy = false; });
    if (outcome.failure) toast(*outcome.failure, true);
    if (!outcome.ok) co_return;
    std::optional<QString> stamp;
    try {
        auto rereading = rereadOwnPictureStamp();
        stamp = co_await std::move(rereading);
    } catch (const std::exception&) {
        log::info("Account",
                  QStringLiteral("own picture stamp not re-read: %1").arg(log::errorText(std::current_exception())));
        co_return;
    }
    if (!alive) co_return;
    change([&](ProfileState& s) { s.avatarStamp = stamp; });
    toast(wordedOf(texts::kPhotoUpdated), false);
}

QCoro::Task<std::optional<QString>> ProfileCubit::rereadOwnPictureStamp() {
    auto asking = account_.getMe();
    const UserProfile me = co_await std::move(asking);
    auto storing = faces_.storeUser(me.userId, me.avatar);
    co_await std::move(storing);
    co_return me.avatar;
}

void ProfileCubit::removePhoto() {
    if (isClosed() || state().loading || state().pictureBusy || picking_) return;
    change([](ProfileState& s) { s.pictureBusy = true; });
    spawn(runRemove(), "profile photo removal");
}

QCoro::Task<> ProfileCubit::runRemove() {
    const LifetimeGuard alive = lifetime_.guard();
    OwnAccount& account = account_;
    ProfileFaces& faces = faces_;
    const QString userId = state().userId;
    // Nothing here picks: the flow only words the refusal.
    struct NoCropper final : CropperDoor {
        QCoro::Task<std::optional<QByteArray>> crop(Bytes) override { co_return std::nullopt; }
    } noCropper;
    PictureFlow flow(picker_, noCropper, PictureSurface::photo);
    std::function<QCoro::Task<>()> action = [&account]() { return account.deleteAvatar(); };
    auto running = flow.run(std::move(action));
    const PictureOutcome outcome = co_await std::move(running);
    if (!alive) co_return;
    change([](ProfileState& s) { s.pictureBusy = false; });
    if (!outcome.ok) {
        if (outcome.failure) toast(*outcome.failure, true);
        co_return;
    }
    try {
        auto storing = faces.storeUser(userId, std::nullopt);
        co_await std::move(storing);
        auto evicting = faces.evictPicture(userId);
        co_await std::move(evicting);
    } catch (const std::exception&) {
        log::info("Account",
                  QStringLiteral("removed picture not forgotten: %1").arg(log::errorText(std::current_exception())));
    }
    if (!alive) co_return;
    change([](ProfileState& s) { s.avatarStamp.reset(); });
    toast(wordedOf(texts::kPhotoRemoved), false);
}

}  // namespace kavru::account
