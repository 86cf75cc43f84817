#include "shared/thread/thread_row.h"

#include "shared/thread/link_text.h"

#include "core/messages/message_status.h"
#include "core/messages/replies.h"
#include "proto/chat.pb.h"

#include <QVariantList>

namespace kavru::thread {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string raw(const QByteArray& b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

ThreadAttachment::Kind kindOf(int value) {
    switch (value) {
    case 1:
        return ThreadAttachment::Kind::image;
    case 2:
        return ThreadAttachment::Kind::video;
    case 3:
        return ThreadAttachment::Kind::file;
    default:
        return ThreadAttachment::Kind::unspecified;
    }
}

QString kindName(ThreadAttachment::Kind kind) {
    switch (kind) {
    case ThreadAttachment::Kind::image:
        return QStringLiteral("image");
    case ThreadAttachment::Kind::video:
        return QStringLiteral("video");
    case ThreadAttachment::Kind::file:
        return QStringLiteral("file");
    case ThreadAttachment::Kind::unspecified:
        break;
    }
    return QStringLiteral("unspecified");
}

}  // namespace

ThreadAttachment ThreadAttachment::fromProto(const chat::v1::Attachment& p) {
    ThreadAttachment a;
    a.kind = kindOf(static_cast<int>(p.kind()));
    a.filename = q(p.filename());
    a.size = p.size();
    a.storageKey = q(p.storagekey());
    a.thumbStorageKey = q(p.thumbstoragekey());
    a.key = bytes(p.key());
    a.thumbKey = bytes(p.thumbkey());
    a.digest = bytes(p.digest());
    a.blurhash = q(p.blurhash());
    a.width = p.width();
    a.height = p.height();
    a.durationMs = p.duration();
    a.expiresAt = p.expiresat();
    return a;
}

std::optional<ThreadAttachment> ThreadAttachment::parse(const QByteArray& stored) {
    if (stored.isEmpty()) return std::nullopt;
    chat::v1::Attachment p;
    if (!p.ParseFromArray(stored.constData(), static_cast<int>(stored.size()))) return std::nullopt;
    return fromProto(p);
}

chat::v1::Attachment ThreadAttachment::toProto() const {
    chat::v1::Attachment p;
    p.set_kind(static_cast<chat::v1::AttachmentKind>(static_cast<int>(kind)));
    p.set_filename(s(filename));
    p.set_size(size);
    p.set_storagekey(s(storageKey));
    p.set_thumbstoragekey(s(thumbStorageKey));
    p.set_key(raw(key));
    p.set_thumbkey(raw(thumbKey));
    p.set_digest(raw(digest));
    p.set_blurhash(s(blurhash));
    p.set_width(width);
    p.set_height(height);
    p.set_duration(durationMs);
    p.set_expiresat(expiresAt);
    return p;
}

QVariantMap ThreadAttachment::toVariant() const {
    return {
        {QStringLiteral("kind"), kindName(kind)},
        {QStringLiteral("filename"), filename},
        {QStringLiteral("size"), static_cast<qulonglong>(size)},
        {QStringLiteral("storageKey"), storageKey},
        {QStringLiteral("thumbStorageKey"), thumbStorageKey},
        {QStringLiteral("blurhash"), blurhash},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("durationMs"), static_cast<qulonglong>(durationMs)},
        {QStringLiteral("expiresAt"), static_cast<qlonglong>(expiresAt)},
    };
}

QVariantMap ThreadReply::toVariant() const {
    QVariantMap m{
        {QStringLiteral("targetId"), targetId},   {QStringLiteral("authorUserId"), authorUserId},
        {QStringLiteral("mine"), mine},           {QStringLiteral("text"), text},
        {QStringLiteral("kind"), kindName(kind)}, {QStringLiteral("fileName"), fileName},
        {QStringLiteral("deleted"), deleted},
    };
    if (authorLabel) m.insert(QStringLiteral("authorLabel"), *authorLabel);
    return m;
}

std::vector<storage::ReactionTally> reactionTalliesOf(const storage::ReactionMap& map, const QString& messageId) {
    for (const auto& [id, tallies] : map)
        if (id == messageId) return tallies;
    return {};
}

bool ThreadRow::isSystem() const {
    return messages::isSystemMsgType(msgType);
}

