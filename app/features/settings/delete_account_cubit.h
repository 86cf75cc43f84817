#pragma once

// The account deletion: loads what a deletion would take with it, hands
// each owned server over or deletes it, one at a time, and deletes the
// account with the password. Every outcome is published in the state; no
// operation fails to its caller.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/settings/delete_account_state.h"
#include "features/settings/settings_ports.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace kavru {
class ServerApi;
class UserApi;
}  // namespace kavru

namespace kavru::settings {

class DeleteAccountCubit final : public Cubit<DeleteAccountState> {
public:
    // `onDeleted` runs once the service has deleted the account, even when
    // the holder was closed meanwhile; `onServersChanged` after every
    // server handed over or deleted. The holder owns none of them.
    DeleteAccountCubit(UserApi& users, ServerApi& servers, DeletionFaces& faces, std::function<void()> onDeleted,
                       std::function<void()> onServersChanged);

    // (Re)loads the facts; nothing is published before the answer.
    QCoro::Task<> load();
    // Only when `mayDelete`; the password goes as typed.
    QCoro::Task<> deleteAccount(QString password);
    void passwordEdited();
    QCoro::Task<> handOver(QString serverId, QString newOwnerId);
    QCoro::Task<> deleteServer(QString serverId);

private:
    QCoro::Task<> onServer(QString serverId, std::function<QCoro::Task<>()> call);

    UserApi& users_;
    ServerApi& servers_;
    DeletionFaces& faces_;
    std::function<void()> onDeleted_;
    std::function<void()> onServersChanged_;
    Lifetime lifetime_;
};

}  // namespace kavru::settings
