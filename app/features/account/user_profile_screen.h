#pragma once

// Another user's profile as QML sees it ("/users/:id"): a 560-wide dialog
// on a wide window, a page on a compact one. A mutual friend opened from it
// replaces the shown user in place; an action that leads elsewhere first
// closes the profile, then goes.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/user_profile_cubit.h"
#endif

#include <QColor>
#include <QVariantList>
#include <QStringList>

#include <memory>

namespace kavru::account {

// Opens a user's profile from anywhere: the route with its arguments.
void showUserProfile(AccountNavigator& navigator, const UserProfileArgs& args);

class UserProfileFacade final : public AccountFacade {
    Q_OBJECT
    Q_PROPERTY(QString userId READ userId NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool rateLimited READ rateLimited NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool deleted READ deleted NOTIFY stateChanged)
    Q_PROPERTY(bool isBot READ isBot NOTIFY stateChanged)
    Q_PROPERTY(bool isSelf READ isSelf NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)
    Q_PROPERTY(QString handle READ handle NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString handleLine READ handleLine NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label NOTIFY stateChanged)
    Q_PROPERTY(QStringList roles READ roles NOTIFY stateChanged)
    Q_PROPERTY(QString bio READ bio NOTIFY stateChanged)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY stateChanged)
    Q_PROPERTY(QString memberSinceLine READ memberSinceLine NOTIFY stateChanged)
    Q_PROPERTY(QString memberSinceDate READ memberSinceDate NOTIFY stateChanged)
    Q_PROPERTY(QString joinedDate READ joinedDate NOTIFY stateChanged)
    Q_PROPERTY(bool hasServerContext READ hasServerContext NOTIFY stateChanged)
    Q_PROPERTY(QString serverId READ serverId NOTIFY stateChanged)
    Q_PROPERTY(QString serverName READ serverName NOTIFY stateChanged)
    Q_PROPERTY(QVariantList commands READ commands NOTIFY stateChanged)
    Q_PROPERTY(bool showsMutuals READ showsMutuals NOTIFY stateChanged)
    Q_PROPERTY(QString serversTab READ serversTab NOTIFY stateChanged)
    Q_PROPERTY(QString friendsTab READ friendsTab NOTIFY stateChanged)
    Q_PROPERTY(QVariantList mutualServers READ mutualServers NOTIFY stateChanged)
    Q_PROPERTY(QVariantList mutualFriends READ mutualFriends NOTIFY stateChanged)
    Q_PROPERTY(QString moreServersLine READ moreServersLine NOTIFY stateChanged)
    Q_PROPERTY(QString moreFriendsLine READ moreFriendsLine NOTIFY stateChanged)
    Q_PROPERTY(bool showsEdit READ showsEdit NOTIFY stateChanged)
    Q_PROPERTY(bool showsVerbs READ showsVerbs NOTIFY stateChanged)
    Q_PROPERTY(bool reportOffered READ reportOffered CONSTANT)
    Q_PROPERTY(QColor tint READ tint NOTIFY stateChanged)

public:
    // `settings`: where "Edit profile" sends the user; `reports`: how a
    // report about the user is opened, none where no report service exists.
    UserProfileFacade(std::unique_ptr<UserProfileCubit> cubit, ProfileFaces& faces, ThemeController& theme,
                      AccountNavigator& navigator, SettingsCategoryDoor& settings, UserReports* reports = nullptr,
                      QObject* parent = nullptr);
    ~UserProfileFacade() override;

    QString userId() const { return cubit_->state().args.id; }
    bool loaded() const { return cubit_->state().profile.has_value(); }
    bool failed() const { return cubit_->state().failure.has_value(); }
    bool rateLimited() const { return failed() && cubit_->state().failure->rateLimited; }
    QString failureText() const;
    bool deleted() const { return cubit_->isDeletedUser(); }
    bool isBot() const { return cubit_->isBot(); }
    bool isSelf() const { return cubit_->state().isSelf; }
    QString displayName() const;
    QString handle() const { return cubit_->handle().value_or(QString()); }
    QString name() const;
    QString handleLine() const;
    QString label() const { return cubit_->label(); }
    QStringList roles() const;
    QString bio() const;
    bool hasCard() const;
    QString memberSinceLine() const;
    QString memberSinceDate() const;
    QString joinedDate() const;
    bool hasServerContext() const { return cubit_->state().args.serverContext.has_value(); }
    QString serverId() const;
    QString serverName() const;
    QVariantList commands() const;
    bool showsMutuals() const;
    QString serversTab() const;
    QString friendsTab() const;
    QVariantList mutualServers() const;
    QVariantList mutualFriends() const;
    QString moreServersLine() const;
    QString moreFriendsLine() const;
    bool showsEdit() const { return !deleted() && isSelf(); }
    bool showsVerbs() const { return !deleted() && !isSelf() && !isBot(); }
    bool reportOffered() const { return reports_ != nullptr; }
    QColor tint() const { return tint_; }

    Q_INVOKABLE void retry() { cubit_->retry(); }
    // Closes the profile (the dialog or the page).
    Q_INVOKABLE void close() { navigator().pop(); }
    Q_INVOKABLE void message();
    // Closes the profile and opens the own profile's settings category.
    Q_INVOKABLE void editProfile(bool compactWindow);
    // A mutual friend: shown in place of this user.
    Q_INVOKABLE void viewFriend(const QString& userId);
    Q_INVOKABLE void messageFriend(const QString& userId);
    Q_INVOKABLE void openServer(const QString& serverId, const QString& name);
    // The report sheet about the shown user (never about oneself, a bot or
    // a deleted account).
    Q_INVOKABLE void report();

    UserProfileCubit& cubit() { return *cubit_; }

private:
    // Closes the profile, then goes to `location`.
    void leaveFor(const QString& location, std::any extra = {});
    void tintFromFace();
    QString dateText(const QDateTime& when) const;

    std::unique_ptr<UserProfileCubit> cubit_;
    ProfileFaces& faces_;
    SettingsCategoryDoor& settings_;
    UserReports* reports_;
    QString tintedFor_;
    QColor tint_;
};

// The strip's tint from a picture: its mean colour, softened toward the
// ground so text stays readable on it; invalid for no picture.
QColor stripTintOf(const QByteArray& picture, bool dark);

}  // namespace kavru::account
