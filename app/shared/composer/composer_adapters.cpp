#include "shared/composer/composer_adapters.h"

#include "core/messages/change_rules.h"
#include "l10n/app_localizations.h"
#include "shared/composer/composer_texts.h"

namespace kavru {
namespace {

constexpr int64_t kNewDeviceNotice = 100;
constexpr int64_t kSecretReaderNotice = 101;
constexpr int64_t kStatusSending = 0;
constexpr int64_t kStatusFailed = 4;

}  // namespace

QString handedBackLine(const AppLocalizations& texts, std::optional<SendHoldReason> reason) {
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

// ------------------------------------------------------------------ chats

void ChatComposer::send(const QString& body, const std::optional<storage::Message>& replyTo, Completer<bool> done) {
    surface_.sendMessage(body, replyTo, std::move(done));
}

void ChatComposer::edit(const storage::Message& row, const QString& body, Completer<bool> done) {
    surface_.editMessage(row, body, std::move(done));
}

bool ChatComposer::offersEdit(const storage::Message& row) const {
    return !surface_.cannotSend() && sync::editable(row, surface_.selfUserId());
}

bool ChatComposer::offersDelete(const storage::Message& row) const {
    return sync::deletable(row, surface_.moderates(), surface_.selfUserId());
}

bool ChatComposer::offersReply(const storage::Message& row) const {
    return !surface_.cannotSend() && repliableRow(row);
}

bool ChatComposer::takesWords(const storage::Message& row, const QString& body) const {
    return sync::takesWords(row, body);
}

bool ChatComposer::isDeleted(const storage::Message& row) const {
    return row.deletedBy.has_value();
}

std::optional<QString> ChatComposer::idOf(const storage::Message& row) const {
    if (row.id.isEmpty()) return std::nullopt;
    return row.id;
}

QString ChatComposer::textOf(const storage::Message& row) const {
    return row.content;
}

MentionDraft ChatComposer::draftOf(const QString& text) const {
    return MentionDraft{text, {}};
}

// -------------------------------------------------------- secret channels

void SecretChannelComposer::send(const QString& body, const std::optional<storage::Message>& replyTo,
                                 Completer<bool> done) {
    surface_.sendSecret(body, replyTo, std::move(done));
}

void SecretChannelComposer::edit(const storage::Message& row, const QString& body, Completer<bool> done) {
    surface_.editSecret(row, body, std::move(done));
}

bool SecretChannelComposer::offersEdit(const storage::Message& row) const {
    return sync::editable(row, surface_.selfUserId());
}

bool SecretChannelComposer::offersDelete(const storage::Message& row) const {
    return sync::deletable(row, surface_.moderates(), surface_.selfUserId());
}

bool SecretChannelComposer::offersReply(const storage::Message& row) const {
    return repliableRow(row);
}

bool SecretChannelComposer::takesWords(const storage::Message& row, const QString& body) const {
    return sync::takesWords(row, body);
}

bool SecretChannelComposer::isDeleted(const storage::Message& row) const {
    return row.deletedBy.has_value();
}

std::optional<QString> SecretChannelComposer::idOf(const storage::Message& row) const {
    if (row.id.isEmpty()) return std::nullopt;
    return row.id;
}

QString SecretChannelComposer::textOf(const storage::Message& row) const {
    return row.content;
}

MentionDraft SecretChannelComposer::draftOf(const QString& text) const {
    return mentionDraft(texts_, text, surface_.directory());
}

}  // namespace kavru
