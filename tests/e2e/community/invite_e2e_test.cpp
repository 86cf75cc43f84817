// The invite view against the service: Alice reads the shared code and
// copies its link, Bob joins by typing it lower-case, Alice replaces the
// code so the old one stops working and Carol joins by the new one; a
// member without Manage Server who forces a new code is refused.
#include "../network/net_rig.h"

#include "core/network/invite_api.h"
#include "features/servers/server_invite_screen.h"
#include "shared/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// The clipboard and the router as the invite view sees them.
class InviteE2EOutlets final : public servers::InviteLinkOut, public servers::ServersNavigator {
public:
    void copy(const QString& text) override { copied << text; }
    bool shareOffered() const override { return false; }
    void share(const QString&, std::optional<QRectF>) override {}
    void openServer(const servers::ServerRouteArgs&) override {}
    void pushJoinServer(const QString&) override {}
    void pushCreateServer() override {}
    void back() override {}
    void goServerList() override {}
    void pushServerMembers(const servers::ServerRouteArgs&) override {}
    void pushServerInvite(const servers::ServerRouteArgs&) override {}
    void pushServerRoles(const servers::ServerRouteArgs&) override {}
    void pushChannel(const servers::ChannelPush&) override {}
    QString topLocation() const override { return {}; }
    QStringList copied;
};

class CommunityInviteE2E : public NetE2E {};

TEST_F(CommunityInviteE2E, AliceInvitesBobJoinsByTheLinkAndANewCodeRetiresTheOld) {
    auto alice = newClient();
    auto bob = newClient();
    auto carol = newClient();
    signUp(*alice, QStringLiteral("alice"));
    signUp(*bob, QStringLiteral("bob"));
    signUp(*carol, QStringLiteral("carol"));
    const ServerSummary server = runTask(ServerApi(alice->api).createServer(QStringLiteral("Kavru Lab")));

    ThemeController theme(clock);
    InviteE2EOutlets outlets;
    ServerInviteApi aliceInvites(alice->api);
    servers::ApiServerInviteCodes aliceCodes(aliceInvites);
    servers::ServerInviteFacade aliceView(aliceCodes, outlets, outlets, theme, server.id, server.name, true);
    aliceView.load();
    ASSERT_TRUE(waitUntil([&] { return !aliceView.busy(); }));
    ASSERT_FALSE(aliceView.code().isEmpty()) << aliceView.failure().toStdString();
    const QString first = aliceView.code();
    aliceView.copyLink();
    ASSERT_EQ(outlets.copied.size(), 1);
    EXPECT_TRUE(outlets.copied.front().endsWith(first));
    EXPECT_NE(outlets.copied.front(), first);

    const ServerJoinResult joined = runTask(ServerInviteApi(bob->api).redeem(first.toLower()));
    EXPECT_TRUE(joined.joined);
    EXPECT_EQ(joined.server.id, server.id);

    aliceView.regenerate();
    ASSERT_TRUE(waitUntil([&] { return !aliceView.busy(); }));
    const QString second = aliceView.code();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    try {
        runTask(ServerInviteApi(carol->api).redeem(first));
        ADD_FAILURE() << "the replaced code still worked";
    } catch (const std::exception&) {
        const std::optional<ApiException> e = apiExceptionOf(std::current_exception());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status(), std::optional<int>(404));
    }
    EXPECT_TRUE(runTask(ServerInviteApi(carol->api).redeem(second.toLower())).joined);

    // Bob holds no Manage Server: a forced new code is refused and shown.
    ServerInviteApi bobInvites(bob->api);
    servers::ApiServerInviteCodes bobCodes(bobInvites);
    servers::ServerInviteFacade bobView(bobCodes, outlets, outlets, theme, server.id, server.name, true);
    bobView.load();
    ASSERT_TRUE(waitUntil([&] { return !bobView.busy(); }));
    EXPECT_EQ(bobView.code(), second);
    bobView.regenerate();
    ASSERT_TRUE(waitUntil([&] { return !bobView.busy(); }));
    EXPECT_TRUE(bobView.code().isEmpty());
    EXPECT_FALSE(bobView.failure().isEmpty());
    EXPECT_EQ(runTask(ServerInviteApi(alice->api).sharedCode(server.id)).code, second);
}

}  // namespace
}  // namespace kavru::nete2e
