#pragma once

// The group creation form and group info as QML sees them.

#include "base/state/state_facade.h"
#include "features/groups/friends_picker_facade.h"
#include "features/groups/map_rows_model.h"
#ifndef Q_MOC_RUN
#include "features/groups/create_group.h"
#include "features/groups/group_info.h"
#endif

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::groups {

class CreateGroupForm;
class GroupInfoCubit;
class GroupsNavigator;

// `CreateGroupBody`: the picker, the name and the form's step, error and busy flag.
class CreateGroupFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool inDialog READ inDialog CONSTANT)
    Q_PROPERTY(int step READ step NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QObject* picker READ picker CONSTANT)

public:
    // The page form opens the new conversation through `navigator` itself;
    // the dialog form leaves it to its view, which closes with the id.
    CreateGroupFacade(std::unique_ptr<CreateGroupForm> form, std::unique_ptr<FriendsPickerFacade> picker,
                      ThemeController& theme, GroupsNavigator& navigator, QObject* parent = nullptr);
    ~CreateGroupFacade() override;

    bool inDialog() const;
    int step() const;
    bool busy() const;
    QString errorLine() const;
    QString name() const;
    QObject* picker() { return picker_.get(); }
    CreateGroupForm& form() { return *form_; }

    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void create();
    Q_INVOKABLE void submitFromKeyboard();
    // The page's back action: step 1 goes back to the members, step 0
    // leaves the page.
    Q_INVOKABLE void pageBack();

signals:
    void created(const QString& conversationId);

private:
    GroupsNavigator& navigator_;
    std::unique_ptr<CreateGroupForm> form_;
    std::unique_ptr<FriendsPickerFacade> picker_;
    ThemeController& theme_;
    Subscription createdSub_;
};

// Roles of `members`: key, userId, username, displayName, roleLine, self,
// removable.
class GroupInfoFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY stateChanged)
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString renameInitial READ renameInitial NOTIFY stateChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY stateChanged)
    Q_PROPERTY(QStringList memberIds READ memberIds NOTIFY stateChanged)
    Q_PROPERTY(QObject* members READ members CONSTANT)

public:
    // `close` runs once the user has left the group, and on the page's back
    // button (the page pops, the pane closes). `pickers` makes the picker of
    // people to add; `navigator` opens a member's card.
    GroupInfoFacade(std::unique_ptr<GroupInfoCubit> cubit, ThemeController& theme, std::function<void()> close,
                    FriendPickers pickers, GroupsNavigator& navigator, QObject* parent = nullptr);
    ~GroupInfoFacade() override;

    QString conversationId() const;
    bool loading() const;
    bool failed() const;
    QString failureLine() const;
    bool busy() const;
    bool isAdmin() const;
    bool canLeave() const;
    QString title() const;
    QString renameInitial() const { return title(); }
    QString countLine() const;
    QStringList memberIds() const;
    QObject* members() { return &members_; }
    GroupInfoCubit& cubit() { return *cubit_; }

    Q_INVOKABLE void load();
    // The page's back button: leaves the page.
    Q_INVOKABLE void back();
    Q_INVOKABLE void rename(const QString& name);
    Q_INVOKABLE void copyInvite();
    // The list the friend picker returned ([{userId, username}]).
    Q_INVOKABLE void addPicked(const QVariantList& picked);
    Q_INVOKABLE void removeMember(const QString& userId);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void setPicture();
    Q_INVOKABLE void removePicture();
    // "Remove " + name + "?" in the view language.
    Q_INVOKABLE QString removeQuestion(const QString& shownName) const;
    // The signed-in user's row title: name + " (you)".
    Q_INVOKABLE QString selfTitle(const QString& shownName) const;
    // A friend picker (owned by the caller's view) with the members already in.
    Q_INVOKABLE QObject* friendsPicker(const QStringList& alreadyMemberIds);
    // A member row's click: the person's card.
    Q_INVOKABLE void openUserCard(const QString& userId);

signals:
    void toast(const QString& text, bool failure);

private:
    void refreshRows();

    std::unique_ptr<GroupInfoCubit> cubit_;
    ThemeController& theme_;
    std::function<void()> close_;
    FriendPickers pickers_;
    GroupsNavigator& navigator_;
    MapRowsModel members_;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru::groups
