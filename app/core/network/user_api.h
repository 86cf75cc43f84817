#pragma once

#include "core/network/api_client.h"
#include "core/network/bot_models.h"
#include "core/settings/avatar_visibility.h"
#include "core/settings/preference_ports.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <variant>

#include <optional>
#include <vector>

namespace kavru {

class AppLocalizations;

// Whether a user may make bots, and how many.
struct MakerApproval {
    int64_t limit = 0;
    bool revoked = false;
    bool operator==(const MakerApproval&) const = default;
    static MakerApproval fromJson(const Json& obj);
};

struct UserProfile {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<QString> avatar;
    bool isBot = false;
    bool deleted = false;
    std::optional<MakerApproval> maker;
    // The privacy settings the service keeps; only the own user's answer
    // carries them.
    std::optional<bool> appearOffline;
    std::optional<AvatarVisibility> avatarVisibility;

    bool isDeletedUser() const { return deleted && !isBot; }
    std::optional<QString> listTitle() const;
    static UserProfile fromJson(const Json& obj);
};

struct MutualFriend {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
};

struct MutualServer {
    QString id;
    QString name;
    std::optional<QString> icon;
};

struct ProfileDoor {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<QString> avatar;
    std::optional<QDateTime> memberSince;
    std::vector<MutualFriend> mutualFriends;
    int64_t mutualFriendsTotal = 0;
    std::vector<MutualServer> mutualServers;
    int64_t mutualServersTotal = 0;
    bool isBot = false;
    bool deleted = false;
    std::vector<BotCommand> commands;
    int64_t commandCount = 0;

    bool isDeletedUser() const { return deleted && !isBot; }
    static ProfileDoor fromJson(const Json& obj);
};

struct HandOverCandidate {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
};

struct OwnedServer {
    QString id;
    QString name;
    std::optional<QString> icon;
    bool takenDown = false;
    std::vector<HandOverCandidate> members;
};

struct BotGoingWithAccount {
    QString id;
    std::optional<QString> username;
    std::optional<QString> displayName;
};

struct AccountDeletionFacts {
    std::vector<OwnedServer> servers;
    std::vector<BotGoingWithAccount> bots;
    bool deletable() const { return servers.empty(); }
    static AccountDeletionFacts fromJson(const Json& obj);
};

struct ICEServer {
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;
};

struct CallTokenResponse {
    QString livekitUrl;
    QString livekitToken;
    std::vector<ICEServer> iceServers;
    static CallTokenResponse fromJson(const Json& obj);
};

class VoiceChannelFullException : public std::exception {
public:
    const char* what() const noexcept override { return "VoiceChannelFullException"; }
};
class VoiceChannelGoneException : public std::exception {
public:
    const char* what() const noexcept override { return "VoiceChannelGoneException"; }
};

// Also the account settings the profile-picture visibility and appearing
// offline preferences change.
class UserApi final : public ProfileSettingsApi {
public:
    explicit UserApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<UserProfile> getUserById(const QString& userId) const;
    QCoro::Task<UserProfile> getMe() const;
    QCoro::Task<UserProfile> findByUsername(const QString& username) const;
    QCoro::Task<> updateSettings(std::optional<bool> appearOffline,
                                 std::optional<AvatarVisibility> avatarVisibility) const override;
    // A change given as none-inside clears the value (sent as "").
    QCoro::Task<UserProfile> updateProfile(std::optional<std::optional<QString>> displayName,
                                           std::optional<std::optional<QString>> bio) const;
    QCoro::Task<ProfileDoor> getProfile(const QString& userId) const;
    QCoro::Task<AccountDeletionFacts> deletionFacts() const;
    QCoro::Task<> deleteAccount(const QString& password) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class CallsApi {
public:
    explicit CallsApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<CallTokenResponse> getToken(const QString& conversationId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class VoiceChannelApi {
public:
    explicit VoiceChannelApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    // 409 with a code: VoiceChannelFullException; 404 with a code: VoiceChannelGoneException.
    QCoro::Task<CallTokenResponse> getToken(const QString& channelId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

enum class ReportPlace { direct, group, channel, secret };
enum class ReportReason { spam, harassment, hate, sexual, violence, childSafety, selfHarm, impersonation, other };

const char* wireName(ReportPlace place);
const char* wireName(ReportReason reason);
QString reasonLabel(ReportReason reason, const AppLocalizations& texts);

struct ReportedServer {
    QString serverId;
};
struct ReportedUser {
    QString userId;
    bool isBot = false;
};
struct ReportedMessage {
    ReportPlace place = ReportPlace::direct;
    QString scopeId;  // conversation id (direct, group) or channel id (channel, secret)
    QString messageId;
    QString senderId;
};
using ReportTarget = std::variant<ReportedServer, ReportedUser, ReportedMessage>;

struct ReportEvidenceItem {
    QString senderId;
    std::optional<QString> senderUsername;
    QString senderName;  // shown, not sent
    QDateTime sentAt;
    QString text;
    QStringList attachments;
    Json toJson() const;
};

// The body of a report: the subject's members, then the reason, words and evidence.
Json reportBody(const ReportTarget& target, const std::vector<ReportEvidenceItem>& evidence, ReportReason reason,
                const QString& words);

class ReportApi {
public:
    explicit ReportApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<> report(const ReportTarget& target, const std::vector<ReportEvidenceItem>& evidence,
                         ReportReason reason, const QString& words) const;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
