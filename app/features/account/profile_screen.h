#pragma once

// The own profile editor as QML sees it: `ProfileBody` in the settings
// workspace and `ProfilePage` ("/settings/profile") on a compact window.
// The page closes after a save and asks before discarding unsaved edits.
// It is also the cropper's door: a picked image opens the cropper view.

#include "features/account/account_facade.h"
#include "features/account/picture_cropper.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "features/account/profile_cubit.h"
#endif

#include <memory>

namespace kavru::account {

class ProfileFacade final : public AccountFacade, public CropperDoor {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool pictureBusy READ pictureBusy NOTIFY stateChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY stateChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY stateChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY stateChanged)
    Q_PROPERTY(bool canPickPhoto READ canPickPhoto CONSTANT)
    Q_PROPERTY(QString photoButtonText READ photoButtonText NOTIFY stateChanged)
    Q_PROPERTY(QString handleLine READ handleLine NOTIFY stateChanged)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY stateChanged)
    Q_PROPERTY(QString bioText READ bioText WRITE setBioText NOTIFY stateChanged)
    Q_PROPERTY(QString nameCounter READ nameCounter NOTIFY stateChanged)
    Q_PROPERTY(QString bioCounter READ bioCounter NOTIFY stateChanged)
    Q_PROPERTY(bool nameOver READ nameOver NOTIFY stateChanged)
    Q_PROPERTY(bool bioOver READ bioOver NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY stateChanged)
    Q_PROPERTY(bool everyone READ everyone NOTIFY stateChanged)
    Q_PROPERTY(QString visibilityLine READ visibilityLine NOTIFY stateChanged)
    Q_PROPERTY(bool appearOffline READ appearOffline NOTIFY stateChanged)
    Q_PROPERTY(bool isPage READ isPage CONSTANT)

public:
    // `isPage`: the compact page, which closes after a save and asks before
    // discarding; otherwise the body in the settings workspace.
    ProfileFacade(std::unique_ptr<ProfileCubit> cubit, ThemeController& theme, AccountNavigator& navigator, bool isPage,
                  QObject* parent = nullptr);
    ~ProfileFacade() override;

    bool loading() const { return cubit_->state().loading; }
    bool failed() const { return cubit_->state().failureLine.has_value(); }
    QString failureLine() const;
    bool saving() const { return cubit_->state().saving; }
    bool pictureBusy() const { return cubit_->state().pictureBusy; }
    QString userId() const { return cubit_->state().userId; }
    QString avatarName() const;
    bool hasPhoto() const { return cubit_->state().avatarStamp.has_value(); }
    bool canPickPhoto() const { return cubit_->canPickPhoto(); }
    QString photoButtonText() const;
    QString handleLine() const;
    QString nameText() const { return name_; }
    QString bioText() const { return bio_; }
    void setNameText(const QString& text);
    void setBioText(const QString& text);
    QString nameCounter() const;
    QString bioCounter() const;
    bool nameOver() const;
    bool bioOver() const;
    bool canSave() const;
    bool dirty() const { return profileDirty(cubit_->state(), name_, bio_); }
    bool everyone() const { return cubit_->state().visibility == AvatarVisibility::publicly; }
    QString visibilityLine() const;
    bool appearOffline() const { return cubit_->state().appearOffline; }
    bool isPage() const { return isPage_; }

    Q_INVOKABLE void load() { cubit_->load(); }
    Q_INVOKABLE void save() { cubit_->save(name_, bio_); }
    Q_INVOKABLE void chooseVisibility(bool everyone);
    Q_INVOKABLE void setAppearOffline(bool enabled) { cubit_->setAppearOffline(enabled); }
    Q_INVOKABLE void pickPhoto() { cubit_->pickPhoto(*this); }
    Q_INVOKABLE void removePhoto() { cubit_->removePhoto(); }
    // Puts the saved texts back into the fields.
    Q_INVOKABLE void revert();
    // The page's back action: asks first while there are unsaved edits.
    Q_INVOKABLE void leave();
    // The answer "Discard": the saved texts back, and the page goes.
    Q_INVOKABLE void discard();

    QCoro::Task<std::optional<QByteArray>> crop(Bytes picked) override;
    ProfileCubit& cubit() { return *cubit_; }
    PictureCropperFacade* cropper() { return cropper_.get(); }

signals:
    // The saved texts were put into the fields.
    void fieldsReset();
    void dirtyChanged(bool dirty);
    // A picked image waits in `cropper` until it is used or closed.
    void cropperOpened(QObject* cropper);
    void cropperClosed();
    void confirmDiscard();

private:
    void onState(const ProfileState& state);
    void reportDirty();

    std::unique_ptr<ProfileCubit> cubit_;
    bool isPage_;
    QString name_;
    QString bio_;
    int64_t fieldsRevision_ = 0;
    bool reportedDirty_ = false;
    std::unique_ptr<PictureCropperFacade> cropper_;
    Subscription toasts_;
    Subscription saved_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
