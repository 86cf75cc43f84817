#pragma once

// A channel as the thread holder's room, for the holder's tests: its rows
// are kept in the messages table under its id (as a secret channel's are),
// and what it is told (reads, the unread mark, what is on screen) is
// recorded or set by the test.

#include "base/stream/stream.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "shared/thread/thread_scope.h"

#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::thread::test {

class FakeChannelScope final : public ThreadScope {
public:
    FakeChannelScope(storage::AppDatabase& db, ThreadSends& sends, QString channelId)
        : db_(db), sends_(sends), id_(std::move(channelId)) {}

    // Whose reads the channel tells; none: the channel is not known.
    std::optional<ReadParty> party;
    // The unread mark was cleared this many times.
    int seen = 0;
    // Reads cannot be told while this is false.
    bool connected = true;
    std::vector<std::pair<QString, int64_t>> told;
    QString viewed;
    std::vector<MessageRows> shownRows;
    int opened = 0;

    void show(const QString& roomId) {
        viewed = roomId;
        viewings_.add(0);
    }

    const QString& roomId() const override { return id_; }
    ThreadSends& sends() override { return sends_; }
    QCoro::Task<std::optional<ReadParty>> readParty() override { co_return party; }
    QCoro::Task<> markSeen() override {
        ++seen;
        co_return;
    }
    QCoro::Task<std::optional<int64_t>> newestFrom(QString senderId) override {
        auto finding = db_.run(storage::q::newestMessageFrom, id_, std::move(senderId));
        const auto newest = co_await std::move(finding);
        if (!newest) co_return std::nullopt;
        co_return storage::toEpochMs(newest->createdAt);
    }
    void sendRead(int64_t readUpToMs) override {
        if (!connected) throw std::runtime_error("not connected");
        told.emplace_back(id_, readUpToMs);
    }
    bool viewing() const override { return viewed == id_; }
    Subscription onViewingChange(std::function<void()> listener) override {
        return viewings_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void open() override { ++opened; }
    const RoomFacts& facts() const override { return facts_; }
    Subscription onFactsChange(std::function<void()> listener) override {
        return factChanges_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void rowsShown(MessageRows rows) override { shownRows.push_back(std::move(rows)); }

private:
    storage::AppDatabase& db_;
    ThreadSends& sends_;
    QString id_;
    RoomFacts facts_;
    Stream<int> viewings_;
    Stream<int> factChanges_;
};

}  // namespace kavru::thread::test
