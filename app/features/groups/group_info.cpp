/*
 * Holds one group's info and runs its verbs as coroutines against the services. Public methods
 * check their preconditions and spawn a private run method, which awaits the service and then
 * changes the state or adds a toast. Each run method takes a lifetime guard first and tests it
 * after waiting, because the cubit may be gone by then. Member changes are followed by a fresh
 * load, while a rename updates the state directly. The busy flag keeps a second leave or removal
 * from starting while one runs.
 */
#include "features/groups/group_info.h"

#include "base/async/spawn.h"
#include "core/network/refusal_texts.h"
#include "features/groups/groups_texts.h"

#include <algorithm>

namespace kavru::groups {

GroupMember GroupMember::of(const ConversationMember& member) {
    return GroupMember{member.userId, member.role, member.username, member.displayName, member.deleted, member.isBot};
}

bool GroupInfoState::isAdmin() const {
    // Until a load has succeeded nobody counts as admin, so removeMember refuses as well.
    if (!ownId || !members) return false;
    return std::any_of(members->begin(), members->end(),
                       [&](const GroupMember& m) { return m.userId == *ownId && m.role == QLatin1String("admin"); });
}

QString groupToastLine(const GroupToast& toast, QStringView language) {
    switch (toast.kind) {
    case GroupToast::Kind::pictureUpdated:
        return kPictureUpdated.pick(language);
    case GroupToast::Kind::pictureRemoved:
        return kPictureRemoved.pick(language);
    case GroupToast::Kind::copiedInvite:
        return kCopiedInvite.pick(language).arg(toast.link);
    case GroupToast::Kind::failure:
        break;
    }
    // Failures leave the switch to get here: the line for the error wins, and the toast's own
    // fallback is used only when there is none.
    return requestFailureLine(languageOf(language), toast.error).value_or(toast.fallback.pick(language));
}

QString roleLine(const QString& role, QStringView language) {
    if (role == QLatin1String("admin")) return kAdminRole.pick(language);
    if (role == QLatin1String("member")) return kMemberRole.pick(language);
    // A role without a text of its own is shown as it came.
    return role;
}

QString loadFailureLine(const std::exception_ptr& error, QStringView language) {
    const QString line = requestFailureLine(languageOf(language), error).value_or(QString());
    // An empty line counts as no line here, so the failed state is never left without text.
    return line.isEmpty() ? TextPair{"Try again in a moment.", "Biraz sonra tekrar dene."}.pick(language) : line;
}

GroupInfoCubit::GroupInfoCubit(QString conversationId, GroupInfoServices& services, TextClipboard& clipboard,
                               GroupPictures& pictures, ConversationListRefresh& listRefresh)
    : Cubit(GroupInfoState{}),
      conversationId_(std::move(conversationId)),
      services_(services),
      clipboard_(clipboard),
      pictures_(pictures),
      listRefresh_(listRefresh) {
    load();
}

// Empty until a load has succeeded; addMembers then drops only duplicates among the picked ids.
QStringList GroupInfoCubit::memberIds() const {
    QStringList ids;
    if (state().members) {
        for (const GroupMember& m : *state().members) ids.append(m.userId);
    }
    return ids;
}

void GroupInfoCubit::setBusy(bool busy) {
    GroupInfoState next = state();
    next.busy = busy;
    emitState(std::move(next));
}

void GroupInfoCubit::toastFailure(std::exception_ptr error, TextPair fallback) {
    if (isClosed()) return;
    toasts_.add(GroupToast{GroupToast::Kind::failure, fallback, std::move(error), {}});
}

void GroupInfoCubit::load() {
    if (isClosed()) return;
    // Working on a copy keeps the members and name of the last successful load in the state during
    // a reload, and also if that reload fails.
    GroupInfoState next = state();
    next.loading = true;
    next.error.reset();
    emitState(std::move(next));
    spawn(runLoad(), "group info load");
}

QCoro::Task<> GroupInfoCubit::runLoad() {
    // Taken before the first wait. Once it reads false, members such as conversationId_ and
    // services_ must not be touched, hence the test after each co_await.
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto own = services_.ownUserId();
        std::optional<QString> ownId = co_await std::move(own);
        if (!alive) co_return;
        auto stored = services_.storedGroupName(conversationId_);
        std::optional<QString> name = co_await std::move(stored);
        if (!alive) co_return;
        auto fetch = services_.getMembers(conversationId_);
        std::vector<ConversationMember> members = co_await std::move(fetch);
        if (!alive) co_return;
        // The members are recorded before they are published, and a failure to record them fails
        // the whole load.
        auto record = services_.recordMembers(members);
        co_await std::move(record);
        if (!alive || isClosed()) co_return;
        GroupInfoState next = state();
        next.ownId = std::move(ownId);
        std::vector<GroupMember> rows;
        rows.reserve(members.size());
        for (const ConversationMember& m : members) rows.push_back(GroupMember::of(m));
        next.members = std::move(rows);
        const QString trimmed = name.value_or(QString()).trimmed();
        // A stored name of only spaces becomes no name; "  Trip " becomes "Trip".
        next.name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        next.loading = false;
        next.error.reset();
        emitState(std::move(next));
    } catch (...) {
        if (!alive || isClosed()) co_return;
        GroupInfoState next = state();
        next.loading = false;
        next.error = std::current_exception();
        emitState(std::move(next));
    }
}

