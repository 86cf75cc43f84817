#pragma once

// The server area's ports over other areas' services: the report sheet
// about a server through the window's doors, and a server's picture through
// the account's picture flow (pick, crop in the window's sheet, upload).

#include "features/account/picture_flow.h"
#include "features/servers/invite_friends.h"
#include "features/servers/servers_ports.h"

#include <functional>

namespace kavru {
class AvatarApi;
class ServerApi;
class ServiceRegistry;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::conversation {
class ConversationServices;
class ConversationRows;
}  // namespace kavru::conversation

namespace kavru::sync {
class MessageSender;
}

namespace kavru::community {
class ServerListActions;
}

namespace kavru::shell {
class ViewDoors;
}

namespace kavru::servers {

class ServerReportsThroughDoors final : public ServerReports {
public:
    explicit ServerReportsThroughDoors(shell::ViewDoors& doors) : doors_(doors) {}
    bool reportOffered() const override { return true; }
    void reportServer(const QString& serverName, const QString& serverId) override;

private:
    shell::ViewDoors& doors_;
};

// The picture uploaded as the server's icon, after which the server list
// reads again (rows and pictures); a refusal is toasted in the server
// picture's words and nothing is read again.
class FlowServerIcons final : public ServerIcons {
public:
    FlowServerIcons(account::ImagePicker& picker, account::CropperDoor& cropper, AvatarApi& api,
                    community::ServerListActions& list, shell::ViewDoors& doors, std::function<QString()> language)
        : picker_(picker), cropper_(cropper), api_(api), list_(list), doors_(doors), language_(std::move(language)) {}

    QCoro::Task<bool> pickAndUpload(QString serverId) override;
    QCoro::Task<bool> remove(QString serverId) override;

private:
    bool settleServerIcon(const account::PictureOutcome& outcome);
    QCoro::Task<> uploadServerIcon(QString serverId, QByteArray jpeg);

    account::ImagePicker& picker_;
    account::CropperDoor& cropper_;
    AvatarApi& api_;
    community::ServerListActions& list_;
    shell::ViewDoors& doors_;
    std::function<QString()> language_;
};

// The stored friends, the server's roster from the service, and the link
// sent through the direct conversation with the friend (made when there is
// none) like any message typed there.
class ConversationInviteFriends final : public InviteFriends {
public:
    ConversationInviteFriends(storage::AppDatabase& db, ServerApi& servers,
                              conversation::ConversationServices& conversations, conversation::ConversationRows& rows,
                              sync::MessageSender& sender)
        : db_(db), servers_(servers), conversations_(conversations), rows_(rows), sender_(sender) {}
    QCoro::Task<std::vector<storage::Friend>> all() override;
    QCoro::Task<QSet<QString>> memberIds(QString serverId) override;
    QCoro::Task<sync::MessageSendResult> send(QString userId, QString text) override;

private:
    storage::AppDatabase& db_;
    ServerApi& servers_;
    conversation::ConversationServices& conversations_;
    conversation::ConversationRows& rows_;
    sync::MessageSender& sender_;
};

// Registers the ports above; `registerServers` does.
void registerServersBindings(ServiceRegistry& registry, std::function<QString()> language);

}  // namespace kavru::servers
