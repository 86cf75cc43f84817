/*
 * Runs the outbox's reads and writes as jobs on the local database and turns its records into
 * OutboxRow values. Calls stand alone, so a caller that changes both the outbox row and the
 * message decides the order; markSent is the exception and does both in one transaction.
 */
#include "core/sync/outbound/outbox_store_db.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/message_status.h"

namespace kavru::sync {
namespace {

OutboxRow rowOf(const storage::OutboxData& d) {
    return OutboxRow{d.id,           d.conversationId, d.ciphertext,
                     d.recipientIds, d.retryCount,     storage::toEpochMs(d.queuedAt)};
}

}  // namespace

// Keeps the order of the query, which is the order in which flush sends.
QCoro::Task<std::vector<OutboxRow>> DatabaseOutboxStore::pending() {
    const auto rows = co_await db_.run(storage::q::listPendingOutbox);
    std::vector<OutboxRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(rowOf(r));
    co_return out;
}

QCoro::Task<std::optional<OutboxRow>> DatabaseOutboxStore::row(QString id) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [id](storage::Conn& c) -> std::optional<OutboxRow> {
        std::optional<OutboxRow> out;
        // With no match, out stays empty, which tells the manager that the row has been removed.
        c.select(QStringLiteral("SELECT * FROM outbox WHERE id = ?"), {id},
                 [&](const storage::Statement& s) { out = rowOf(storage::OutboxData::map(s)); });
        return out;
    };
    auto task = db_.run(std::move(job));
    auto result = co_await task;
    co_return result;
}

// The retryCount and queuedAtMs of the argument are not passed on.
QCoro::Task<void> DatabaseOutboxStore::put(OutboxRow row) {
    // An update keeps the retry count and the queue time; a new row takes the defaults.
    co_await db_.run(storage::q::enqueueOutbox,
                     storage::OutboxCompanion::insert(row.id, row.conversationId, row.wire, row.recipientIds));
}

QCoro::Task<void> DatabaseOutboxStore::remove(QString id) {
    co_await db_.run(storage::q::dequeueOutbox, std::move(id));
}

// Changes only the stored count; an OutboxRow read earlier keeps the old one, and
// handleSendFailure counts on that.
QCoro::Task<void> DatabaseOutboxStore::markFailed(QString id) {
    co_await db_.run(storage::q::markOutboxFailed, std::move(id));
}

QCoro::Task<void> DatabaseOutboxStore::markSent(QString id) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [id](storage::Conn& c) {
        // Both or neither: with only the row deleted, the message would stay at sending with
        // nothing left to send it.
        storage::q::dequeueOutbox(c, id);
        storage::q::advanceMessageDeliveryStatus(c, id, messages::MessageStatus::sent);
    };
    auto task = db_.groupedTransaction(std::move(job));
    co_await task;
}

// Callers also use this to go backwards, as hold does from sent to sending.
QCoro::Task<void> DatabaseOutboxStore::setStatus(QString id, int64_t status) {
    co_await db_.run(storage::q::setMessageDeliveryStatus, std::move(id), status);
}

QCoro::Task<std::optional<storage::Message>> DatabaseOutboxStore::message(QString id) {
    auto result = co_await db_.messageById(std::move(id));
    co_return result;
}

// Leaves the outbox row alone; the manager removes that first.
QCoro::Task<void> DatabaseOutboxStore::deleteMessage(QString id) {
    co_await db_.run(storage::q::deleteMessage, std::move(id));
}

}  // namespace kavru::sync
