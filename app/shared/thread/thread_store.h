#pragma once

// Where one thread's messages are kept, as the thread window and its holder
// read them: the window's rows and reactions as watches, the keys that
// place a message in the thread, and the single rows a retry needs. Bound
// to one thread when made. Conversations and secret channels keep theirs
// in the messages table (StoredThread); other rooms bring their own.

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/rows.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::thread {

// A thread's rows as one snapshot shows them, oldest first; a new snapshot
// is a new list.
using MessageRows = std::shared_ptr<const std::vector<storage::Message>>;

class ThreadStore {
public:
    virtual ~ThreadStore() = default;

    // The `size` newest rows up to `upper` (none: up to the newest), oldest
    // first, after every change of the messages.
    virtual storage::Watch<std::vector<storage::Message>> watchWindow(std::optional<storage::ThreadKey> upper,
                                                                      int64_t size) const = 0;
    // The standing reactions of exactly those rows.
    virtual storage::Watch<storage::ReactionMap> watchReactions(std::optional<storage::ThreadKey> upper,
                                                                int64_t size) const = 0;
    // Where a message of the thread stands; none when it is not stored.
    virtual QCoro::Task<std::optional<storage::ThreadKey>> keyOf(QString messageId) = 0;
    // The rows from `from` up to `upper` (none: up to the newest), both ends included.
    virtual QCoro::Task<int64_t> span(storage::ThreadKey from, std::optional<storage::ThreadKey> upper) = 0;
    // The key `count` rows newer than `from`; none when the thread ends before.
    virtual QCoro::Task<std::optional<storage::ThreadKey>> keyNewerBy(storage::ThreadKey from, int64_t count) = 0;
    // One stored message, of any thread (a quoted one may be elsewhere).
    virtual QCoro::Task<std::optional<storage::Message>> message(QString messageId) = 0;
    virtual QCoro::Task<> remove(QString messageId) = 0;
    // Every watch over the messages reads again.
    virtual void refresh() = 0;
};

// A thread kept in the messages table under its room's id.
class StoredThread final : public ThreadStore {
public:
    StoredThread(storage::AppDatabase& db, QString threadId) : db_(db), threadId_(std::move(threadId)) {}

    storage::Watch<std::vector<storage::Message>> watchWindow(std::optional<storage::ThreadKey> upper,
                                                              int64_t size) const override;
    storage::Watch<storage::ReactionMap> watchReactions(std::optional<storage::ThreadKey> upper,
                                                        int64_t size) const override;
    QCoro::Task<std::optional<storage::ThreadKey>> keyOf(QString messageId) override;
    QCoro::Task<int64_t> span(storage::ThreadKey from, std::optional<storage::ThreadKey> upper) override;
    QCoro::Task<std::optional<storage::ThreadKey>> keyNewerBy(storage::ThreadKey from, int64_t count) override;
    QCoro::Task<std::optional<storage::Message>> message(QString messageId) override;
    QCoro::Task<> remove(QString messageId) override;
    void refresh() override;

private:
    storage::AppDatabase& db_;
    QString threadId_;
};

}  // namespace kavru::thread
