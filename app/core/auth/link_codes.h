#pragma once

// The codes app links carry: server invite codes (seven characters of a
// Crockford-like alphabet, written "ABC-DEFG"), conversation invite tokens
// (UUIDs) and the locations they open.

#include <QString>

#include <optional>

namespace kavru::auth {

// The normal form "XXX-XXXX", or none when `text` is not a server invite code.
std::optional<QString> normalizeServerInviteCode(const QString& text);
bool isServerInviteCode(const QString& text);
// The trimmed text is a UUID.
bool isConversationInviteToken(const QString& text);
// "/servers/join/" + the percent-encoded code.
QString joinServerLocation(const QString& code);
// "/servers/add-bot/" + the percent-encoded bot name.
QString addLinkLocation(const QString& botName);

}  // namespace kavru::auth
