#pragma once

// The grammar of the links that lead into the application: server invite
// codes (in our scheme and as web links on the service's web host),
// conversation invite tokens, bot add links; and the links of message text.

#include "core/network/invite_api.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kavru {

inline constexpr const char* kAppScheme = "kavru";

bool isAppScheme(const QUrl& uri);

// Invite codes have one definition, `normalizeServerInviteCode` of the
// invite API: the normal form "ABC-1234", or nothing when the text is not a
// code (typed I and L read as 1, O as 0; dashes and white space ignored).
bool isServerInviteCode(const QString& text);
// A UUID in either letter case, after trimming.
bool isConversationInviteToken(const QString& text);

// The code as written in the link (not normalised) or a conversation token.
// `webHost` is the service's web host ("kavru.app").
std::optional<QString> inviteTokenFromUri(const QUrl& uri, const QString& webHost);
std::optional<QString> botNameFromUri(const QUrl& uri);
// Trimmed, one leading "@" dropped, trimmed again; nothing when empty.
std::optional<QString> botNameFromTyped(const QString& text);
// "kavru://bot/" + name.
QString botAddLinkFor(const QString& name);
// "/servers/add-bot/" + the name encoded as one URI component.
QString addLinkLocation(const QString& name);
// "/servers/join/" + the code encoded as one URI component.
QString joinLocation(const QString& code);

bool isAppLink(const QUrl& uri, const QString& webHost);
// A server invite code or a bot name (a conversation invite opens nothing
// without the user's confirmation).
bool opensAScreen(const QUrl& uri, const QString& webHost);

struct TextLink {
    // UTF-16 offsets in the text; `end` is exclusive.
    qsizetype start = 0;
    qsizetype end = 0;
    QUrl uri;
    bool operator==(const TextLink&) const = default;
};

// The links of a message text, in text order.
std::vector<TextLink> findLinks(const QString& text, const QString& webHost);

}  // namespace kavru
