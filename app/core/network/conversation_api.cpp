/*
 * Builds HTTP requests for conversations, attachments, pictures and feedback, and reads the JSON
 * answers into typed values. A method assembles a path and, where needed, a Json body, then hands
 * both to call::read with a reader, or to call::send when no result is decoded; fetchPicture
 * instead goes through the local fetch coroutine because it needs the status. The fromJson readers
 * check required fields, including a few that are not kept. Group names travel as base64 of UTF-8
 * bytes, encoded here on writing and decoded by Conversation::groupName.
 */
#include "core/network/conversation_api.h"

#include "base/build_info/build_info.h"
#include "base/bytes/encoding.h"
#include "base/net/path_builder.h"
#include "core/network/api_call.h"
#include "core/network/bot_api.h"

namespace kavru {

namespace {

PathBuilder conversations() {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("conversations"));
}
PathBuilder attachments() {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("attachments"));
}

// Standard base64 with padding: the bytes of "Team" become VGVhbQ==, which groupName turns back
// into the same text.
std::string base64Of(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

// Starts from an explicit array so that an empty list is sent as [].
Json stringList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list) {
        out.push_back(toStd(item));
    }
    return out;
}

PathBuilder picturePath(FaceKind kind, const QString& id) {
    switch (kind) {
    case FaceKind::user:
        return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("users")).id(id).seg(QStringLiteral("avatar"));
    case FaceKind::group:
        return conversations().id(id).seg(QStringLiteral("icon"));
    // Breaks to the return below the switch, which gives the function a result on each path; a
    // kind added without its own case would also get the server icon path.
    case FaceKind::server:
        break;
    }
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("servers")).id(id).seg(QStringLiteral("icon"));
}

// Needed because picturePath answers the user kind with an avatar path, so an icon call would
// otherwise reach that user's avatar. uploadIcon and deleteIcon are not coroutines, so the
// exception leaves the call itself and not the awaited task.
void refuseUserIcon(FaceKind kind) {
    if (kind == FaceKind::user) {
        throw ArgumentError(QStringLiteral("a user's picture is an avatar, not an icon"));
    }
}

// Takes the client and the request by value: a coroutine keeps its parameters in its frame, so the
// client stays alive while send is suspended even if the AvatarApi is gone.
QCoro::Task<AvatarFetch> fetch(std::shared_ptr<ApiClient> client, HttpRequest request) {
    const HttpResponse r = co_await client->send(std::move(request));
    AvatarFetch out;
    if (r.status == 200) {
        out.status = AvatarFetchStatus::found;
        out.bytes = r.body;
    } else if (r.status == 304) {
        out.status = AvatarFetchStatus::notModified;
    } else {
        // Covers each status other than 200 and 304; fetchPicture accepts just 404 besides those.
        out.status = AvatarFetchStatus::notFound;
    }
    co_return out;
}

}  // namespace

std::optional<QString> Conversation::groupName() const {
    if (!groupNameEnc || groupNameEnc->isEmpty()) {
        return std::nullopt;
    }
    // Only base64 is undone. "VGVhbQ==" gives Team, while "ICA=" decodes to two spaces, is trimmed
    // to nothing and counts as no name.
    const std::optional<Bytes> bytes = fromBase64(groupNameEnc->toStdString());
    if (!bytes) {
        return std::nullopt;
    }
    // The length is passed because the decoded bytes carry no terminator. Malformed UTF-8 does not
    // fail: Qt puts replacement characters in its place.
    const QString name =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())).trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

Conversation Conversation::fromJson(const Json& obj) {
    Conversation c;
    c.id = required<QString>(obj, "id");
    c.type = required<QString>(obj, "conv_type");
    if (c.type != QLatin1String("direct") && c.type != QLatin1String("group")) {
        throw JsonReadError("conv_type", "expected \"direct\" or \"group\"");
    }
    c.createdAt = required<QDateTime>(obj, "created_at");
    c.groupAdminId = optional<QString>(obj, "group_admin_id");
    c.groupNameEnc = optional<QString>(obj, "group_name_enc");
    c.peerUserId = optional<QString>(obj, "peer_user_id");
    c.peerDeleted = flag(obj, "peer_deleted");
    c.icon = optional<QString>(obj, "icon");
    // A count of milliseconds since 1970, unlike the date read for created_at: 1000 becomes
    // 00:00:01 UTC on 1 January 1970. A value of 0 is a real time, while an absent one leaves
    // lastActivity empty.
    if (const std::optional<int64_t> ms = optional<int64_t>(obj, "last_activity_ts")) {
        c.lastActivity = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }
    return c;
}

