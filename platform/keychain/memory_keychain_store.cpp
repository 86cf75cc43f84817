/*
 * Backs the keychain interface with a map and lets a test steer each call. A read, write or delete
 * first adds itself to the call log, then suspends if its kind is held, and after that fails or
 * gives its result. Suspended coroutines queue in held_ and go on when releaseOne or releaseAll
 * resumes them, on the releasing caller's stack.
 */
#include "platform/keychain/memory_keychain_store.h"

namespace kavru {

std::optional<QString> MemoryKeychainStore::get(const QString& key) const {
    const auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::vector<MemoryKeychainStore::Call> MemoryKeychainStore::mutations() const {
    std::vector<Call> out;
    for (const auto& call : calls_) {
        if (call.op != Op::read) out.push_back(call);
    }
    return out;
}

void MemoryKeychainStore::failAll(Op op, bool fail) {
    if (fail)
        failAll_.insert(op);
    else
        failAll_.erase(op);
}

void MemoryKeychainStore::failKey(Op op, const QString& key, bool fail) {
    if (fail)
        failKeys_.insert({op, key});
    else
        failKeys_.erase({op, key});
}

void MemoryKeychainStore::hold(Op op, bool held) {
    if (held)
        heldOps_.insert(op);
    else
        heldOps_.erase(op);
}

bool MemoryKeychainStore::releaseOne() {
    if (held_.empty()) return false;
    // Taken off the queue before resuming: the coroutine runs inside resume() and may lead to
    // another held call, which appends to this same queue.
    const Held next = held_.front();
    held_.pop_front();
    next.handle.resume();
    return true;
}

void MemoryKeychainStore::releaseAll() {
    while (releaseOne()) {}
}

bool MemoryKeychainStore::fails(Op op, const QString& key) const {
    return failAll_.count(op) != 0 || failKeys_.count({op, key}) != 0;
}

void MemoryKeychainStore::throwIfFails(Op op, const QString& key) const {
    if (!fails(op, key)) return;
    const char* what = op == Op::read ? "read" : op == Op::write ? "write" : "delete";
    throw KeychainError(KeychainErrorKind::other,
                        std::string("injected failure: ") + what + " of keychain item \"" + key.toStdString() + "\"");
}

QCoro::Task<std::optional<QString>> MemoryKeychainStore::read(QString key) {
    calls_.push_back(Call{Op::read, key, std::nullopt});
    // Failure and answer are both fixed before the suspension, so a set() or failKey() made while
    // the read is held does not change its outcome. throwIfFails would ask again at release, so it
    // is not used here.
    const bool failed = fails(Op::read, key);
    const std::optional<QString> answer = get(key);
    if (heldOps_.count(Op::read) != 0) co_await HoldAwaiter{this};
    if (failed) {
        throw KeychainError(KeychainErrorKind::other,
                            "injected failure: read of keychain item \"" + key.toStdString() + "\"");
    }
    co_return answer;
}

QCoro::Task<> MemoryKeychainStore::write(QString key, QString value) {
    calls_.push_back(Call{Op::write, key, value});
    // The failure is looked up after the hold: a failKey() made while the write is in flight still
    // makes it fail, and the item then keeps its old value.
    if (heldOps_.count(Op::write) != 0) co_await HoldAwaiter{this};
    throwIfFails(Op::write, key);
    items_[key] = value;
}

QCoro::Task<> MemoryKeychainStore::remove(QString key) {
    calls_.push_back(Call{Op::remove, key, std::nullopt});
    if (heldOps_.count(Op::remove) != 0) co_await HoldAwaiter{this};
    throwIfFails(Op::remove, key);
    items_.erase(key);
}

}  // namespace kavru
