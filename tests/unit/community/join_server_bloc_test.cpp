#include "core/community/join_server_bloc.h"

#include "core/network/api_exception.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

class JoinTestInvites final : public ServerInvites {
public:
    QStringList redeemed;
    std::exception_ptr redeemFailure;
    QCoro::Task<ServerInvitePreview> preview(QString typedCode) override {
        if (!normalizeServerInviteCode(typedCode)) throw InvalidInviteCode();
        co_return ServerInvitePreview{"s1", "Kavru Lab", 3};
    }
    QCoro::Task<ServerJoinResult> redeem(QString typedCode) override {
        if (redeemFailure) std::rethrow_exception(redeemFailure);
        redeemed << typedCode;
        ServerJoinResult result;
        result.server.id = "s1";
        result.joined = true;
        co_return result;
    }
};

class JoinTestMembership final : public ServerMembership {
public:
    bool member = false;
    bool fail = false;
    QCoro::Task<std::optional<ServerSummary>> memberOf(QString serverId) override {
        if (fail) throw ApiException("offline");
        if (!member) co_return std::nullopt;
        ServerSummary s;
        s.id = serverId;
        co_return s;
    }
};

class JoinServerBlocTest : public test::LoopTest {
protected:
    void settleJoin() {
        for (int i = 0; i < 5; ++i) drain();
    }
    JoinTestInvites invites;
    JoinTestMembership membership;
    JoinServerBloc bloc{invites, membership};
};

TEST_F(JoinServerBlocTest, LookUpThenJoin) {
    bloc.add(JoinPreviewRequested{"ktx-492f"});
    settleJoin();
    const auto* ready = std::get_if<JoinServerReady>(&bloc.state());
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->code, "ktx-492f");
    EXPECT_EQ(ready->preview.name, "Kavru Lab");
    bloc.add(JoinConfirmed{});
    settleJoin();
    ASSERT_TRUE(std::holds_alternative<JoinServerJoined>(bloc.state()));
    EXPECT_TRUE(std::get<JoinServerJoined>(bloc.state()).result.joined);
    EXPECT_EQ(invites.redeemed, QStringList{"ktx-492f"});
    // A confirm outside the ready state does nothing.
    bloc.add(JoinConfirmed{});
    settleJoin();
    EXPECT_EQ(invites.redeemed.size(), 1);
}

TEST_F(JoinServerBlocTest, AMemberGoesStraightToJoinedAndAFailedListIsOnlyAShortcut) {
    membership.member = true;
    bloc.add(JoinPreviewRequested{"KTX-492F"});
    settleJoin();
    ASSERT_TRUE(std::holds_alternative<JoinServerJoined>(bloc.state()));
    EXPECT_FALSE(std::get<JoinServerJoined>(bloc.state()).result.joined);
    EXPECT_TRUE(invites.redeemed.isEmpty());
    membership.fail = true;
    bloc.add(JoinPreviewRequested{"KTX-492F"});
    settleJoin();
    EXPECT_TRUE(std::holds_alternative<JoinServerReady>(bloc.state()));
}

TEST_F(JoinServerBlocTest, FailuresReturnToTheEntryAndRestartClearsThem) {
    bloc.add(JoinPreviewRequested{"nope"});
    settleJoin();
    ASSERT_TRUE(std::holds_alternative<JoinServerEntry>(bloc.state()));
    EXPECT_TRUE(std::get<JoinServerEntry>(bloc.state()).failure);
    bloc.add(JoinPreviewRequested{"KTX-492F"});
    settleJoin();
    invites.redeemFailure = std::make_exception_ptr(ApiException("gone", 404, QString("INVITE_NOT_FOUND")));
    bloc.add(JoinConfirmed{});
    settleJoin();
    ASSERT_TRUE(std::holds_alternative<JoinServerEntry>(bloc.state()));
    EXPECT_TRUE(std::get<JoinServerEntry>(bloc.state()).failure);
    bloc.add(JoinPreviewRequested{"KTX-492F"});
    settleJoin();
    bloc.add(JoinRestarted{});
    settleJoin();
    ASSERT_TRUE(std::holds_alternative<JoinServerEntry>(bloc.state()));
    EXPECT_FALSE(std::get<JoinServerEntry>(bloc.state()).failure);
}

}  // namespace
}  // namespace kavru::community
