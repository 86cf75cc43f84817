/*
 * Turns the cubit's state into list models and signals for the friends page, and turns the page's
 * calls into spawned coroutines. States arrive in `onState`; presence and language changes go
 * straight to `rebuildFriends`, which reads the cubit's current state again. Action refusals
 * travel through the state and come out once as a signal, while the add form keeps its own error.
 * Coroutines await through a lifetime guard, so they do not carry on into an object that is gone.
 */
#include "features/friends/friends_page.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/friends/friends_texts.h"
#include "features/groups/friend_presence.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::friends {

namespace {

// The map's names must match the columns given to the request models in the facade's constructor.
// The user id doubles as the row key, and a missing username becomes an empty string.
QVariantMap friendRequestRow(const storage::FriendRequest& row, bool busy) {
    return {{QStringLiteral("key"), row.userId},
            {QStringLiteral("userId"), row.userId},
            {QStringLiteral("username"), row.username.value_or(QString())},
            {QStringLiteral("busy"), busy}};
}

std::vector<QVariantMap> friendRequestRows(const std::vector<storage::FriendRequest>& rows,
                                           const QSet<QString>& pending) {
    std::vector<QVariantMap> out;
    out.reserve(rows.size());
    for (const storage::FriendRequest& row : rows) out.push_back(friendRequestRow(row, pending.contains(row.userId)));
    return out;
}

}  // namespace

// With friends online, offline and away in that order, `onlineOnly` gives two lines, the first and
// the third; without it all three come back.
std::vector<FriendLine> friendLinesOf(const std::vector<storage::Friend>& friends, bool onlineOnly,
                                      const std::function<social::FriendPresenceState(const QString&)>& stateOf) {
    std::vector<FriendLine> lines;
    lines.reserve(friends.size());
    for (const storage::Friend& f : friends) {
        const social::FriendPresenceState presence = stateOf(f.userId);
        if (onlineOnly && presence == social::FriendPresenceState::offline) continue;
        lines.push_back({f.userId, f.username.value_or(QString()), presence});
    }
    return lines;
}

AddFriendForm::AddFriendForm(FriendsCubit& cubit, ThemeController& theme, QObject* parent)
    : QObject(parent), cubit_(cubit), theme_(theme) {}

void AddFriendForm::submit(const QString& text) {
    const QString name = text.trimmed();
    // Refusing while busy keeps a double tap from sending the same request twice.
    if (name.isEmpty() || busy_) return;
    busy_ = true;
    error_.clear();
    emit changed();
    spawn(run(name), "friend request");
}

QCoro::Task<> AddFriendForm::run(QString name) {
    const auto guard = lifetime_.guard();
    auto sending = cubit_.sendRequest(name);
    const std::optional<social::LocalizedLine> refusal = co_await guarded(guard, std::move(sending));
    // `busy_` stays true after success, so the form takes no further request while its sheet
    // closes.
    if (!refusal) {
        emit sent();
        co_return;
    }
    // Both fields change before the single signal, so QML never sees an error beside a form that
    // is still busy.
    busy_ = false;
    error_ = refusal->pick(QStringView(theme_.language()));
    emit changed();
}

FriendsPageFacade::FriendsPageFacade(FriendsCubit& cubit, social::FriendPresenceStore& presence, FriendCalls& calls,
                                     ThemeController& theme, std::unique_ptr<QObject> flows, QObject* parent)
    : StateFacade(parent),
      cubit_(cubit),
      presence_(presence),
      calls_(calls),
      theme_(theme),
      flows_(std::move(flows)),
      incoming_({"key", "userId", "username", "busy"}),
      outgoing_({"key", "userId", "username", "busy"}),
      friends_({"key", "userId", "username", "dot", "presence", "word"}) {
    follow<FriendsState>(cubit_, [this](const FriendsState& state) { onState(state); });
    subscriptions_ += presence_.changes().listen([this](const QString&) { rebuildFriends(); });
    // Friend rows hold a presence word in the current language and have to be rebuilt when it
    // changes. Request rows carry no translated text.
    languageChanges_ = connect(&theme_, &ThemeController::languageChanged, this, [this] { rebuildFriends(); });
    // Applies the current state by hand, so the models are filled by the end of construction.
    onState(cubit_.state());
}

FriendsPageFacade::~FriendsPageFacade() {
    // Has to happen here: the follower writes to the models, which are destroyed before the base
    // class is.
    stopFollowing();
}

void FriendsPageFacade::onState(const FriendsState& state) {
    incoming_.setRows(friendRequestRows(state.incoming, state.pending));
    outgoing_.setRows(friendRequestRows(state.outgoing, state.pending));
    // The choice belongs to the friends section: it starts anew when the
    // section comes back.
    if (state.friends.empty() && onlineOnly_) {
        // Reset before `rebuildFriends` below, which filters by this field.
        onlineOnly_ = false;
        emit onlineOnlyChanged();
    }
    rebuildFriends();
    if (state.actionError && state.actionError != shownError_) {
        // Remembered before the signal and the clearing, so the same line arriving in another
        // state is not announced twice. `clearActionError` then publishes a state without it.
        shownError_ = state.actionError;
        emit refusal(state.actionError->pick(QStringView(theme_.language())));
        cubit_.clearActionError();
    }
}

