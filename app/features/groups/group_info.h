#pragma once

// One group conversation's info: its name, members and roles from the
// service (read on every load), and the group's verbs. Admins rename, set
// or remove the picture, copy an invite link, add and remove members; every
// member can leave. Failures become toasts; the view confirms destructive
// verbs before calling them.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "features/groups/groups_ports.h"
#include "l10n/app_localizations.h"

#include <exception>
#include <optional>
#include <vector>

namespace kavru::groups {

struct GroupMember {
    QString userId;
    QString role;
    std::optional<QString> username;
    std::optional<QString> displayName;
    bool deleted = false;
    bool bot = false;
    static GroupMember of(const ConversationMember& member);
    bool operator==(const GroupMember&) const = default;
};

struct GroupInfoState {
    bool loading = true;
    // A leave or a member removal is running.
    bool busy = false;
    std::optional<QString> ownId;
    std::optional<std::vector<GroupMember>> members;
    // The stored group name, trimmed; none when missing or empty.
    std::optional<QString> name;
    // The last load's failure (shown as the failed state).
    std::optional<std::exception_ptr> error;

    bool isAdmin() const;
    bool operator==(const GroupInfoState&) const = default;
};

// A toast the view shows.
struct GroupToast {
    enum class Kind { failure, pictureUpdated, pictureRemoved, copiedInvite };
    Kind kind = Kind::failure;
    // A failure's own text when the refusal lines give none.
    TextPair fallback{"", ""};
    std::exception_ptr error;
    QString link;
    bool failure() const { return kind == Kind::failure; }
};
QString groupToastLine(const GroupToast& toast, QStringView language);

// The role line of a member: "admin", "member", or the raw role.
QString roleLine(const QString& role, QStringView language);
// The failed state's text: the refusal line of the failure, else "Try again in a moment.".
QString loadFailureLine(const std::exception_ptr& error, QStringView language);

class GroupInfoCubit final : public Cubit<GroupInfoState> {
public:
    GroupInfoCubit(QString conversationId, GroupInfoServices& services, TextClipboard& clipboard,
                   GroupPictures& pictures, ConversationListRefresh& listRefresh);

    const QString& conversationId() const { return conversationId_; }
    QStringList memberIds() const;

    void load();
    // A trimmed, non-empty name from the name form.
    void rename(const QString& name);
    void copyInvite();
    // The people the friend picker returned; those already members are dropped.
    void addMembers(const QStringList& pickedIds);
    void removeMember(const QString& userId);
    void leave();
    void setPicture();
    void removePicture();

    Stream<GroupToast>& toasts() { return toasts_; }
    // The user has left the group: the view closes.
    Stream<bool>& left() { return left_; }

private:
    void setBusy(bool busy);
    void toastFailure(std::exception_ptr error, TextPair fallback);
    QCoro::Task<> runLoad();
    QCoro::Task<> runRename(QString name);
    QCoro::Task<> runInvite();
    QCoro::Task<> runAdd(QStringList ids);
    QCoro::Task<> runRemove(QString userId);
    QCoro::Task<> runLeave(QString ownId);
    QCoro::Task<> runSetPicture();
    QCoro::Task<> runRemovePicture();

    QString conversationId_;
    GroupInfoServices& services_;
    TextClipboard& clipboard_;
    GroupPictures& pictures_;
    ConversationListRefresh& listRefresh_;
    Stream<GroupToast> toasts_;
    Stream<bool> left_;
    Lifetime lifetime_;
};

}  // namespace kavru::groups
