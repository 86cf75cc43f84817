/*
 * Offers the user's friends who are not yet in the server and sends a chosen one the invite link.
 * The load fills the list once; rows then combines it on each read with live presence, the search
 * query and the state of each send. Changes in these are announced through one changed signal, and
 * a failed send also raises a toast.
 */
#include "features/servers/invite_friends.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/network/refusal_texts.h"
#include "features/groups/friend_presence.h"
#include "features/groups/friends_picker_model.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

namespace {

QString inviteFriendDot(social::FriendPresenceState state) {
    switch (state) {
    case social::FriendPresenceState::online:
        return QStringLiteral("online");
    case social::FriendPresenceState::away:
        return QStringLiteral("away");
    case social::FriendPresenceState::offline:
        break;
    }
    return QStringLiteral("offline");
}

}  // namespace

SendToFriendsFacade::SendToFriendsFacade(InviteFriends& friends, social::FriendPresenceStore& presence,
                                         ThemeController& theme, QString serverId, QString link, QObject* parent)
    : QObject(parent),
      friends_(friends),
      presence_(presence),
      theme_(theme),
      serverId_(std::move(serverId)),
      link_(std::move(link)) {
    // The listener captures this, so the destructor has to cancel it. A presence change rebuilds
    // the rows because both their order and their dots depend on it.
    presenceSub_ = presence_.changes().listen([this](const QString&) { emit changed(); });
    connect(&theme_, &ThemeController::languageChanged, this, &SendToFriendsFacade::changed);
    spawn(load(), "read the friends to invite");
}

SendToFriendsFacade::~SendToFriendsFacade() {
    presenceSub_.cancel();
}

QCoro::Task<> SendToFriendsFacade::load() {
    const auto guard = lifetime_.guard();
    try {
        auto reading = friends_.all();
        std::vector<storage::Friend> all = co_await guarded(guard, std::move(reading));
        QSet<QString> members;
        // Nobody to offer: the roster is not asked for.
        if (!all.empty()) {
            auto asking = friends_.memberIds(serverId_);
            members = co_await guarded(guard, std::move(asking));
        }
        // Only friends missing from the member set are kept. Each is moved out of the first list,
        // which is not used again. shown_ is set after both reads have succeeded, so a
        // half-finished load still counts as loading.
        std::vector<storage::Friend> outside;
        for (storage::Friend& f : all) {
            if (!members.contains(f.userId)) outside.push_back(std::move(f));
        }
        shown_ = std::move(outside);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        error_ = std::current_exception();
    }
    emit changed();
}

// The error is checked first: a failed load leaves shown_ unset, which would otherwise read as
// loading forever. "empty" covers both a user without friends and one whose friends are all
// members already.
QString SendToFriendsFacade::phase() const {
    if (error_) return QStringLiteral("failed");
    if (!shown_) return QStringLiteral("loading");
    return shown_->empty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

QString SendToFriendsFacade::failure() const {
    return error_ ? apiFailureLine(lookupAppLocalizations(theme_.language()), error_) : QString();
}

void SendToFriendsFacade::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit changed();
}

// Friends are ordered by presence data first and filtered afterwards. An empty "send" value means
// that no invite is running or sent, so the row can still be pressed.
QVariantList SendToFriendsFacade::rows() const {
    QVariantList out;
    if (!shown_) return out;
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    const auto ordered =
        groups::orderFriendsForPicker(*shown_, [this](const QString& userId) { return presence_.stateOf(userId); });
    for (const groups::PickerFriend& f : groups::filterPickerFriends(ordered, query_)) {
        const auto send = sends_.constFind(f.userId);
        out.push_back(QVariantMap{{"userId", f.userId},
                                  {"label", f.label()},
                                  {"dot", inviteFriendDot(f.presence)},
                                  {"word", groups::friendStateWord(texts, f.presence)},
                                  {"send", send == sends_.constEnd()     ? QString()
                                           : *send == SendState::sending ? QStringLiteral("sending")
                                                                         : QStringLiteral("sent")}});
    }
    return out;
}

// Falls back to the bare id when the list is not loaded or does not hold the friend, so a toast
// always has something to name.
QString SendToFriendsFacade::labelOf(const QString& userId) const {
    if (shown_) {
        for (const storage::Friend& f : *shown_) {
            if (f.userId == userId) return groups::PickerFriend{f.userId, f.username}.label();
        }
    }
    return userId;
}

void SendToFriendsFacade::send(const QString& userId) {
    // A second press, or a press after success, sends nothing.
    if (sends_.contains(userId)) return;
    // Recorded before the coroutine starts, so that a second press already finds the entry.
    sends_.insert(userId, SendState::sending);
    emit changed();
    spawn(runSend(userId), "send an invite to a friend");
}

// Holds its own copy of the id, which is needed again after the wait.
QCoro::Task<> SendToFriendsFacade::runSend(QString userId) {
    const auto guard = lifetime_.guard();
    auto sending = friends_.send(userId, link_);
    const sync::MessageSendResult result = co_await guarded(guard, std::move(sending));
    if (const auto* failed = std::get_if<sync::MessageSendFailure>(&result)) {
        // A refused send comes back as a value, not as an exception. Removing the entry makes the
        // friend's row pressable again, and the rows are refreshed before the toast is raised.
        sends_.remove(userId);
        emit changed();
        emit toast(failed->messageIn(lookupAppLocalizations(theme_.language()), labelOf(userId)), true);
        co_return;
    }
    // Replaces the sending mark. The entry then stays as long as this object lives, which keeps
    // the friend from getting the link twice from here.
    sends_.insert(userId, SendState::sent);
    emit changed();
}

}  // namespace kavru::servers