ConversationMember ConversationMember::fromJson(const Json& obj) {
    ConversationMember m;
    m.userId = required<QString>(obj, "user_id");
    m.role = required<QString>(obj, "role");
    m.username = optional<QString>(obj, "username");
    m.isBot = flag(obj, "is_bot");
    m.deleted = flag(obj, "deleted");
    m.displayName = optional<QString>(obj, "display_name");
    m.avatar = optional<QString>(obj, "avatar");
    // Called for its check alone: an answer without a readable joined_at is refused, though the
    // date is not kept.
    required<QDateTime>(obj, "joined_at");
    return m;
}

QCoro::Task<std::vector<Conversation>> ConversationApi::listConversations() const {
    return call::read<std::vector<Conversation>>(
        client_, call::request("GET", conversations().build()), [](const Json& obj) {
            return readObjects<Conversation>(requiredList(obj, "conversations"), "conversations",
                                             &Conversation::fromJson);
        });
}

QCoro::Task<Conversation> ConversationApi::createConversation(const QString& peerUserId) const {
    Json body{{"participant_id", toStd(peerUserId)}};
    return call::read<Conversation>(client_, call::request("POST", conversations().build(), std::move(body)),
                                    &Conversation::fromJson);
}

// The name must already be UTF-8, since its bytes are encoded unchanged and groupName later reads
// them as UTF-8. Blanks at the ends are sent too and fall away on reading.
QCoro::Task<Conversation> ConversationApi::createGroup(const QByteArray& nameUtf8, const QStringList& memberIds) const {
    Json body = Json::object();
    body["type"] = "group";
    body["group_name_enc"] = base64Of(nameUtf8);
    body["member_ids"] = stringList(memberIds);
    return call::read<Conversation>(client_, call::request("POST", conversations().build(), std::move(body)),
                                    &Conversation::fromJson);
}

// Nothing is returned, so a Conversation the caller already holds keeps its old groupNameEnc until
// the caller replaces it.
QCoro::Task<> ConversationApi::updateGroupName(const QString& conversationId, const QByteArray& nameUtf8) const {
    Json body = Json::object();
    body["group_name_enc"] = base64Of(nameUtf8);
    return call::send(client_, call::request("PUT", conversations().id(conversationId).build(), std::move(body)));
}

QCoro::Task<std::vector<ConversationMember>> ConversationApi::getMembers(const QString& conversationId) const {
    return call::read<std::vector<ConversationMember>>(
        client_, call::request("GET", conversations().id(conversationId).seg(QStringLiteral("members")).build()),
        [](const Json& obj) {
            return readObjects<ConversationMember>(requiredList(obj, "members"), "members",
                                                   &ConversationMember::fromJson);
        });
}

QCoro::Task<> ConversationApi::addMember(const QString& conversationId, const QString& userId) const {
    Json body{{"user_id", toStd(userId)}};
    return call::send(client_,
                      call::request("POST", conversations().id(conversationId).seg(QStringLiteral("members")).build(),
                                    std::move(body)));
}

QCoro::Task<> ConversationApi::removeMember(const QString& conversationId, const QString& userId) const {
    return call::send(
        client_,
        call::request("DELETE", conversations().id(conversationId).seg(QStringLiteral("members")).id(userId).build()));
}

MintedPart MintedPart::fromJson(const Json& obj) {
    return {requiredCount(obj, "part_number"), required<QString>(obj, "url")};
}

// Serves two answers, the blobs inside a mint and the reply to remintParts, so just storage_key is
// required. An answer without part_size gives 0, and the caller has to look at uploadUrl and parts
// to see which are there.
MintedBlob MintedBlob::fromJson(const Json& obj) {
    MintedBlob b;
    b.storageKey = required<QString>(obj, "storage_key");
    b.uploadUrl = optional<QString>(obj, "upload_url");
    b.uploadId = optional<QString>(obj, "upload_id");
    b.partSize = optionalCount(obj, "part_size").value_or(0);
    b.parts = readObjects<MintedPart>(optionalList(obj, "parts"), "parts", &MintedPart::fromJson);
    return b;
}

