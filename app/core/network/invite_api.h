#pragma once

#include "core/network/api_client.h"
#include "core/network/refusal_texts.h"
#include "core/network/server_api.h"

namespace kavru {

// The canonical form of a server invite code ("ABC-D3F0"), or none.
std::optional<QString> normalizeServerInviteCode(const QString& text);

// A text that is no server invite code; raised before any request.
class InvalidInviteCode : public std::exception {
public:
    const char* what() const noexcept override { return "That doesn't look like an invite code."; }
};

struct ServerInviteCode {
    QString code;
    QString inviteUrl;
    static ServerInviteCode fromJson(const Json& obj);
};

struct ServerInvitePreview {
    QString serverId;
    QString name;
    int64_t memberCount = 0;
    // "1 member" / "12 members"; "1 üye" / "12 üye".
    QString subtitleIn(TextLanguage lang) const;
    QString subtitleIn(const AppLocalizations& texts) const { return subtitleIn(languageOf(texts)); }
    static ServerInvitePreview fromJson(const Json& obj);
};

struct ServerJoinResult {
    ServerSummary server;
    bool joined = false;
    static ServerJoinResult fromJson(const Json& obj);
};

struct InviteCreateData {
    QString inviteUrl;
    static InviteCreateData fromJson(const Json& obj);
};

class ServerInviteApi {
public:
    explicit ServerInviteApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<ServerInviteCode> sharedCode(const QString& serverId) const;
    QCoro::Task<ServerInviteCode> regenerate(const QString& serverId) const;
    // Throw InvalidInviteCode, sending nothing, for a text that is no code.
    QCoro::Task<ServerInvitePreview> preview(const QString& typedCode) const;
    QCoro::Task<ServerJoinResult> redeem(const QString& typedCode) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class InviteApi {
public:
    explicit InviteApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<InviteCreateData> createInvite(const QString& conversationId) const;
    QCoro::Task<> acceptInvite(const QString& token) const;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
