#pragma once

#include "platform/keychain/keychain_store.h"

#include <coroutine>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace kavru {

// An in-memory keychain for tests. Besides the items it records every call,
// can fail calls on demand (all of one kind, or one kind on one key), and can
// hold calls in flight until the test releases them:
//  - a held read takes its answer (or failure) when it is made and hands it
//    over on release, as a slow keychain would;
//  - a held write or delete takes effect (or fails) on release.
class MemoryKeychainStore final : public KeychainStore {
public:
    enum class Op { read, write, remove };

    struct Call {
        Op op;
        QString key;
        std::optional<QString> value;  // the value of a write
        bool operator==(const Call&) const = default;
    };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Items, without recording a call.
    void set(const QString& key, const QString& value) { items_[key] = value; }
    std::optional<QString> get(const QString& key) const;
    bool contains(const QString& key) const { return items_.count(key) != 0; }
    const std::map<QString, QString>& items() const { return items_; }
    void clearItems() { items_.clear(); }

    // Every call made so far, in order; writes and deletes only.
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> mutations() const;
    void clearCalls() { calls_.clear(); }

    // Failures: every call of a kind, or of a kind on one key.
    void failAll(Op op, bool fail = true);
    void failKey(Op op, const QString& key, bool fail = true);

    // Holding calls in flight.
    void hold(Op op, bool held = true);
    size_t heldCount() const { return held_.size(); }
    // Lets the oldest held call go on; returns false when none was held.
    bool releaseOne();
    // Lets every held call go on, oldest first (calls held meanwhile included).
    void releaseAll();

private:
    struct Held {
        std::coroutine_handle<> handle;
    };
    struct HoldAwaiter {
        MemoryKeychainStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { store->held_.push_back(Held{h}); }
        void await_resume() const noexcept {}
    };

    bool fails(Op op, const QString& key) const;
    void throwIfFails(Op op, const QString& key) const;

    std::map<QString, QString> items_;
    std::vector<Call> calls_;
    std::set<Op> failAll_;
    std::set<std::pair<Op, QString>> failKeys_;
    std::set<Op> heldOps_;
    std::deque<Held> held_;
};

}  // namespace kavru
