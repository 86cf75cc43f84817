// Addressing refusals.
#include "core/sync/outbound/addressing.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakeAddressing : public AddressingPorts {
public:
    QCoro::Task<bool> knownDeleted(QString u) override { co_return directoryDeleted.contains(u); }
    QCoro::Task<bool> hasNoDevices(QString u) override {
        if (devicesFail) throw std::runtime_error("offline");
        co_return deviceless.contains(u);
    }
    QCoro::Task<bool> askDeleted(QString u) override {
        asked << u;
        co_return serverDeleted.contains(u);
    }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override {
        if (deviceless.contains(peer)) co_return std::nullopt;
        co_return std::optional<std::vector<DeviceAddress>>(std::vector<DeviceAddress>{{peer, 1}, {"me", 2}});
    }
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList members) override {
        std::vector<DeviceAddress> out;
        for (const auto& m : members)
            if (m != "me") out.push_back({m, 1});
        co_return out;
    }
    QSet<QString> directoryDeleted, deviceless, serverDeleted;
    bool devicesFail = false;
    QStringList asked;
};

class AddressingTest : public kavru::test::LoopTest {
protected:
    std::optional<MessageSendFailureReason> refusal(messages::MessageScope scope, size_t bytes) {
        try {
            runTask(chooseTargets(ports, std::move(scope), bytes));
            return std::nullopt;
        } catch (const AddressingFailure& f) {
            return f.reason();
        }
    }
    FakeAddressing ports;
};

TEST_F(AddressingTest, RefusalTable) {
    using R = MessageSendFailureReason;
    ports.directoryDeleted = {"gone"};
    ports.deviceless = {"ghost", "quiet"};
    ports.serverDeleted = {"ghost"};
    const messages::MessageScope direct{messages::MessageScopeKind::direct, "d", {"bob"}};
    struct Case {
        const char* what;
        messages::MessageScope scope;
        size_t bytes;
        std::optional<R> refusal;
    };
    const Case cases[] = {
        {"direct payloads have no size limit", direct, 1'000'000, std::nullopt},
        {"deleted in the directory", {messages::MessageScopeKind::direct, "d", {"gone"}}, 10, R::accountDeleted},
        {"deleted at the service", {messages::MessageScopeKind::direct, "d", {"ghost"}}, 10, R::accountDeleted},
        {"no device yet", {messages::MessageScopeKind::direct, "d", {"quiet"}}, 10, R::noActiveDevice},
        {"group without members before the size check",
         {messages::MessageScopeKind::group, "g", {}},
         99'999,
         R::groupMembersMissing},
        {"largest sender-key payload", {messages::MessageScopeKind::group, "g", {"me", "a"}}, 16246, std::nullopt},
        {"one byte more", {messages::MessageScopeKind::group, "g", {"me", "a"}}, 16247, R::messageTooLong},
        {"secret channel without readers", {messages::MessageScopeKind::secret, "s", {}}, 10, R::noRecipients},
        {"only this device", {messages::MessageScopeKind::secret, "s", {"me"}}, 10, R::noRecipients},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.scope, c.bytes), c.refusal) << c.what;
    ports.devicesFail = true;
    EXPECT_EQ(refusal({messages::MessageScopeKind::direct, "d", {"bob"}}, 10), std::nullopt)
        << "a failed device query is not deleted";
}

}  // namespace
}  // namespace kavru::sync
