#include "core/network/user_api.h"

#include "base/net/path_builder.h"
#include "core/network/api_call.h"
#include "l10n/app_localizations.h"

namespace kavru {

namespace {

PathBuilder users() {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("users"));
}

// A list member holding objects: a non-list gives nothing; non-objects are skipped.
template <class T>
std::vector<T> skippingObjects(const Json& obj, const char* key, T (*read)(const Json&)) {
    std::vector<T> out;
    const Json* list = memberOf(obj, key);
    if (!list || !list->is_array()) {
        return out;
    }
    for (const Json& item : *list) {
        if (item.is_object()) {
            out.push_back(read(item));
        }
    }
    return out;
}

MutualFriend mutualFriend(const Json& o) {
    return MutualFriend{required<QString>(o, "user_id"), optional<QString>(o, "username"),
                        optional<QString>(o, "display_name"), optional<QString>(o, "avatar")};
}

MutualServer mutualServer(const Json& o) {
    return MutualServer{required<QString>(o, "id"), optional<QString>(o, "name").value_or(QString()),
                        optional<QString>(o, "icon")};
}

HandOverCandidate candidate(const Json& o) {
    return HandOverCandidate{required<QString>(o, "user_id"), optional<QString>(o, "username"),
                             optional<QString>(o, "display_name"), optional<QString>(o, "avatar")};
}

OwnedServer ownedServer(const Json& o) {
    return OwnedServer{required<QString>(o, "id"), optional<QString>(o, "name").value_or(QString()),
                       optional<QString>(o, "icon"), flag(o, "taken_down"),
                       skippingObjects<HandOverCandidate>(o, "members", &candidate)};
}

BotGoingWithAccount botGoing(const Json& o) {
    return BotGoingWithAccount{required<QString>(o, "id"), optional<QString>(o, "username"),
                               optional<QString>(o, "display_name")};
}

ICEServer iceServer(const Json& o) {
    ICEServer out;
    const Json& urls = requiredList(o, "urls");
    for (const Json& u : urls) {
        if (!u.is_string()) {
            throw JsonReadError("urls", "holds an item that is not a string");
        }
        out.urls.push_back(QString::fromStdString(u.get_ref<const std::string&>()));
    }
    out.username = optional<QString>(o, "username");
    out.credential = optional<QString>(o, "credential");
    return out;
}

template <class T>
void mutualTab(const Json& obj, const char* key, std::vector<T>& items, int64_t& total, T (*read)(const Json&)) {
    const Json* tab = memberOf(obj, key);
    if (!tab || !tab->is_object()) {
        return;
    }
    items = skippingObjects<T>(*tab, "items", read);
    total = optionalCount(*tab, "total").value_or(0);
}

}  // namespace

MakerApproval MakerApproval::fromJson(const Json& obj) {
    return MakerApproval{optionalCount(obj, "limit").value_or(0), flag(obj, "revoked")};
}

std::optional<QString> UserProfile::listTitle() const {
    if (username && !username->trimmed().isEmpty()) {
        return username->trimmed();
    }
    return std::nullopt;
}

UserProfile UserProfile::fromJson(const Json& obj) {
    UserProfile out;
    out.userId = required<QString>(obj, "user_id");
    out.username = optional<QString>(obj, "username");
    out.displayName = optional<QString>(obj, "display_name");
    out.bio = optional<QString>(obj, "bio");
    out.avatar = optional<QString>(obj, "avatar");
    out.isBot = flag(obj, "is_bot");
    out.deleted = flag(obj, "deleted");
    const Json* maker = memberOf(obj, "maker");
    if (maker && maker->is_object()) {
        out.maker = MakerApproval::fromJson(*maker);
    }
    const Json* appearOffline = memberOf(obj, "appear_offline");
    if (appearOffline && appearOffline->is_boolean()) out.appearOffline = appearOffline->get<bool>();
    const Json* visibility = memberOf(obj, "avatar_visibility");
    if (visibility && visibility->is_string())
        out.avatarVisibility = AvatarVisibilityWire::parse(QString::fromStdString(visibility->get<std::string>()));
    return out;
}

