/*
 * Runs the steps towards deleting an account: it loads the facts, hands over or deletes owned
 * servers, and then sends the deletion itself. Both server actions go through onServer(), which
 * lets one run at a time and reloads the facts afterwards. Progress and failures go out as new
 * copies of the state. Most waits are guarded, so they end with OwnerGone once the cubit has gone;
 * the deletion request is not, because its success must still reach the callback.
 */
#include "features/settings/delete_account_cubit.h"

#include "base/async/guarded.h"
#include "core/network/api_exception.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "features/settings/settings_texts.h"

#include <map>

namespace kavru::settings {

namespace {

// Keeps the exception and words it only when given a language, so the stored failure isn't tied to
// the language in use when it happened.
DeletionFailureText deletionFailureOf(std::exception_ptr error) {
    return [error](TextLanguage lang) { return apiFailureLine(lang, error); };
}

DeletionFailureText couldNotLoadDeletionFacts() {
    return [](TextLanguage lang) { return texts::kDeletionCouldNotLoad.pick(localeNameOf(lang)); };
}

// Records the candidates' pictures and names and the servers' icons; a
// failure changes nothing of the load. Takes no holder: it may outlive it.
QCoro::Task<> rememberDeletionFaces(DeletionFaces& faces, AccountDeletionFacts facts) {
    try {
        std::map<QString, DeletionFace> users;
        // Somebody who belongs to several owned servers gets one entry, and the last server read
        // supplies it.
        for (const OwnedServer& server : facts.servers)
            for (const HandOverCandidate& candidate : server.members)
                users[candidate.userId] = DeletionFace{candidate.avatar, candidate.displayName, candidate.username};
        auto rememberingUsers = faces.rememberUsers(std::move(users));
        co_await std::move(rememberingUsers);
        std::map<QString, std::optional<QString>> icons;
        // A server without an icon is recorded too, with an empty value, rather than left out.
        for (const OwnedServer& server : facts.servers) icons[server.id] = server.icon;
        auto rememberingServers = faces.rememberServers(std::move(icons));
        co_await std::move(rememberingServers);
    } catch (...) {
        // The rows show initials until the pictures arrive some other way.
    }
}

}  // namespace

DeleteAccountCubit::DeleteAccountCubit(UserApi& users, ServerApi& servers, DeletionFaces& faces,
                                       std::function<void()> onDeleted, std::function<void()> onServersChanged)
    : Cubit(DeleteAccountState{}),
      users_(users),
      servers_(servers),
      faces_(faces),
      onDeleted_(std::move(onDeleted)),
      onServersChanged_(std::move(onServersChanged)) {}

QCoro::Task<> DeleteAccountCubit::load() {
    if (isClosed()) co_return;
    const auto guard = lifetime_.guard();
    try {
        auto asking = users_.deletionFacts();
        AccountDeletionFacts facts = co_await guarded(guard, std::move(asking));
        // Passes a copy of the facts, as the original is moved into the state below. Waiting here
        // has the faces recorded before the rows appear.
        auto remembering = rememberDeletionFaces(faces_, facts);
        co_await guarded(guard, std::move(remembering));
        emitState(state().with({.facts = std::move(facts), .loadFailed = false}));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A failed reload keeps the facts already shown and adds a failure line; only a load with
        // nothing to show counts as failed as a whole.
        if (state().facts)
            emitState(state().with({.failure = couldNotLoadDeletionFacts()}));
        else
            emitState(state().with({.loadFailed = true}));
    }
}

QCoro::Task<> DeleteAccountCubit::handOver(QString serverId, QString newOwnerId) {
    ServerApi& servers = servers_;
    // Captures the service and the ids but not `this`, so the call doesn't depend on the cubit.
    auto call = [&servers, serverId, newOwnerId]() { return servers.transferOwnership(serverId, newOwnerId); };
    auto running = onServer(serverId, std::move(call));
    co_await std::move(running);
}

QCoro::Task<> DeleteAccountCubit::deleteServer(QString serverId) {
    ServerApi& servers = servers_;
    auto call = [&servers, serverId]() { return servers.deleteServer(serverId); };
    auto running = onServer(serverId, std::move(call));
    co_await std::move(running);
}

QCoro::Task<> DeleteAccountCubit::onServer(QString serverId, std::function<QCoro::Task<>()> call) {
    const DeleteAccountState& now = state();
    // A second action is dropped, not queued, while one is running or once the account is being
    // deleted.
    if (isClosed() || now.busyServerId || now.deleting || now.deleted) co_return;
    const auto guard = lifetime_.guard();
    emitState(state().with({.busyServerId = serverId, .clearFailure = true}));
    try {
        auto calling = call();
        co_await guarded(guard, std::move(calling));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        emitState(state().with({.clearBusy = true, .failure = deletionFailureOf(std::current_exception())}));
        co_return;
    }
    // Announced before the reload, since the server has changed even if the new facts can't be
    // read.
    onServersChanged_();
    // load() turns its own failures into state, so the busy mark below is cleared after those too.
    auto loading = load();
    co_await guarded(guard, std::move(loading));
    emitState(state().with({.clearBusy = true}));
}

QCoro::Task<> DeleteAccountCubit::deleteAccount(QString password) {
    if (isClosed() || !state().mayDelete()) co_return;
    const auto guard = lifetime_.guard();
    emitState(state().with({.deleting = true, .passwordIncorrect = false, .clearFailure = true}));
    // The continuation's own copy: a deletion the service accepted signs
    // this device out even when the holder has gone meanwhile.
    const std::function<void()> onDeleted = onDeleted_;
    std::exception_ptr failure;
    try {
        // Not guarded: the answer is owed to the sign-out whatever happens
        // to the holder.
        auto deleting = users_.deleteAccount(password);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The state is touched only while the cubit lives, but the callback runs either way, from
        // the local copy.
        if (guard.alive()) emitState(state().with({.deleted = true}));
        onDeleted();
        co_return;
    }
    if (!guard.alive()) co_return;
    const std::optional<ApiException> refusal = apiExceptionOf(failure);
    // A wrong password sets its own flag instead of the general failure line, and passwordEdited()
    // clears it.
    if (refusal && refusal->hasCode("PASSWORD_INCORRECT")) {
        emitState(state().with({.deleting = false, .passwordIncorrect = true}));
        co_return;
    }
    emitState(state().with({.deleting = false, .failure = deletionFailureOf(failure)}));
    // The service still counts owned servers, so the facts held here may be out of date. They are
    // read again after the refusal is shown, and load() doesn't clear that line.
    if (refusal && refusal->hasCode("OWNS_SERVERS")) {
        auto loading = load();
        co_await guarded(guard, std::move(loading));
    }
}

void DeleteAccountCubit::passwordEdited() {
    // Emits only when the flag is set, so ordinary typing causes no new states.
    if (state().passwordIncorrect) emitState(state().with({.passwordIncorrect = false}));
}

}  // namespace kavru::settings
