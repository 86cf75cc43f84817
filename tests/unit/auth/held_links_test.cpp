// Invite codes, the held links' opening rules and the maker-approval cache.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "core/auth/link_codes.h"
#include "core/auth/maker_approval_store.h"
#include "core/auth/pending_links.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

TEST(LinkCodesTest, ServerInviteCodesNormalise) {
    struct Case {
        const char* text;
        std::optional<QString> normal;
    };
    const Case cases[] = {
        {"ABC-DEFG", QStringLiteral("ABC-DEFG")},
        {" abc defg ", QStringLiteral("ABC-DEFG")},
        {"iLo-1234", QStringLiteral("110-1234")},
        {"a-b-c-d-e-f-g", QStringLiteral("ABC-DEFG")},
        {"ABC-DEF", std::nullopt},
        {"ABC-DEFGH", std::nullopt},
        {"ABU-DEFG", std::nullopt},  // U is not in the alphabet
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(auth::normalizeServerInviteCode(QString::fromLatin1(c.text)), c.normal);
    }
    EXPECT_TRUE(auth::isConversationInviteToken(QStringLiteral(" 123E4567-e89b-12d3-a456-426614174000 ")));
    EXPECT_FALSE(auth::isConversationInviteToken(QStringLiteral("123e4567-e89b-12d3-a456-42661417400")));
    EXPECT_EQ(auth::addLinkLocation(QStringLiteral("my bot/x")), QStringLiteral("/servers/add-bot/my%20bot%2Fx"));
}

class HeldLinksTest : public LoopTest {
protected:
    CallLog log;
    FakeNavigator navigator{log};
};

TEST_F(HeldLinksTest, InviteOpensOnceWhileItsFormIsShownAndNotOverItself) {
    auth::PendingInvite invite(navigator);
    invite.open(QStringLiteral("abc defg"));
    drain();
    EXPECT_EQ(log.joined(), QStringLiteral("go /servers, join form ABC-DEFG"));
    invite.open(QStringLiteral("ABC-DEFG"));
    EXPECT_EQ(invite.showing(), QStringLiteral("ABC-DEFG"));
    EXPECT_EQ(log.calls.size(), 2);
    navigator.joinClosed->complete();
    drain();
    EXPECT_EQ(invite.showing(), std::nullopt);
    navigator.top = QStringLiteral("/servers/join/ABC-DEFG");
    invite.open(QStringLiteral("abc-defg"));
    EXPECT_EQ(log.calls.size(), 2) << "already on top";
}

TEST_F(HeldLinksTest, AddLinkGoesHomeThenPushesUnlessOnTop) {
    auth::PendingAddLink addLink(navigator);
    addLink.hold(QStringLiteral("helper"));
    EXPECT_EQ(addLink.take(), QStringLiteral("helper"));
    EXPECT_EQ(addLink.take(), std::nullopt);
    addLink.open(QStringLiteral("helper"));
    EXPECT_EQ(log.joined(), QStringLiteral("go /home, push /servers/add-bot/helper"));
    navigator.top = QStringLiteral("/servers/add-bot/helper");
    addLink.open(QStringLiteral("helper"));
    EXPECT_EQ(log.calls.size(), 2);
}

TEST_F(HeldLinksTest, MakerApprovalIsAnsweredOnlyForItsUser) {
    int reads = 0;
    ScriptedApi api{[&reads](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        if (++reads > 1) co_return jsonAnswer(500, Json::object());
        co_return jsonAnswer(200, Json{{"user_id", "u1"}, {"maker", {{"limit", 3}, {"revoked", false}}}});
    }};
    UserApi users{std::shared_ptr<ApiClient>(api.api.get(), [](ApiClient*) {})};
    auth::MakerApprovalStore store(users);
    EXPECT_EQ(store.approvalFor(QStringLiteral("u1")), std::nullopt);
    runTask(store.refresh());
    ASSERT_TRUE(store.value().value());
    EXPECT_EQ(store.value().value()->userId, QStringLiteral("u1"));
    EXPECT_EQ(store.approvalFor(QStringLiteral("u1")), (MakerApproval{3, false}));
    EXPECT_EQ(store.approvalFor(QStringLiteral("u2")), std::nullopt);
    const auto held = store.value().value();
    runTask(store.refresh());  // a failed refresh keeps the value
    EXPECT_EQ(store.value().value(), held);
    store.heard(MakerApproval{});
    EXPECT_EQ(store.approvalFor(QStringLiteral("u1")), MakerApproval{});
}

}  // namespace
}  // namespace kavru::test
