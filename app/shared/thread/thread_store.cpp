#include "shared/thread/thread_store.h"

#include "core/storage/watches.h"

namespace kavru::thread {

using storage::Message;
using storage::ThreadKey;

storage::Watch<std::vector<Message>> StoredThread::watchWindow(std::optional<ThreadKey> upper, int64_t size) const {
    return storage::q::watchThreadWindow(db_, threadId_, std::move(upper), size);
}

storage::Watch<storage::ReactionMap> StoredThread::watchReactions(std::optional<ThreadKey> upper, int64_t size) const {
    return storage::q::watchThreadReactions(db_, threadId_, std::move(upper), size);
}

QCoro::Task<std::optional<ThreadKey>> StoredThread::keyOf(QString messageId) {
    auto reading = db_.run(storage::q::threadKeyOf, threadId_, std::move(messageId));
    co_return co_await std::move(reading);
}

QCoro::Task<int64_t> StoredThread::span(ThreadKey from, std::optional<ThreadKey> upper) {
    auto counting = db_.run(storage::q::threadSpan, threadId_, std::move(from), std::move(upper));
    co_return co_await std::move(counting);
}

QCoro::Task<std::optional<ThreadKey>> StoredThread::keyNewerBy(ThreadKey from, int64_t count) {
    auto finding = db_.run(storage::q::threadKeyNewerBy, threadId_, std::move(from), count);
    co_return co_await std::move(finding);
}

QCoro::Task<std::optional<Message>> StoredThread::message(QString messageId) {
    auto reading = db_.messageById(std::move(messageId));
    co_return co_await std::move(reading);
}

QCoro::Task<> StoredThread::remove(QString messageId) {
    auto removing = db_.run(storage::q::deleteMessage, std::move(messageId));
    co_await std::move(removing);
}

void StoredThread::refresh() {
    db_.notifyMessagesChanged();
}

}  // namespace kavru::thread
