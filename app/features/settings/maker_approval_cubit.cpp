/*
 * Starts with the store's present value, then repeats its changes until closed; refresh only asks
 * the store, whose change arrives through the listener.
 */
#include "features/settings/maker_approval_cubit.h"

namespace kavru::settings {

MakerApprovalCubit::MakerApprovalCubit(auth::MakerApprovalStore& store) : Cubit(store.value().value()), store_(store) {
    heard_ = store_.value().changes().listen([this](const std::optional<auth::MakerApprovalEntry>& value) {
        if (!isClosed()) emitState(value);
    });
}

QCoro::Task<> MakerApprovalCubit::refresh() {
    return store_.refresh();
}

}  // namespace kavru::settings