ProfileDoor ProfileDoor::fromJson(const Json& obj) {
    ProfileDoor out;
    out.userId = required<QString>(obj, "user_id");
    out.username = optional<QString>(obj, "username");
    out.displayName = optional<QString>(obj, "display_name");
    out.bio = optional<QString>(obj, "bio");
    out.avatar = optional<QString>(obj, "avatar");
    out.memberSince = lenient<QDateTime>(obj, "member_since");
    mutualTab<MutualFriend>(obj, "mutual_friends", out.mutualFriends, out.mutualFriendsTotal, &mutualFriend);
    mutualTab<MutualServer>(obj, "mutual_servers", out.mutualServers, out.mutualServersTotal, &mutualServer);
    out.isBot = flag(obj, "is_bot");
    out.deleted = flag(obj, "deleted");
    if (const Json* commands = memberOf(obj, "commands")) {
        out.commands = BotCommand::listFrom(*commands);
    }
    out.commandCount = optionalCount(obj, "command_count").value_or(0);
    return out;
}

AccountDeletionFacts AccountDeletionFacts::fromJson(const Json& obj) {
    return AccountDeletionFacts{skippingObjects<OwnedServer>(obj, "servers", &ownedServer),
                                skippingObjects<BotGoingWithAccount>(obj, "bots", &botGoing)};
}

CallTokenResponse CallTokenResponse::fromJson(const Json& obj) {
    CallTokenResponse out;
    out.livekitUrl = required<QString>(obj, "livekit_url");
    out.livekitToken = required<QString>(obj, "livekit_token");
    out.iceServers = readObjects<ICEServer>(requiredList(obj, "ice_servers"), "ice_servers", &iceServer);
    required<QDateTime>(obj, "expires_at");
    return out;
}

QCoro::Task<UserProfile> UserApi::getUserById(const QString& userId) const {
    return call::read<UserProfile>(client_, call::request("GET", users().id(userId).build()), &UserProfile::fromJson);
}

QCoro::Task<UserProfile> UserApi::getMe() const {
    return call::read<UserProfile>(client_, call::request("GET", QStringLiteral("/v1/users/me")),
                                   &UserProfile::fromJson);
}

QCoro::Task<UserProfile> UserApi::findByUsername(const QString& username) const {
    const QString path = users().seg(QStringLiteral("by-username")).id(username.trimmed().toLower()).build();
    return call::read<UserProfile>(client_, call::request("GET", path), &UserProfile::fromJson);
}

QCoro::Task<> UserApi::updateSettings(std::optional<bool> appearOffline,
                                      std::optional<AvatarVisibility> avatarVisibility) const {
    Json body = Json::object();
    if (appearOffline) {
        body["appear_offline"] = *appearOffline;
    }
    if (avatarVisibility) {
        body["avatar_visibility"] = *avatarVisibility == AvatarVisibility::friends ? "friends" : "public";
    }
    return call::send(client_, call::request("PATCH", QStringLiteral("/v1/users/me/settings"), std::move(body)));
}

QCoro::Task<UserProfile> UserApi::updateProfile(std::optional<std::optional<QString>> displayName,
                                                std::optional<std::optional<QString>> bio) const {
    Json body = Json::object();
    if (displayName) {
        body["display_name"] = toStd(displayName->value_or(QString()));
    }
    if (bio) {
        body["bio"] = toStd(bio->value_or(QString()));
    }
    return call::read<UserProfile>(client_, call::request("PATCH", QStringLiteral("/v1/users/me"), std::move(body)),
                                   &UserProfile::fromJson);
}

QCoro::Task<ProfileDoor> UserApi::getProfile(const QString& userId) const {
    return call::read<ProfileDoor>(client_,
                                   call::request("GET", users().id(userId).seg(QStringLiteral("profile")).build()),
                                   &ProfileDoor::fromJson);
}

QCoro::Task<AccountDeletionFacts> UserApi::deletionFacts() const {
    return call::readOrEmpty<AccountDeletionFacts>(
        client_, call::request("GET", QStringLiteral("/v1/users/me/deletion")), &AccountDeletionFacts::fromJson);
}

QCoro::Task<> UserApi::deleteAccount(const QString& password) const {
    Json body{{"password", toStd(password)}};
    return call::send(client_, call::request("DELETE", QStringLiteral("/v1/users/me"), std::move(body)));
}

QCoro::Task<CallTokenResponse> CallsApi::getToken(const QString& conversationId) const {
    Json body{{"conversation_id", toStd(conversationId)}};
    return call::read<CallTokenResponse>(client_,
                                         call::request("POST", QStringLiteral("/v1/calls/token"), std::move(body)),
                                         &CallTokenResponse::fromJson);
}