MintedAttachment MintedAttachment::fromJson(const Json& obj) {
    MintedAttachment m;
    m.attachmentId = required<QString>(obj, "attachment_id");
    m.expiresAt = required<QDateTime>(obj, "expires_at");
    // Looked up by hand so that a missing member and one of the wrong type, such as a string, give
    // the same error; the thumbnail below may be absent.
    const Json* original = memberOf(obj, "original");
    if (!original || !original->is_object()) {
        throw JsonReadError("original", "expected an object");
    }
    m.original = MintedBlob::fromJson(*original);
    if (const Json* thumb = optionalObject(obj, "thumbnail")) {
        m.thumbnail = MintedBlob::fromJson(*thumb);
    }
    return m;
}

GrantedBlob GrantedBlob::fromJson(const Json& obj) {
    // Both fields are QString and filled by position, so swapping them in GrantedBlob would
    // compile and silently exchange key and URL.
    GrantedBlob g{required<QString>(obj, "storage_key"), required<QString>(obj, "url")};
    required<QDateTime>(obj, "expires_at");
    return g;
}

CopiedAttachment CopiedAttachment::fromJson(const Json& obj) {
    CopiedAttachment c;
    c.expiresAt = required<QDateTime>(obj, "expires_at");
    c.storageKey = required<QString>(obj, "storage_key");
    const std::optional<QString> thumb = optional<QString>(obj, "thumb_storage_key");
    // An empty key is treated like a missing one, so thumbStorageKey holds either text or nothing.
    if (thumb && !thumb->isEmpty()) {
        c.thumbStorageKey = thumb;
    }
    required<QString>(obj, "attachment_id");
    return c;
}

QCoro::Task<MintedAttachment> AttachmentApi::mint(const QString& kind, const std::optional<QString>& serverId,
                                                  int64_t size, const QString& surface, int64_t thumbSize) const {
    Json body = Json::object();
    body["surface"] = toStd(surface);
    body["kind"] = toStd(kind);
    body["size"] = size;
    // Sent even when it is 0, in contrast to server_id, which is left out when the caller gives
    // none.
    body["thumb_size"] = thumbSize;
    if (serverId) {
        body["server_id"] = toStd(*serverId);
    }
    return call::read<MintedAttachment>(
        client_, call::request("POST", attachments().seg(QStringLiteral("mint")).build(), std::move(body)),
        &MintedAttachment::fromJson);
}

// Sends the part numbers in the caller's order. The answer is read as a whole MintedBlob, so it
// has to name its storage_key as well.
QCoro::Task<MintedBlob> AttachmentApi::remintParts(const QString& attachmentId,
                                                   const std::vector<int64_t>& partNumbers) const {
    Json parts = Json::array();
    for (int64_t n : partNumbers) {
        parts.push_back(n);
    }
    Json body = Json::object();
    body["parts"] = std::move(parts);
    return call::read<MintedBlob>(
        client_,
        call::request("POST", attachments().id(attachmentId).seg(QStringLiteral("parts")).build(), std::move(body)),
        &MintedBlob::fromJson);
}

QCoro::Task<QDateTime> AttachmentApi::commit(const QString& attachmentId,
                                             const std::vector<UploadedPart>& parts) const {
    Json list = Json::array();
    for (const auto& p : parts) {
        Json item = Json::object();
        item["part_number"] = p.partNumber;
        item["etag"] = toStd(p.etag);
        list.push_back(std::move(item));
    }
    Json body = Json::object();
    body["parts"] = std::move(list);
    return call::read<QDateTime>(
        client_,
        call::request("POST", attachments().id(attachmentId).seg(QStringLiteral("commit")).build(), std::move(body)),
        [](const Json& obj) { return required<QDateTime>(obj, "expires_at"); });
}

QCoro::Task<> AttachmentApi::abandon(const QString& attachmentId) const {
    return call::send(client_,
                      call::request("POST", attachments().id(attachmentId).seg(QStringLiteral("abandon")).build()));
}

