/*
 * Merges two table watches and the sync's stops into one published state, and runs friend actions
 * whose results come back through those same watches. New rows and stops go through `land`, which
 * publishes them and, when both lists have loaded empty without a sync, starts one wait for the
 * sync to settle. Counters tell a resumed coroutine whether newer rows or a stop arrived while it
 * was suspended. Actions report failures as a line in two languages and ask the sync to refresh on
 * success.
 */
#include "features/friends/friends_cubit.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/network/api_exception.h"
#include "core/network/refusal_texts.h"

namespace kavru::friends {

namespace {

// Clears both lists first, so calling it again replaces rather than adds. Row order is kept within
// each list, and a row whose direction is neither "in" nor "out" lands in neither.
void splitFriendRequests(const std::vector<storage::FriendRequest>& rows, FriendsState& into) {
    into.incoming.clear();
    into.outgoing.clear();
    for (const storage::FriendRequest& row : rows) {
        if (row.direction == QLatin1String("in"))
            into.incoming.push_back(row);
        else if (row.direction == QLatin1String("out"))
            into.outgoing.push_back(row);
    }
}

// A cubit made after the sync has settled starts with `synced` true, so `land` has no wait to
// start even if both tables are empty.
FriendsState initialFriendsState(const FriendsSync& sync) {
    FriendsState state;
    state.synced = sync.isSettled();
    return state;
}

}  // namespace

FriendsCubit::FriendsCubit(FriendTables& tables, FriendActions& actions, FriendsSync& sync)
    : Cubit(initialFriendsState(sync)), tables_(tables), actions_(actions), sync_(sync) {
    // The callbacks capture `this`, so their subscriptions are kept in the bag that `onClose`
    // cancels.
    subscriptions_ += tables_.watchFriends([this](const std::vector<storage::Friend>& rows) { onFriends(rows); });
    subscriptions_ +=
        tables_.watchRequests([this](const std::vector<storage::FriendRequest>& rows) { onRequests(rows); });
    subscriptions_ += sync_.resets().listen([this](const int&) { onSyncStopped(); });
}

void FriendsCubit::onFriends(const std::vector<storage::Friend>& rows) {
    // Counts deliveries so that `awaitSync` can tell whether the watch brought newer rows during
    // its own read.
    ++friendsSeen_;
    FriendsState next = state();
    next.friends = rows;
    next.friendsLoaded = true;
    land(std::move(next));
}

void FriendsCubit::onRequests(const std::vector<storage::FriendRequest>& rows) {
    ++requestsSeen_;
    FriendsState next = state();
    splitFriendRequests(rows, next);
    next.requestsLoaded = true;
    land(std::move(next));
}

void FriendsCubit::onSyncStopped() {
    // Moves a wait already under way out of date, so it ends without publishing. Clearing the flag
    // below lets the next landing, which may be the one in this method, start a fresh wait.
    ++syncGeneration_;
    awaitingSync_ = false;
    FriendsState next = state();
    next.synced = false;
    land(std::move(next));
}

// The state is published before the wait starts, so a wait that ends at
// once can never be overwritten by the state that started it.
void FriendsCubit::land(FriendsState next) {
    // Decided before `next` is moved into `emitState`. A list with rows needs no wait, since only
    // an empty one is in doubt until the sync answers.
    const bool startWait =
        !next.synced && next.friendsLoaded && next.requestsLoaded && next.isEmpty() && !awaitingSync_ && !isClosed();
    emitState(std::move(next));
    if (startWait) {
        // Set before the coroutine starts, so a landing that comes during the wait does not start
        // a second one.
        awaitingSync_ = true;
        spawn(awaitSync(), "friends settle");
    }
}

QCoro::Task<> FriendsCubit::awaitSync() {
    const auto guard = lifetime_.guard();
    // If the wait starts at generation 0 and a stop raises it to 1, both later checks see 0 != 1
    // and end the coroutine without touching the state.
    const int generation = syncGeneration_;
    auto settling = sync_.settled();
    try {
        co_await guarded(guard, std::move(settling));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A stop drops the settle it replaces; its landing waits anew.
        co_return;
    }
    if (isClosed() || generation != syncGeneration_) co_return;

    // Taken after the settle and before the reads. If the count is 3 here and the watch delivers
    // once during a read, it becomes 4 and that read's rows are dropped in favour of the watch's.
    const int friendsSeen = friendsSeen_;
    const int requestsSeen = requestsSeen_;
    std::optional<std::vector<storage::Friend>> friends;
    std::optional<std::vector<storage::FriendRequest>> requests;
    // Both reads share one try: a failed friends read skips the requests read, while a failed
    // requests read still leaves the friends usable.
    try {
        auto readingFriends = tables_.readFriends();
        friends = co_await guarded(guard, std::move(readingFriends));
        auto readingRequests = tables_.readRequests();
        requests = co_await guarded(guard, std::move(readingRequests));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A list that could not be read stays as the watch gave it.
    }
    if (isClosed() || generation != syncGeneration_) co_return;

    // The state is copied only now, after the last suspension, so changes published during the
    // reads are kept. `synced` turns true even if a read failed, and each list is replaced on its
    // own terms.
    FriendsState next = state();
    next.synced = true;
    if (friends && friendsSeen == friendsSeen_) next.friends = std::move(*friends);
    if (requests && requestsSeen == requestsSeen_) splitFriendRequests(*requests, next);
    emitState(std::move(next));
}

QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::sendRequest(QString username) {
    return send(actions_.sendRequest(username.trimmed()));
}

QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::sendRequestById(QString userId) {
    return send(actions_.sendRequestById(std::move(userId)));
}

QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::send(QCoro::Task<> call) {
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        co_await guarded(guard, std::move(call));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return refusalOf(failure, true);
    // Spawned rather than awaited, so the caller gets its answer without waiting for the lists to
    // refresh.
    spawn(sync_.refresh(), "friends refresh");
    co_return std::nullopt;
}

QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::accept(QString userId) {
    return act(Act::accept, std::move(userId));
}
QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::decline(QString userId) {
    return act(Act::decline, std::move(userId));
}
QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::cancel(QString userId) {
    return act(Act::cancel, std::move(userId));
}
QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::unfriend(QString userId) {
    return act(Act::unfriend, std::move(userId));
}

QCoro::Task<std::optional<LocalizedLine>> FriendsCubit::act(Act kind, QString userId) {
    // One action per user at a time, whatever its kind: a decline during a running accept returns
    // at once and never reaches the service.
    if (state().pending.contains(userId)) co_return std::nullopt;
    const auto guard = lifetime_.guard();
    {
        FriendsState next = state();
        next.pending.insert(userId);
        emitState(std::move(next));
    }
    // The lambda runs on the spot and is not itself a coroutine. It only hands back the port's
    // task, so its reference captures are not needed after this statement.
    auto call = [&]() -> QCoro::Task<> {
        switch (kind) {
        case Act::accept:
            return actions_.accept(userId);
        case Act::decline:
            return actions_.decline(userId);
        case Act::cancel:
            return actions_.cancel(userId);
        case Act::unfriend:
            break;
        }
        return actions_.unfriend(userId);
    }();
    // The failure is carried out of the handler because C++ does not allow `co_await` inside a
    // catch block, and the not-found branch below awaits a refresh.
    std::exception_ptr failure;
    try {
        co_await guarded(guard, std::move(call));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }

    std::optional<LocalizedLine> result;
    if (!failure) {
        spawn(sync_.refresh(), "friends refresh");
    } else {
        const std::optional<ApiException> api = apiExceptionOf(failure);
        if (api && isGenericNotFound(*api)) {
            // The lists were stale: bring them up to date and say nothing.
            auto refreshing = sync_.refresh();
            // Awaited, unlike the refresh after success, so the user stays in `pending` until the
            // stale row has had its chance to go.
            co_await guarded(guard, std::move(refreshing));
        } else {
            result = refusalOf(failure, false);
            FriendsState next = state();
            next.actionError = result;
            emitState(std::move(next));
        }
    }
    // Read afresh: a copy taken before the error was published could bring back an error the page
    // has cleared since.
    FriendsState next = state();
    next.pending.remove(userId);
    emitState(std::move(next));
    co_return result;
}

QCoro::Task<> FriendsCubit::refresh() {
    return sync_.refresh();
}

void FriendsCubit::clearActionError() {
    // Without an error there is nothing to publish, so followers get no needless state.
    if (!state().actionError) return;
    FriendsState next = state();
    next.actionError.reset();
    emitState(std::move(next));
}

LocalizedLine FriendsCubit::somethingWentWrong() {
    static constexpr TextPair kSomethingWentWrong{"Something went wrong. Try again.",
                                                  "Bir şeyler ters gitti. Tekrar dene."};
    // The serial goes up with each line made, so two refusals with the same text still carry
    // different numbers.
    return LocalizedLine{kSomethingWentWrong.pick(u"en"), kSomethingWentWrong.pick(u"tr"), ++lineSerial_};
}

// Both languages are filled in so the reader can pick one when the line is shown. Errors that are
// not an ApiException get the general line. `sending` makes a generic not-found mean an unknown
// name; `act` deals with that case before calling here.
LocalizedLine FriendsCubit::refusalOf(const std::exception_ptr& error, bool sending) {
    static constexpr TextPair kUnknownName{"No one by that name.", "Bu adda biri yok."};
    const std::optional<ApiException> api = apiExceptionOf(error);
    if (!api) return somethingWentWrong();
    if (sending && isGenericNotFound(*api))
        return LocalizedLine{kUnknownName.pick(u"en"), kUnknownName.pick(u"tr"), ++lineSerial_};
    return LocalizedLine{friendRefusalFor(TextLanguage::english, *api).text,
                         friendRefusalFor(TextLanguage::turkish, *api).text, ++lineSerial_};
}

void FriendsCubit::onClose() {
    subscriptions_.cancelAll();
}

// The badge reads 0 until the watch gives its first count.
FriendBadgeCubit::FriendBadgeCubit(FriendTables& tables) : Cubit(0) {
    count_ = tables.watchIncomingCount([this](std::int64_t count) { emitState(static_cast<int>(count)); });
}

void FriendBadgeCubit::onClose() {
    count_.cancel();
}

}  // namespace kavru::friends
