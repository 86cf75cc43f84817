// The maker-approval cache.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "core/auth/maker_approval_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

class MakerApprovalTest : public LoopTest {};

TEST_F(MakerApprovalTest, MakerApprovalIsAnsweredOnlyForItsUser) {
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
