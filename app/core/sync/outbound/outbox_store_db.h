#pragma once

// The outbox's rows and status writes over the local database.

#include "core/sync/outbound/outbox_manager.h"

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

class DatabaseOutboxStore : public OutboxStore {
public:
    explicit DatabaseOutboxStore(storage::AppDatabase& db) : db_(db) {}

    QCoro::Task<std::vector<OutboxRow>> pending() override;
    QCoro::Task<std::optional<OutboxRow>> row(QString id) override;
    QCoro::Task<void> put(OutboxRow row) override;
    QCoro::Task<void> remove(QString id) override;
    QCoro::Task<void> markFailed(QString id) override;
    QCoro::Task<void> markSent(QString id) override;
    QCoro::Task<void> setStatus(QString id, int64_t status) override;
    QCoro::Task<std::optional<storage::Message>> message(QString id) override;
    QCoro::Task<void> deleteMessage(QString id) override;

private:
    storage::AppDatabase& db_;
};

}  // namespace kavru::sync
