#pragma once

// What the account deletion view shows: the deletion facts once loaded,
// the server whose hand-over or deletion is in flight, the deletion's own
// progress, and the one failure line.

#include "core/network/refusal_texts.h"
#include "core/network/user_api.h"

#include <QString>

#include <functional>
#include <optional>

namespace kavru::settings {

// A failure line, worded in the language in force when it is shown.
using DeletionFailureText = std::function<QString(TextLanguage)>;

// A change of the state: an absent member keeps the current value;
// `clearBusy` wins over a given server id, `clearFailure` over a given line.
struct DeleteAccountChange {
    std::optional<AccountDeletionFacts> facts;
    std::optional<bool> loadFailed;
    std::optional<QString> busyServerId;
    bool clearBusy = false;
    std::optional<bool> deleting;
    std::optional<bool> passwordIncorrect;
    std::optional<DeletionFailureText> failure;
    bool clearFailure = false;
    std::optional<bool> deleted;
};

// Compares by nothing: every emission is a new state.
struct DeleteAccountState {
    std::optional<AccountDeletionFacts> facts;
    bool loadFailed = false;
    std::optional<QString> busyServerId;
    bool deleting = false;
    bool passwordIncorrect = false;
    std::optional<DeletionFailureText> failure;
    bool deleted = false;

    DeleteAccountState with(DeleteAccountChange change) const {
        DeleteAccountState next = *this;
        if (change.facts) next.facts = std::move(change.facts);
        if (change.loadFailed) next.loadFailed = *change.loadFailed;
        if (change.clearBusy)
            next.busyServerId.reset();
        else if (change.busyServerId)
            next.busyServerId = std::move(change.busyServerId);
        if (change.deleting) next.deleting = *change.deleting;
        if (change.passwordIncorrect) next.passwordIncorrect = *change.passwordIncorrect;
        if (change.clearFailure)
            next.failure.reset();
        else if (change.failure)
            next.failure = std::move(change.failure);
        if (change.deleted) next.deleted = *change.deleted;
        return next;
    }

    // The deletion may be asked for: facts loaded and free of owned
    // servers, nothing in flight, not deleted yet.
    bool mayDelete() const { return facts && facts->deletable() && !deleting && !busyServerId && !deleted; }
};

}  // namespace kavru::settings
