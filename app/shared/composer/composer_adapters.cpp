/*
 * Answers the composer's questions about a row by joining the surface's current state with the
 * shared rules in messages. Sends and edits go straight to the surface, and the Completer moves
 * along with them, so finishing it is then up to the surface. Chats add a check on sending to the
 * edit and reply rules; secret channels add mentions built from their directory.
 */
#include "shared/composer/composer_adapters.h"

#include "core/messages/change_rules.h"
#include "l10n/app_localizations.h"
#include "shared/composer/composer_texts.h"

namespace kavru {
namespace {

// These have to equal the msgType and status numbers in stored rows, since repliableRow compares
// them directly.
constexpr int64_t kNewDeviceNotice = 100;
constexpr int64_t kSecretReaderNotice = 101;
constexpr int64_t kStatusSending = 0;
constexpr int64_t kStatusFailed = 4;

}  // namespace

QString handedBackLine(const AppLocalizations& texts, std::optional<SendHoldReason> reason) {
    // No hold gives an empty line.
    if (!reason) return {};
    switch (*reason) {
    case SendHoldReason::rateLimited:
        return composer::kSlowDown.pick(texts);
    case SendHoldReason::tryAgain:
        return composer::kTryAgainSoon.pick(texts);
    }
    return {};
}

bool repliableRow(const storage::Message& row) {
    return row.msgType != kNewDeviceNotice && row.msgType != kSecretReaderNotice && !row.deletedBy && !row.unreadable &&
           row.status != kStatusSending && row.status != kStatusFailed;
}

// --------------------------------------------------------- stored messages

void StoredMessageComposer::send(const QString& body, const std::optional<storage::Message>& replyTo,
                                 Completer<bool> done) {
    surface_.sendMessage(body, replyTo, std::move(done));
}

void StoredMessageComposer::edit(const storage::Message& row, const QString& body, Completer<bool> done) {
    surface_.editMessage(row, body, std::move(done));
}

bool StoredMessageComposer::offersDelete(const storage::Message& row) const {
    // Moderating has a say here but not in offersEdit, which passes the user's id alone.
    return messages::deletable(row, surface_.moderates(), surface_.selfUserId());
}

bool StoredMessageComposer::takesWords(const storage::Message& row, const QString& body) const {
    return messages::takesWords(row, body);
}

bool StoredMessageComposer::isDeleted(const storage::Message& row) const {
    return row.deletedBy.has_value();
}

std::optional<QString> StoredMessageComposer::idOf(const storage::Message& row) const {
    // An empty id is reported as none, so callers need not test for an empty string.
    if (row.id.isEmpty()) return std::nullopt;
    return row.id;
}

QString StoredMessageComposer::textOf(const storage::Message& row) const {
    return row.content;
}

// ------------------------------------------------------------------ chats

bool ChatComposer::offersEdit(const storage::Message& row) const {
    // Asked anew on each call, so a chat that closes loses edit and reply at once; offersDelete
    // does not look at it.
    return !chat_.cannotSend() && messages::editable(row, chat_.selfUserId());
}

bool ChatComposer::offersReply(const storage::Message& row) const {
    return !chat_.cannotSend() && repliableRow(row);
}

MentionDraft ChatComposer::draftOf(const QString& text) const {
    return MentionDraft{text, {}};
}

// -------------------------------------------------------- secret channels

bool SecretChannelComposer::offersEdit(const storage::Message& row) const {
    return messages::editable(row, channel_.selfUserId());
}

bool SecretChannelComposer::offersReply(const storage::Message& row) const {
    return repliableRow(row);
}

MentionDraft SecretChannelComposer::draftOf(const QString& text) const {
    // The directory is fetched for each draft, so mentions are rendered with the names the channel
    // has at that moment.
    return mentionDraft(texts_, text, channel_.directory());
}

}  // namespace kavru
