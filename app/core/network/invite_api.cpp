#include "core/network/invite_api.h"

#include "base/net/path_builder.h"
#include "core/network/api_call.h"

namespace kavru {

namespace {

constexpr CountedTextPair kInviteMembers{{"1 member", "%1 members"}, {nullptr, "%1 üye"}};

}  // namespace

std::optional<QString> normalizeServerInviteCode(const QString& text) {
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    QString out;
    for (QChar c : text.trimmed().toUpper()) {
        if (c == QLatin1Char('-') || c.isSpace()) {
            continue;
        }
        if (c == QLatin1Char('I') || c == QLatin1Char('L')) {
            c = QLatin1Char('1');
        } else if (c == QLatin1Char('O')) {
            c = QLatin1Char('0');
        }
        if (!alphabet.contains(c)) {
            return std::nullopt;
        }
        out.append(c);
    }
    if (out.size() != 7) {
        return std::nullopt;
    }
    return out.left(3) + QLatin1Char('-') + out.mid(3);
}

ServerInviteCode ServerInviteCode::fromJson(const Json& obj) {
    return {required<QString>(obj, "code"), required<QString>(obj, "invite_url")};
}

QString ServerInvitePreview::subtitleIn(TextLanguage lang) const {
    return kInviteMembers.pick(localeNameOf(lang), memberCount);
}

ServerInvitePreview ServerInvitePreview::fromJson(const Json& obj) {
    return {required<QString>(obj, "server_id"), optional<QString>(obj, "name").value_or(QString()),
            optionalCount(obj, "member_count").value_or(0)};
}

ServerJoinResult ServerJoinResult::fromJson(const Json& obj) {
    return {ServerSummary::fromJson(obj), optional<bool>(obj, "joined").value_or(false)};
}

InviteCreateData InviteCreateData::fromJson(const Json& obj) {
    required<QString>(obj, "token");
    return {required<QString>(obj, "invite_url")};
}

namespace {

PathBuilder serverInvites(const QString& serverId) {
    return PathBuilder(QStringLiteral("/v1"))
        .seg(QStringLiteral("servers"))
        .id(serverId)
        .seg(QStringLiteral("invites"));
}

PathBuilder invite(const QString& typedCode) {
    const std::optional<QString> code = normalizeServerInviteCode(typedCode);
    if (!code) {
        throw InvalidInviteCode();
    }
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("invites")).id(*code);
}

}  // namespace

QCoro::Task<ServerInviteCode> ServerInviteApi::sharedCode(const QString& serverId) const {
    return call::read<ServerInviteCode>(client_, call::request("GET", serverInvites(serverId).build()),
                                        &ServerInviteCode::fromJson);
}

QCoro::Task<ServerInviteCode> ServerInviteApi::regenerate(const QString& serverId) const {
    return call::read<ServerInviteCode>(client_, call::request("POST", serverInvites(serverId).build()),
                                        &ServerInviteCode::fromJson);
}

QCoro::Task<ServerInvitePreview> ServerInviteApi::preview(const QString& typedCode) const {
    return call::read<ServerInvitePreview>(client_, call::request("GET", invite(typedCode).build()),
                                           &ServerInvitePreview::fromJson);
}

QCoro::Task<ServerJoinResult> ServerInviteApi::redeem(const QString& typedCode) const {
    return call::read<ServerJoinResult>(client_,
                                        call::request("POST", invite(typedCode).seg(QStringLiteral("redeem")).build()),
                                        &ServerJoinResult::fromJson);
}

QCoro::Task<InviteCreateData> InviteApi::createInvite(const QString& conversationId) const {
    const QString path = PathBuilder(QStringLiteral("/v1"))
                             .seg(QStringLiteral("conversations"))
                             .id(conversationId)
                             .seg(QStringLiteral("invite"))
                             .build();
    return call::read<InviteCreateData>(client_, call::request("POST", path), &InviteCreateData::fromJson);
}

QCoro::Task<> InviteApi::acceptInvite(const QString& token) const {
    const QString path = PathBuilder(QStringLiteral("/v1"))
                             .seg(QStringLiteral("invites"))
                             .id(token)
                             .seg(QStringLiteral("accept"))
                             .build();
    return call::send(client_, call::request("POST", path));
}

}  // namespace kavru
