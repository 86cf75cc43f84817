/*
 * Holds the name and bio as typed beside the cubit's state and words both for QML. Commands go
 * down to the cubit; its states come back through onState, which refills the fields only when
 * fieldsRevision moved and then reports a changed dirty flag. The cubit is also given this object
 * as its cropper door, and crop stays suspended while the cropper view is open. The destructor
 * must therefore silence callbacks before it closes the cubit.
 */
#include "features/account/profile_screen.h"

#include "core/text/clean_text.h"
#include "core/text/user_labels.h"
#include "features/account/profile_texts.h"

#include <QQmlEngine>

namespace kavru::account {

ProfileFacade::ProfileFacade(std::unique_ptr<ProfileCubit> cubit, ThemeController& theme, AccountNavigator& navigator,
                             bool isPage, QObject* parent)
    : AccountFacade(theme, navigator, parent), cubit_(std::move(cubit)), isPage_(isPage) {
    follow<ProfileState>(*cubit_, [this](const ProfileState& state) { onState(state); });
    toasts_ =
        cubit_->toasts().listen([this](const ProfileToast& t) { Q_EMIT toast(t.text.pick(language()), t.failure); });
    saved_ = cubit_->saved().listen([this](bool) {
        if (isPage_) this->navigator().pop();
    });
    onState(cubit_->state());
}

ProfileFacade::~ProfileFacade() {
    // The lifetime ends before the cropper goes, so a crop resumed from here on sees that and
    // touches no member. The cubit closes last, when no subscription can call into this object any
    // more.
    stopFollowing();
    toasts_.cancel();
    saved_.cancel();
    lifetime_.end();
    cropper_.reset();
    cubit_->close();
}

void ProfileFacade::onState(const ProfileState& state) {
    // Without this test a switched privacy setting would overwrite half-typed text. Typing at
    // revision 3 survives such a state; a save that brings 4 replaces the fields with the saved
    // texts.
    if (state.fieldsRevision != fieldsRevision_) {
        fieldsRevision_ = state.fieldsRevision;
        name_ = state.savedName;
        bio_ = state.savedBio;
        Q_EMIT fieldsReset();
    }
    reportDirty();
}

void ProfileFacade::reportDirty() {
    const bool now = dirty();
    if (now == reportedDirty_) return;
    reportedDirty_ = now;
    Q_EMIT dirtyChanged(now);
}

QString ProfileFacade::failureLine() const {
    const auto& line = cubit_->state().failureLine;
    return line ? line->pick(language()) : QString();
}

QString ProfileFacade::avatarName() const {
    const ProfileState& s = cubit_->state();
    return resolveUserName(cleanDisplayName(name_).text, s.userId, s.handle);
}

QString ProfileFacade::photoButtonText() const {
    return pick(hasPhoto() ? texts::kReplacePhoto : texts::kSetPhoto);
}

QString ProfileFacade::handleLine() const {
    return pick(texts::kHandleLine).arg(cubit_->state().handle);
}

void ProfileFacade::setNameText(const QString& text) {
    if (text == name_) return;
    name_ = text;
    Q_EMIT stateChanged();
    reportDirty();
}

void ProfileFacade::setBioText(const QString& text) {
    if (text == bio_) return;
    bio_ = text;
    Q_EMIT stateChanged();
    reportDirty();
}

QString ProfileFacade::nameCounter() const {
    // Counts code points of the cleaned text, so an emoji outside the basic plane adds 1 and not
    // its two UTF-16 units.
    return QStringLiteral("%1/%2").arg(codePointCount(cleanDisplayName(name_).text)).arg(kDisplayNameLimit);
}

QString ProfileFacade::bioCounter() const {
    return QStringLiteral("%1/%2").arg(codePointCount(cleanBio(bio_).text)).arg(kBioLimit);
}

bool ProfileFacade::nameOver() const {
    return codePointCount(cleanDisplayName(name_).text) > kDisplayNameLimit;
}

bool ProfileFacade::bioOver() const {
    return codePointCount(cleanBio(bio_).text) > kBioLimit;
}

bool ProfileFacade::canSave() const {
    return !saving() && !loading() && !failed() && !cleanDisplayName(name_).refused && !cleanBio(bio_).refused;
}

QString ProfileFacade::visibilityLine() const {
    const ProfileState& s = cubit_->state();
    if (s.visibility == AvatarVisibility::publicly) return pick(texts::kVisiblePublic);
    // Zero is caught before the counted text, which has forms only for one and for more: 0 gives
    // the nobody line, 1 the singular, 5 "your 5 friends".
    if (s.friendCount <= 0) return pick(texts::kVisibleNobody);
    return texts::kVisibleFriends.pick(language(), s.friendCount);
}

void ProfileFacade::chooseVisibility(bool everyone) {
    cubit_->setVisibility(everyone ? AvatarVisibility::publicly : AvatarVisibility::friends);
}

void ProfileFacade::revert() {
    name_ = cubit_->state().savedName;
    bio_ = cubit_->state().savedBio;
    Q_EMIT fieldsReset();
    Q_EMIT stateChanged();
    reportDirty();
}

void ProfileFacade::leave() {
    if (isPage_ && dirty()) {
        Q_EMIT confirmDiscard();
        return;
    }
    navigator().pop();
}

void ProfileFacade::discard() {
    revert();
    navigator().pop();
}

QCoro::Task<std::optional<QByteArray>> ProfileFacade::crop(Bytes picked) {
    const LifetimeGuard alive = lifetime_.guard();
    // One cropper at a time: a second pick gets none and leaves the open one alone.
    if (cropper_) co_return std::nullopt;
    cropper_ = std::make_unique<PictureCropperFacade>(std::move(picked), theme());
    QQmlEngine::setObjectOwnership(cropper_.get(), QQmlEngine::CppOwnership);
    QObject::connect(cropper_.get(), &PictureCropperFacade::toast, this, &ProfileFacade::toast);
    Q_EMIT cropperOpened(cropper_.get());
    auto waiting = cropper_->result();
    std::optional<QByteArray> jpeg = co_await std::move(waiting);
    // The facade may have been destroyed during the wait, so this check precedes any use of a
    // member.
    if (!alive) co_return std::nullopt;
    // The view lets go of the cropper on this signal; it goes on a later turn.
    Q_EMIT cropperClosed();
    if (PictureCropperFacade* done = cropper_.release()) done->deleteLater();
    co_return jpeg;
}

}  // namespace kavru::account