QCoro::Task<std::vector<GrantedBlob>> AttachmentApi::grant(const QStringList& storageKeys) const {
    Json body = Json::object();
    body["storage_keys"] = stringList(storageKeys);
    return call::read<std::vector<GrantedBlob>>(
        client_, call::request("POST", attachments().seg(QStringLiteral("grant")).build(), std::move(body)),
        [](const Json& obj) {
            return readObjects<GrantedBlob>(requiredList(obj, "blobs"), "blobs", &GrantedBlob::fromJson);
        });
}

QCoro::Task<CopiedAttachment> AttachmentApi::copy(const QString& sourceKey, const QString& sourceThumbKey) const {
    Json body = Json::object();
    body["source_key"] = toStd(sourceKey);
    body["source_thumb_key"] = toStd(sourceThumbKey);
    return call::read<CopiedAttachment>(
        client_, call::request("POST", attachments().seg(QStringLiteral("copy")).build(), std::move(body)),
        &CopiedAttachment::fromJson);
}

std::optional<QByteArray> ifNoneMatchFor(const std::optional<QString>& stamp) {
    if (!stamp || stamp->isEmpty()) {
        return std::nullopt;
    }
    const QByteArray raw = stamp->toUtf8();
    for (const char c : raw) {
        // The cast makes the range test independent of whether char is signed. The first byte of
        // é, 0xC3, is then 195 and above 0x7E; a space, 0x20, and line breaks fall below 0x21,
        // which keeps them out of the header.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E || c == '"' || c == '\\') {
            return std::nullopt;
        }
    }
    return '"' + raw + '"';
}

QCoro::Task<AvatarFetch> AvatarApi::fetchPicture(FaceKind kind, const QString& id,
                                                 const std::optional<QString>& knownStamp) const {
    HttpRequest r = call::request("GET", picturePath(kind, id).build());
    // The header is added just when the stamp can be quoted; otherwise this is a plain GET that
    // asks for the picture unconditionally.
    if (const std::optional<QByteArray> tag = ifNoneMatchFor(knownStamp)) {
        r.setHeader("If-None-Match", *tag);
    }
    r.acceptedStatuses = {200, 304, 404};
    return fetch(client_, std::move(r));
}

QCoro::Task<> AvatarApi::uploadAvatar(const QByteArray& jpeg) const {
    return call::send(client_, jpegRequest(QStringLiteral("/v1/users/me/avatar"), jpeg));
}

QCoro::Task<> AvatarApi::deleteAvatar() const {
    return call::send(client_, call::request("DELETE", QStringLiteral("/v1/users/me/avatar")));
}

QCoro::Task<> AvatarApi::uploadIcon(FaceKind kind, const QString& id, const QByteArray& jpeg) const {
    refuseUserIcon(kind);
    return call::send(client_, jpegRequest(picturePath(kind, id).build(), jpeg));
}

QCoro::Task<> AvatarApi::deleteIcon(FaceKind kind, const QString& id) const {
    refuseUserIcon(kind);
    return call::send(client_, call::request("DELETE", picturePath(kind, id).build()));
}

FeedbackOrigin FeedbackOrigin::thisApp() {
    // The platform is a fixed text, not detected at run time.
    return {QString::fromLatin1(build::appVersion), QStringLiteral("macos")};
}

// These two keys are written again by FeedbackApi::send, which doesn't call this method; a renamed
// key has to change in both.
Json FeedbackOrigin::toJson() const {
    return Json{{"app_version", toStd(appVersion)}, {"platform", toStd(platform)}};
}

QCoro::Task<> FeedbackApi::send(FeedbackType type, const QString& words, const FeedbackOrigin& origin) const {
    // Indexed by the enum's value, so the order must match FeedbackType: idea is 1 and picks
    // "idea". These strings go out in the request, so changing one changes what the service gets.
    static constexpr const char* types[] = {"bug", "idea", "other"};
    Json body = Json::object();
    body["type"] = types[int(type)];
    // Blanks at both ends go; text made of blanks is still sent, as an empty string.
    body["words"] = toStd(words.trimmed());
    body["app_version"] = toStd(origin.appVersion);
    body["platform"] = toStd(origin.platform);
    return call::send(client_, call::request("POST", QStringLiteral("/v1/feedback"), std::move(body)));
}

}  // namespace kavru