void FriendsPageFacade::rebuildFriends() {
    const auto stateOf = [this](const QString& userId) { return presence_.stateOf(userId); };
    const QString language = theme_.language();
    std::vector<QVariantMap> rows;
    // Reads the state from the cubit rather than a parameter, because presence changes, language
    // changes and the filter call this with no state at hand.
    for (const FriendLine& line : friendLinesOf(cubit_.state().friends, onlineOnly_, stateOf)) {
        const groups::PresenceDot dot =
            line.presence == social::FriendPresenceState::online ? groups::PresenceDot::online
            : line.presence == social::FriendPresenceState::away ? groups::PresenceDot::away
                                                                 : groups::PresenceDot::offline;
        rows.push_back({{QStringLiteral("key"), line.userId},
                        {QStringLiteral("userId"), line.userId},
                        {QStringLiteral("username"), line.username},
                        {QStringLiteral("dot"), groups::presenceDotName(dot)},
                        {QStringLiteral("presence"), groups::presenceStateName(line.presence)},
                        {QStringLiteral("word"), groups::friendStateWord(line.presence).pick(language)}});
    }
    friends_.setRows(std::move(rows));
}

void FriendsPageFacade::setOnlineOnly(bool onlineOnly) {
    if (onlineOnly_ == onlineOnly) return;
    onlineOnly_ = onlineOnly;
    emit onlineOnlyChanged();
    rebuildFriends();
}

void FriendsPageFacade::accept(const QString& userId) {
    // The returned line is dropped here because a refusal is also put in the state as
    // `actionError`, which `onState` announces. `decline`, `cancel` and `unfriend` rely on the
    // same path.
    spawn(cubit_.accept(userId), "accept a friend request");
}

void FriendsPageFacade::decline(const QString& userId) {
    spawn(cubit_.decline(userId), "decline a friend request");
}

void FriendsPageFacade::cancel(const QString& userId) {
    spawn(cubit_.cancel(userId), "cancel a friend request");
}

void FriendsPageFacade::unfriend(const QString& userId, const QJSValue& done) {
    spawn(runUnfriend(userId, done), "unfriend");
}

// The arguments are taken by value since the coroutine outlives the caller's references. `done`
// runs after a refusal too, so it marks the end of the action and not its success.
QCoro::Task<> FriendsPageFacade::runUnfriend(QString userId, QJSValue done) {
    const auto guard = lifetime_.guard();
    auto removing = cubit_.unfriend(userId);
    co_await guarded(guard, std::move(removing));
    if (done.isCallable()) done.call();
}

void FriendsPageFacade::refresh() {
    // A count, because refreshes can overlap. Two at once take it 0, 1, 2, 1, 0, and the signal
    // fires only on leaving 0 and on returning to it.
    ++refreshing_;
    if (refreshing_ == 1) emit refreshingChanged();
    spawn(runRefresh(), "friends refresh");
}

QCoro::Task<> FriendsPageFacade::runRefresh() {
    const auto guard = lifetime_.guard();
    auto refreshing = cubit_.refresh();
    co_await guarded(guard, std::move(refreshing));
    --refreshing_;
    if (refreshing_ == 0) emit refreshingChanged();
}

QString FriendsPageFacade::unfriendQuestion(const QString& name) const {
    return friends::unfriendQuestion(QStringView(theme_.language()), name);
}

QObject* FriendsPageFacade::addFriendForm() {
    auto* form = new AddFriendForm(cubit_, theme_, this);
    // The facade is the form's parent and frees it; this keeps the QML engine's garbage collector
    // from deleting it as well.
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    return form;
}

void FriendsPageFacade::placeCall(QObject* view, const QString& userId, bool video, const QJSValue& done) {
    // The raw pointer is wrapped before the coroutine starts, so a view destroyed during the wait
    // shows up as null.
    spawn(runCall(QPointer<QObject>(view), userId, video, done), "call a friend");
}

QCoro::Task<> FriendsPageFacade::runCall(QPointer<QObject> view, QString userId, bool video, QJSValue done) {
    const auto guard = lifetime_.guard();
    auto placing = calls_.placeCall(userId, video, view);
    const std::optional<QString> failure = co_await guarded(guard, std::move(placing));
    // A view that has gone gets no callback. Otherwise `done` receives the failure text, or an
    // empty string when there is none.
    if (view.isNull() || !done.isCallable()) co_return;
    done.call({failure.value_or(QString())});
}

}  // namespace kavru::friends
