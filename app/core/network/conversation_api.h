/*
 * Declares the data exchanged for conversations, attachments, pictures and feedback, with a
 * request class for each group. Each class shares an ApiClient through client_ and holds no other
 * state, so the objects remember nothing between calls. For attachments the order lies with the
 * caller: mint gives the id and upload targets, remintParts asks for parts again, and commit or
 * abandon takes the id at the end. Picture requests can carry a stored stamp so that an unchanged
 * picture need not be sent again.
 */
#pragma once

#include "core/network/api_client.h"
#include "core/model/face_kind.h"

#include <QDateTime>
#include <QStringList>

namespace kavru {

// The service's view of a conversation.
struct Conversation {
    QString id;
    QString type;  // "direct" or "group"
    QDateTime createdAt;
    std::optional<QString> groupAdminId;
    // The raw base64 text; use groupName() for display, since this may be empty or undecodable.
    std::optional<QString> groupNameEnc;
    std::optional<QString> peerUserId;
    bool peerDeleted = false;
    std::optional<QString> icon;
    std::optional<QDateTime> lastActivity;

    // The decoded, trimmed group name; none when absent, empty or not base64.
    std::optional<QString> groupName() const;
    static Conversation fromJson(const Json& obj);
};

struct ConversationMember {
    QString userId;
    QString role;
    std::optional<QString> username;
    bool isBot = false;
    bool deleted = false;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    // An exact match: "Admin" or an unknown role gives false. fromJson takes the role as it comes,
    // so a new role does not make a member unreadable.
    bool isAdmin() const { return role == QLatin1String("admin"); }
    static ConversationMember fromJson(const Json& obj);
};

class ConversationApi {
public:
    explicit ConversationApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<std::vector<Conversation>> listConversations() const;
    QCoro::Task<Conversation> createConversation(const QString& peerUserId) const;
    QCoro::Task<Conversation> createGroup(const QByteArray& nameUtf8, const QStringList& memberIds) const;
    QCoro::Task<> updateGroupName(const QString& conversationId, const QByteArray& nameUtf8) const;
    QCoro::Task<std::vector<ConversationMember>> getMembers(const QString& conversationId) const;
    QCoro::Task<> addMember(const QString& conversationId, const QString& userId) const;
    QCoro::Task<> removeMember(const QString& conversationId, const QString& userId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

struct MintedPart {
    int64_t partNumber = 0;
    QString url;
    static MintedPart fromJson(const Json& obj);
};

struct MintedBlob {
    QString storageKey;
    std::optional<QString> uploadUrl;
    std::optional<QString> uploadId;
    // Is 0 when the answer named no part size, so test it before dividing by it.
    int64_t partSize = 0;
    std::vector<MintedPart> parts;
    static MintedBlob fromJson(const Json& obj);
};

struct MintedAttachment {
    QString attachmentId;
    QDateTime expiresAt;
    MintedBlob original;
    // Empty when the answer has no thumbnail, whereas original is required.
    std::optional<MintedBlob> thumbnail;
    static MintedAttachment fromJson(const Json& obj);
};

// What commit sends for one finished part; the number ties the etag to the MintedPart it was
// uploaded under.
struct UploadedPart {
    int64_t partNumber = 0;
    QString etag;
};

struct GrantedBlob {
    QString storageKey;
    QString url;
    static GrantedBlob fromJson(const Json& obj);
};

struct CopiedAttachment {
    QDateTime expiresAt;
    QString storageKey;
    std::optional<QString> thumbStorageKey;
    static CopiedAttachment fromJson(const Json& obj);
};

class AttachmentApi {
public:
    explicit AttachmentApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<MintedAttachment> mint(const QString& kind, const std::optional<QString>& serverId, int64_t size,
                                       const QString& surface, int64_t thumbSize) const;
    QCoro::Task<MintedBlob> remintParts(const QString& attachmentId, const std::vector<int64_t>& partNumbers) const;
    // The returned time comes from the commit answer and stands apart from the expiresAt that mint
    // gave.
    QCoro::Task<QDateTime> commit(const QString& attachmentId, const std::vector<UploadedPart>& parts) const;
    QCoro::Task<> abandon(const QString& attachmentId) const;
    QCoro::Task<std::vector<GrantedBlob>> grant(const QStringList& storageKeys) const;
    QCoro::Task<CopiedAttachment> copy(const QString& sourceKey, const QString& sourceThumbKey) const;

private:
    std::shared_ptr<ApiClient> client_;
};

enum class AvatarFetchStatus { found, notModified, notFound };

// The bytes are filled for found alone. Empty bytes with notModified mean that the stored picture
// still stands, not that there is none.
struct AvatarFetch {
    AvatarFetchStatus status = AvatarFetchStatus::notFound;
    QByteArray bytes;
};

// The If-None-Match value for a stored stamp: the stamp in double quotes,
// only when it is non-empty visible ASCII without quotes or backslashes.
std::optional<QByteArray> ifNoneMatchFor(const std::optional<QString>& stamp);

class AvatarApi {
public:
    explicit AvatarApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<AvatarFetch> fetchPicture(FaceKind kind, const QString& id,
                                          const std::optional<QString>& knownStamp) const;
    QCoro::Task<> uploadAvatar(const QByteArray& jpeg) const;
    QCoro::Task<> deleteAvatar() const;
    // An ArgumentError for the user kind, before anything is sent.
    QCoro::Task<> uploadIcon(FaceKind kind, const QString& id, const QByteArray& jpeg) const;
    // Refuses the user kind in the same way as uploadIcon.
    QCoro::Task<> deleteIcon(FaceKind kind, const QString& id) const;

private:
    std::shared_ptr<ApiClient> client_;
};

// The order matters: FeedbackApi::send and toString in enum_names.cpp index their tables by it.
enum class FeedbackType { bug, idea, other };

struct FeedbackOrigin {
    QString appVersion;
    QString platform;
    static FeedbackOrigin thisApp();
    Json toJson() const;
};

class FeedbackApi {
public:
    explicit FeedbackApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    // Takes the origin from the caller, so it need not be thisApp().
    QCoro::Task<> send(FeedbackType type, const QString& words, const FeedbackOrigin& origin) const;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