void GroupInfoCubit::rename(const QString& name) {
    const QString trimmed = name.trimmed();
    // A blank name is dropped silently, with no request and no toast.
    if (trimmed.isEmpty() || isClosed()) return;
    spawn(runRename(trimmed), "group rename");
}

QCoro::Task<> GroupInfoCubit::runRename(QString name) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto rename = services_.renameGroup(conversationId_, name);
        co_await std::move(rename);
        if (!alive) co_return;
        // The state is read again after the wait, so changes made meanwhile, such as a finished
        // load, are kept.
        GroupInfoState next = state();
        next.name = name;
        emitState(std::move(next));
    } catch (...) {
        if (alive) toastFailure(std::current_exception(), kRenameFailed);
    }
}

void GroupInfoCubit::copyInvite() {
    if (isClosed()) return;
    spawn(runInvite(), "group invite");
}

QCoro::Task<> GroupInfoCubit::runInvite() {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto invite = services_.createInvite(conversationId_);
        const QString link = co_await std::move(invite);
        if (!alive || isClosed()) co_return;
        // The link is on the clipboard before the toast says so. The toast's fallback is only a
        // filler, since groupToastLine reads it for failures alone.
        clipboard_.setText(link);
        toasts_.add(GroupToast{GroupToast::Kind::copiedInvite, kGroupWord, nullptr, link});
    } catch (...) {
        if (alive) toastFailure(std::current_exception(), kInviteFailed);
    }
}

void GroupInfoCubit::addMembers(const QStringList& pickedIds) {
    if (isClosed()) return;
    const QStringList current = memberIds();
    QStringList fresh;
    for (const QString& id : pickedIds) {
        // With members a and b, picking b, c, c sends only c.
        if (!current.contains(id) && !fresh.contains(id)) fresh.append(id);
    }
    if (fresh.isEmpty()) return;
    spawn(runAdd(std::move(fresh)), "group add members");
}

QCoro::Task<> GroupInfoCubit::runAdd(QStringList ids) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto add = services_.addMembers(conversationId_, std::move(ids));
        co_await std::move(add);
    } catch (...) {
        if (alive) toastFailure(std::current_exception(), kAddFailed);
    }
    // Reloads after a failure too, so the list shows what the service now holds.
    if (alive) load();
}

void GroupInfoCubit::removeMember(const QString& userId) {
    // One's own id is refused here; going out of the group is what leave() is for.
    if (isClosed() || state().busy || !state().isAdmin() || state().ownId == userId) return;
    setBusy(true);
    spawn(runRemove(userId), "group remove member");
}

QCoro::Task<> GroupInfoCubit::runRemove(QString userId) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto remove = services_.removeMember(conversationId_, std::move(userId));
        co_await std::move(remove);
        // The load is started but not awaited, so busy can clear while the new list is still on
        // its way.
        if (alive) load();
    } catch (...) {
        if (alive) toastFailure(std::current_exception(), kRemoveFailed);
    }
    if (alive) setBusy(false);
}

void GroupInfoCubit::leave() {
    // The own id comes from a load, so leaving does nothing until one has succeeded.
    if (isClosed() || state().busy || !state().ownId) return;
    setBusy(true);
    spawn(runLeave(*state().ownId), "group leave");
}

QCoro::Task<> GroupInfoCubit::runLeave(QString ownId) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto leave = services_.leave(conversationId_, std::move(ownId));
        co_await std::move(leave);
        // Listeners hear of the departure only after the service accepted it; a failure gives a
        // toast instead.
        if (alive && !isClosed()) left_.add(true);
    } catch (...) {
        if (alive) toastFailure(std::current_exception(), kLeaveFailed);
    }
    if (alive) setBusy(false);
}

void GroupInfoCubit::setPicture() {
    // Refused during a leave or removal, but the picture verbs do not set busy themselves.
    if (isClosed() || state().busy) return;
    spawn(runSetPicture(), "group picture");
}

QCoro::Task<> GroupInfoCubit::runSetPicture() {
    const LifetimeGuard alive = lifetime_.guard();
    // Stays false when the flow throws, so a thrown error and a false result both end without a
    // success toast.
    bool done = false;
    try {
        auto flow = pictures_.pickAndUpload(conversationId_);
        done = co_await std::move(flow);
    } catch (...) {
        // The picture flow shows its own refusals.
    }
    if (alive && done && !isClosed())
        toasts_.add(GroupToast{GroupToast::Kind::pictureUpdated, kGroupWord, nullptr, {}});
}

void GroupInfoCubit::removePicture() {
    if (isClosed() || state().busy) return;
    spawn(runRemovePicture(), "group picture removal");
}

QCoro::Task<> GroupInfoCubit::runRemovePicture() {
    const LifetimeGuard alive = lifetime_.guard();
    bool done = false;
    try {
        auto flow = pictures_.removePicture(conversationId_);
        done = co_await std::move(flow);
    } catch (...) {
        // The picture flow shows its own refusals.
    }
    if (!alive || !done || isClosed()) co_return;
    // Reached only when the flow reported success, so a failed removal neither refreshes the list
    // nor shows a toast from here.
    listRefresh_.refreshConversationList();
    toasts_.add(GroupToast{GroupToast::Kind::pictureRemoved, kGroupWord, nullptr, {}});
}

}  // namespace kavru::groups
