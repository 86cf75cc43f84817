// The server menu's picture verbs against the service: the owner sets the
// server's picture through the picture flow (the list is read again) and
// removes it; a member without Manage Server is refused and told in the
// server picture's words, and nothing is read again.
#include "../network/net_rig.h"

#include "core/community/server_list_ports.h"
#include "core/network/conversation_api.h"
#include "core/network/invite_api.h"
#include "features/servers/servers_bindings.h"
#include "features/shell/view_doors.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// A picked picture, cropped unchanged: a small JPEG.
class MenuE2EPicture final : public account::ImagePicker, public account::CropperDoor {
public:
    MenuE2EPicture() {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(52, 152, 219));
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
    }
    QCoro::Task<std::optional<media::PickedFile>> pickImage() override {
        media::PickedFile picked;
        picked.bytes = Bytes(jpeg.begin(), jpeg.end());
        picked.name = QStringLiteral("lab.jpg");
        picked.size = jpeg.size();
        std::optional<media::PickedFile> out = std::move(picked);
        co_return out;
    }
    QCoro::Task<std::optional<QByteArray>> crop(Bytes) override {
        std::optional<QByteArray> out = jpeg;
        co_return out;
    }
    QByteArray jpeg;
};

// How often the server list was asked to read again.
class MenuE2EList final : public community::ServerListActions {
public:
    void load() override {}
    QCoro::Task<void> refresh() override {
        ++refreshes;
        co_return;
    }
    void leave(QString) override {}
    void remove(QString) override {}
    int refreshes = 0;
};

class CommunityMenuE2E : public NetE2E {};

TEST_F(CommunityMenuE2E, TheOwnerSetsAndRemovesTheServerPictureAMemberIsRefused) {
    auto alice = newClient();
    auto bob = newClient();
    signUp(*alice, QStringLiteral("alice"));
    signUp(*bob, QStringLiteral("bob"));
    const ServerSummary server = runTask(ServerApi(alice->api).createServer(QStringLiteral("Kavru Lab")));
    const ServerInviteCode code = runTask(ServerInviteApi(alice->api).sharedCode(server.id));
    ASSERT_TRUE(runTask(ServerInviteApi(bob->api).redeem(code.code)).joined);

    MenuE2EPicture picture;
    shell::ViewDoors doors;
    QSignalSpy toasts(&doors, &shell::ViewDoors::toast);
    const auto english = [] { return QStringLiteral("en"); };

    AvatarApi aliceAvatars(alice->api);
    MenuE2EList aliceList;
    servers::FlowServerIcons aliceIcons(picture, picture, aliceAvatars, aliceList, doors, english);
    EXPECT_TRUE(runTask(aliceIcons.pickAndUpload(server.id)));
    EXPECT_EQ(aliceList.refreshes, 1);
    const auto iconOf = [&] {
        for (const ServerSummary& s : runTask(ServerApi(alice->api).listServers()))
            if (s.id == server.id) return s.icon;
        return std::optional<QString>();
    };
    EXPECT_TRUE(iconOf().has_value());

    AvatarApi bobAvatars(bob->api);
    MenuE2EList bobList;
    servers::FlowServerIcons bobIcons(picture, picture, bobAvatars, bobList, doors, english);
    EXPECT_FALSE(runTask(bobIcons.pickAndUpload(server.id)));
    EXPECT_FALSE(runTask(bobIcons.remove(server.id)));
    EXPECT_EQ(bobList.refreshes, 0);
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_TRUE(toasts.at(0).at(1).toBool());
    EXPECT_FALSE(toasts.at(0).at(0).toString().isEmpty());
    EXPECT_TRUE(iconOf().has_value());

    EXPECT_TRUE(runTask(aliceIcons.remove(server.id)));
    EXPECT_FALSE(iconOf().has_value());
}

}  // namespace
}  // namespace kavru::nete2e