ThreadRow ThreadRow::ofMessage(const storage::Message& m, const QString& ownUserId) {
    ThreadRow row;
    row.id = m.id;
    row.conversationId = m.conversationId;
    row.senderId = m.senderId;
    row.mine = !ownUserId.isEmpty() && m.senderId == ownUserId;
    row.content = m.content;
    row.msgType = m.msgType;
    row.unreadable = m.unreadable;
    row.forwarded = m.forwarded;
    row.createdAt = m.createdAt;
    row.editedAt = m.editedAt;
    row.status = m.status;
    row.deletedBy = m.deletedBy;
    if (m.attachment && !m.unreadable) {
        const auto& blob = *m.attachment;
        row.attachment = ThreadAttachment::parse(
            QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size())));
    }
    if (const auto stored = messages::StoredReply::ofRow(m)) {
        ThreadReply reply;
        reply.targetId = stored->rowId;
        reply.authorUserId = stored->quote.authorUserId;
        reply.mine = !ownUserId.isEmpty() && stored->quote.authorUserId == ownUserId;
        reply.text = stored->quote.text;
        reply.kind = kindOf(static_cast<int>(stored->quote.kind));
        reply.fileName = stored->quote.fileName;
        reply.deleted = stored->quote.deleted;
        row.reply = std::move(reply);
    }
    return row;
}

QVariantList ThreadRow::reactionList(const QString& ownUserId) const {
    QVariantList tallies;
    tallies.reserve(static_cast<qsizetype>(reactions.size()));
    for (const auto& t : reactions) {
        tallies.append(QVariantMap{
            {QStringLiteral("emoji"), t.emoji},
            {QStringLiteral("count"), static_cast<qlonglong>(t.count ? *t.count : t.reactorIds.size())},
            {QStringLiteral("mine"), t.isMine(ownUserId)},
        });
    }
    return tallies;
}

QVariantMap ThreadRow::toVariant(const QString& ownUserId) const {
    const QVariantList tallies = reactionList(ownUserId);
    QVariantMap m{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversationId"), conversationId},
        {QStringLiteral("senderId"), senderId},
        {QStringLiteral("mine"), mine},
        {QStringLiteral("content"), content},
        {QStringLiteral("msgType"), static_cast<qlonglong>(msgType)},
        {QStringLiteral("system"), isSystem()},
        {QStringLiteral("unreadable"), unreadable},
        {QStringLiteral("forwarded"), forwarded},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("edited"), editedAt.has_value()},
        {QStringLiteral("status"), static_cast<qlonglong>(status)},
        {QStringLiteral("failed"), failed()},
        {QStringLiteral("deleted"), deletedBy.has_value()},
        {QStringLiteral("deletedBy"), deletedBy ? storage::deletedByName(*deletedBy) : QString()},
        {QStringLiteral("reply"), reply ? QVariant(reply->toVariant()) : QVariant()},
        {QStringLiteral("reactions"), tallies},
        {QStringLiteral("attachment"), attachment ? QVariant(attachment->toVariant()) : QVariant()},
        {QStringLiteral("descriptor"), attachment ? QVariant::fromValue(*attachment) : QVariant()},
        {QStringLiteral("uploading"), uploading()},
        {QStringLiteral("senderLabel"), senderLabel.value_or(QString())},
        {QStringLiteral("faceName"), faceName},
        {QStringLiteral("showSender"), showSender},
        {QStringLiteral("labelsLoading"), labelsLoading},
        {QStringLiteral("senderOpens"), senderOpens},
        {QStringLiteral("hasGutter"), hasGutter()},
        {QStringLiteral("startsRun"), startsRun},
        {QStringLiteral("endsRun"), endsRun},
        {QStringLiteral("crossesDay"), crossesDay},
        {QStringLiteral("highlighted"), highlighted},
        {QStringLiteral("retryable"), retryable},
        {QStringLiteral("failureNote"), failureNote.value_or(QString())},
        {QStringLiteral("cancellable"), cancellable},
        {QStringLiteral("uploadsAhead"), uploadsAhead},
        {QStringLiteral("mentions"), mentionRunList(mentions)},
    };
    if (editedAt) m.insert(QStringLiteral("editedAt"), *editedAt);
    return m;
}

}  // namespace kavru::thread