namespace {

QCoro::Task<CallTokenResponse> voiceToken(std::shared_ptr<ApiClient> client, HttpRequest request) {
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await client->send(std::move(request));
    } catch (const HttpFailure&) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const std::optional<ApiException> e = apiExceptionOf(failure)) {
            if (e->status() == 409) {
                throw VoiceChannelFullException();
            }
            if (e->status() == 404) {
                throw VoiceChannelGoneException();
            }
        }
        std::rethrow_exception(failure);
    }
    co_return readAnswer(*response, &CallTokenResponse::fromJson);
}

}  // namespace

QCoro::Task<CallTokenResponse> VoiceChannelApi::getToken(const QString& channelId) const {
    const QString path = PathBuilder(QStringLiteral("/v1"))
                             .seg(QStringLiteral("channels"))
                             .id(channelId)
                             .seg(QStringLiteral("voice-token"))
                             .build();
    return voiceToken(client_, call::request("POST", path));
}

const char* wireName(ReportPlace place) {
    static constexpr const char* names[] = {"direct", "group", "channel", "secret"};
    return names[int(place)];
}

const char* wireName(ReportReason reason) {
    static constexpr const char* names[] = {"spam",         "harassment", "hate",          "sexual", "violence",
                                            "child_safety", "self_harm",  "impersonation", "other"};
    return names[int(reason)];
}

QString reasonLabel(ReportReason reason, const AppLocalizations& texts) {
    static constexpr TextPair labels[] = {{"Spam", "Spam"},
                                          {"Harassment or bullying", "Taciz veya zorbalık"},
                                          {"Hate", "Nefret"},
                                          {"Sexual content", "Cinsel içerik"},
                                          {"Violence or threats", "Şiddet veya tehdit"},
                                          {"Child safety", "Çocuk güvenliği"},
                                          {"Self-harm", "Kendine zarar verme"},
                                          {"Impersonation", "Başkasının kimliğine bürünme"},
                                          {"Something else", "Başka bir şey"}};
    return labels[int(reason)].pick(texts);
}

Json ReportEvidenceItem::toJson() const {
    Json out{{"sender_id", toStd(senderId)}};
    if (senderUsername) {
        out["sender_username"] = toStd(*senderUsername);
    }
    out["sent_at"] = toStd(sentAt.toUTC().toString(Qt::ISODateWithMs));
    out["text"] = toStd(text);
    if (!attachments.isEmpty()) {
        Json list = Json::array();
        for (const QString& name : attachments) {
            list.push_back(toStd(name));
        }
        out["attachments"] = std::move(list);
    }
    return out;
}

Json reportBody(const ReportTarget& target, const std::vector<ReportEvidenceItem>& evidence, ReportReason reason,
                const QString& words) {
    Json body = Json::object();
    if (const auto* server = std::get_if<ReportedServer>(&target)) {
        body["kind"] = "server";
        body["server_id"] = toStd(server->serverId);
    } else if (const auto* user = std::get_if<ReportedUser>(&target)) {
        body["kind"] = user->isBot ? "bot" : "user";
        body["user_id"] = toStd(user->userId);
    } else {
        const auto& message = std::get<ReportedMessage>(target);
        Json m = Json::object();
        m["place"] = wireName(message.place);
        const bool inChannel = message.place == ReportPlace::channel || message.place == ReportPlace::secret;
        m[inChannel ? "channel_id" : "conversation_id"] = toStd(message.scopeId);
        m["message_id"] = toStd(message.messageId);
        if (message.place != ReportPlace::channel) {
            m["sender_id"] = toStd(message.senderId);
        }
        body["kind"] = "message";
        body["message"] = std::move(m);
    }
    body["reason"] = wireName(reason);
    const QString trimmed = words.trimmed();
    if (!trimmed.isEmpty()) {
        body["words"] = toStd(trimmed);
    }
    if (!evidence.empty()) {
        Json list = Json::array();
        for (const auto& item : evidence) {
            list.push_back(item.toJson());
        }
        body["evidence"] = std::move(list);
    }
    return body;
}

QCoro::Task<> ReportApi::report(const ReportTarget& target, const std::vector<ReportEvidenceItem>& evidence,
                                ReportReason reason, const QString& words) const {
    return call::send(
        client_, call::request("POST", QStringLiteral("/v1/reports"), reportBody(target, evidence, reason, words)));
}

}  // namespace kavru
