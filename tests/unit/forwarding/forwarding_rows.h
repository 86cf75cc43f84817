#pragma once

// Small makers of stored rows for the forwarding tests.

#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "proto/chat.pb.h"

namespace kavru::forwarding::test {

inline storage::Message messageRow(QString id, QString content, QString sender = QStringLiteral("u-bob"),
                                   QString conversation = QStringLiteral("c-1")) {
    storage::Message m;
    m.id = std::move(id);
    m.conversationId = std::move(conversation);
    m.senderId = std::move(sender);
    m.content = std::move(content);
    m.msgType = 0;
    m.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    m.status = 2;
    return m;
}

inline std::vector<uint8_t> attachmentBytes(std::string storageKey, std::string fileName = "photo.jpg",
                                            chat::v1::AttachmentKind kind = chat::v1::ATTACHMENT_KIND_IMAGE) {
    chat::v1::Attachment a;
    a.set_kind(kind);
    a.set_filename(fileName);
    a.set_storagekey(storageKey);
    a.set_size(7);
    const std::string wire = a.SerializeAsString();
    return std::vector<uint8_t>(wire.begin(), wire.end());
}

inline storage::Conversation directRow(QString id, QString peer, std::optional<QString> name) {
    storage::Conversation c;
    c.id = std::move(id);
    c.participantId = std::move(peer);
    c.participantName = std::move(name);
    c.convType = QStringLiteral("direct");
    return c;
}

inline storage::Conversation groupRow(QString id, std::optional<QString> name, int64_t members) {
    storage::Conversation c;
    c.id = std::move(id);
    c.participantId = QStringLiteral("u-first");
    c.groupName = std::move(name);
    c.memberCount = members;
    c.convType = QStringLiteral("group");
    return c;
}

inline storage::ForwardChannelDest channelDest(QString id, QString server, QString name,
                                               std::optional<QString> permissions, bool secret = false,
                                               QString serverName = QStringLiteral("Makers")) {
    storage::ForwardChannelDest d;
    d.channelId = std::move(id);
    d.serverId = std::move(server);
    d.channelName = std::move(name);
    d.serverName = std::move(serverName);
    d.permissions = std::move(permissions);
    d.isSecret = secret;
    return d;
}

}  // namespace kavru::forwarding::test
