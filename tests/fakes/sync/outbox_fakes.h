#pragma once

// An outbox's keys for tests that never renew, forget or re-address.

#include "core/sync/outbound/outbox_manager.h"

namespace kavru::sync::test {

class NoOutboxKeys final : public OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString) override { co_return; }
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> reAddress(OutboxRow, StoredWire, Json) override { co_return; }
};

}  // namespace kavru::sync::test
