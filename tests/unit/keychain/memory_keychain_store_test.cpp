#include "platform/keychain/memory_keychain_store.h"

#include <gtest/gtest.h>

#include "tests/support/loop_test.h"

namespace kavru {
namespace {

using Op = MemoryKeychainStore::Op;
using MemoryKeychainStoreTest = test::LoopTest;

TEST_F(MemoryKeychainStoreTest, RecordsCallsAndKeepsItems) {
    MemoryKeychainStore store;
    runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), QStringLiteral("v"));
    runTask(store.remove(QStringLiteral("k")));
    runTask(store.remove(QStringLiteral("k")));
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
    const std::vector<MemoryKeychainStore::Call> expected{
        {Op::write, QStringLiteral("k"), QStringLiteral("v")},
        {Op::read, QStringLiteral("k"), std::nullopt},
        {Op::remove, QStringLiteral("k"), std::nullopt},
        {Op::remove, QStringLiteral("k"), std::nullopt},
    };
    EXPECT_EQ(store.calls(), expected);
}

TEST_F(MemoryKeychainStoreTest, InjectedFailuresThrowAndChangeNothing) {
    struct Case {
        const char* name;
        Op op;
        bool perKey;
    };
    const Case cases[] = {
        {"all reads", Op::read, false},   {"all writes", Op::write, false},   {"all deletes", Op::remove, false},
        {"one key read", Op::read, true}, {"one key write", Op::write, true}, {"one key delete", Op::remove, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryKeychainStore store;
        store.set(QStringLiteral("k"), QStringLiteral("old"));
        if (c.perKey)
            store.failKey(c.op, QStringLiteral("k"));
        else
            store.failAll(c.op);
        auto call = [&]() -> QCoro::Task<> {
            switch (c.op) {
            case Op::read:
                co_await store.read(QStringLiteral("k"));
                break;
            case Op::write:
                co_await store.write(QStringLiteral("k"), QStringLiteral("new"));
                break;
            case Op::remove:
                co_await store.remove(QStringLiteral("k"));
                break;
            }
        };
        EXPECT_THROW(runTask(call()), KeychainError);
        EXPECT_EQ(store.get(QStringLiteral("k")), QStringLiteral("old"));
        if (c.perKey) {
            // Other keys are unaffected.
            runTask(store.write(QStringLiteral("other"), QStringLiteral("x")));
            EXPECT_EQ(runTask(store.read(QStringLiteral("other"))), QStringLiteral("x"));
        }
    }
}

TEST_F(MemoryKeychainStoreTest, HeldReadAnswersWithWhatWasStoredWhenAsked) {
    MemoryKeychainStore store;
    store.set(QStringLiteral("k"), QStringLiteral("before"));
    store.hold(Op::read);
    std::optional<QString> got;
    bool done = false;
    auto reader = [&]() -> QCoro::Task<> {
        got = co_await store.read(QStringLiteral("k"));
        done = true;
    };
    auto task = reader();
    EXPECT_FALSE(done);
    EXPECT_EQ(store.heldCount(), 1u);
    runTask(store.write(QStringLiteral("k"), QStringLiteral("after")));
    store.releaseAll();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, QStringLiteral("before"));
}

TEST_F(MemoryKeychainStoreTest, HeldWriteTakesEffectOnRelease) {
    MemoryKeychainStore store;
    store.hold(Op::write);
    auto task = store.write(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
    EXPECT_TRUE(store.releaseOne());
    EXPECT_EQ(store.get(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_FALSE(store.releaseOne());
}

}  // namespace
}  // namespace kavru
