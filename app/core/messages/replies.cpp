#include "core/messages/replies.h"

#include "core/messages/mention_tokens.h"
#include "core/messages/message_status.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace kavru::messages {
namespace {

std::string stdText(const QString& q) {
    return q.toStdString();
}
QString qText(const std::string& v) {
    return QString::fromStdString(v);
}

// Offsets (UTF-16) at which grapheme clusters start, plus the text's end.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    std::vector<qsizetype> bounds;
    if (!iterator) {
        // Without ICU data every code point counts as one character.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text[i].isLowSurrogate()) bounds.push_back(i);
        }
        bounds.push_back(text.size());
        return bounds;
    }
    const icu::UnicodeString view(false, reinterpret_cast<const UChar*>(text.utf16()),
                                  static_cast<int32_t>(text.size()));
    iterator->setText(view);
    for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE; p = iterator->next()) bounds.push_back(p);
    // Do not keep a pointer into the caller's text.
    iterator->setText(icu::UnicodeString());
    return bounds;
}

}  // namespace

chat::v1::AttachmentKind attachmentKindOf(int64_t stored) {
    switch (stored) {
    case 1:
        return chat::v1::ATTACHMENT_KIND_IMAGE;
    case 2:
        return chat::v1::ATTACHMENT_KIND_VIDEO;
    case 3:
        return chat::v1::ATTACHMENT_KIND_FILE;
    default:
        return chat::v1::ATTACHMENT_KIND_UNSPECIFIED;
    }
}

std::optional<chat::v1::Attachment> attachmentOf(const storage::Blob& stored) {
    chat::v1::Attachment a;
    if (!a.ParseFromArray(stored.data(), static_cast<int>(stored.size()))) return std::nullopt;
    return a;
}

// ------------------------------------------------------------------ targets

std::optional<MessageTarget> MessageTarget::fromProto(const chat::v1::Target& target, bool senderRequired) {
    if (target.messageid().empty()) return std::nullopt;
    MessageTarget t{qText(target.messageid()), std::nullopt, std::nullopt};
    if (!senderRequired) return t;
    if (target.senderuserid().empty() || target.senderdeviceid() == 0) return std::nullopt;
    t.senderUserId = qText(target.senderuserid());
    t.senderDeviceId = static_cast<int64_t>(target.senderdeviceid());
    return t;
}

std::optional<MessageTarget> MessageTarget::ofRowId(const QString& rowId, bool senderRequired,
                                                    std::optional<int64_t> ownDeviceId,
                                                    std::optional<QString> ownUserId) {
    if (!senderRequired) return MessageTarget{rowId, std::nullopt, std::nullopt};
    const QStringList parts = rowId.split(QLatin1Char(':'));
    if (parts.size() == 3) {
        bool ok = false;
        const qlonglong device = parts[2].toLongLong(&ok);
        if (!ok) return std::nullopt;
        return MessageTarget{parts[0], parts[1], static_cast<int64_t>(device)};
    }
    if (!ownUserId || !ownDeviceId) return std::nullopt;
    return MessageTarget{rowId, *ownUserId, *ownDeviceId};
}

QString MessageTarget::rowIdOn(std::optional<QString> ownUserId, std::optional<int64_t> ownDeviceId) const {
    if (!senderUserId || !senderDeviceId) return messageId;
    if (ownUserId && ownDeviceId && *ownUserId == *senderUserId && *ownDeviceId == *senderDeviceId) return messageId;
    return qualifiedRowId(messageId, *senderUserId, *senderDeviceId);
}

chat::v1::Target MessageTarget::toProto() const {
    chat::v1::Target t;
    t.set_messageid(stdText(messageId));
    if (senderUserId && senderDeviceId) {
        t.set_senderuserid(stdText(*senderUserId));
        // Device ids are 32-bit on the wire; anything else cannot be named.
        if (*senderDeviceId < 0 || *senderDeviceId > 0xFFFFFFFFLL) throw std::out_of_range("senderDeviceId");
        t.set_senderdeviceid(static_cast<uint32_t>(*senderDeviceId));
    }
    return t;
}

QString qualifiedRowId(const QString& messageId, const QString& senderUserId, int64_t senderDeviceId) {
    return messageId + QLatin1Char(':') + senderUserId + QLatin1Char(':') + QString::number(senderDeviceId);
}

// ------------------------------------------------------------------- quotes

MessageQuote MessageQuote::deletedBy(const QString& author) {
    return MessageQuote{author, QString(), chat::v1::ATTACHMENT_KIND_UNSPECIFIED, QString(), true};
}

MessageQuote MessageQuote::of(const storage::Message& row) {
    MessageQuote quote{row.senderId, cut(row.content), chat::v1::ATTACHMENT_KIND_UNSPECIFIED, QString(), false};
    if (row.attachment && !row.unreadable) {
        if (const auto a = attachmentOf(*row.attachment)) {
            quote.kind = attachmentKindOf(a->kind());
            if (quote.kind == chat::v1::ATTACHMENT_KIND_FILE) quote.fileName = qText(a->filename());
        }
    }
    return quote;
}

MessageQuote MessageQuote::fromProto(const chat::v1::Quote& quote) {
    return MessageQuote{qText(quote.authoruserid()), cut(qText(quote.text())), attachmentKindOf(quote.kind()),
                        qText(quote.filename()), false};
}

chat::v1::Quote MessageQuote::toProto() const {
    chat::v1::Quote out;
    out.set_authoruserid(stdText(authorUserId));
    out.set_text(stdText(text));
    out.set_kind(kind);
    out.set_filename(stdText(fileName));
    return out;
}

QString MessageQuote::cut(const QString& text) {
    if (text.isEmpty()) return text;
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    const auto graphemesIn = [&](qsizetype from, qsizetype to) {
        int n = 0;
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            if (bounds[i] >= from && bounds[i] < to) ++n;
        }
        return n;
    };
    QString out;
    int taken = 0;
    qsizetype tokenEnd = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const qsizetype start = bounds[i];
        if (start < tokenEnd) continue;
        if (taken >= kQuoteGraphemes) break;
        if (const auto token = mentionTokenAt(text, start)) {
            out += QStringView(text).mid(start, token->end - start);
            taken += graphemesIn(start, token->end);
            tokenEnd = token->end;
        } else {
            out += QStringView(text).mid(start, bounds[i + 1] - start);
            taken += 1;
        }
    }
    return out;
}

// ------------------------------------------------------------------ replies

std::optional<StoredReply> StoredReply::ofRow(const storage::Message& row) {
    if (!row.replyTo || !row.quoteAuthorId) return std::nullopt;
    if (row.quoteDeleted) return StoredReply{*row.replyTo, MessageQuote::deletedBy(*row.quoteAuthorId)};
    return StoredReply{*row.replyTo, MessageQuote{*row.quoteAuthorId, row.quoteText.value_or(QString()),
                                                  row.quoteKind ? attachmentKindOf(*row.quoteKind)
                                                                : chat::v1::ATTACHMENT_KIND_UNSPECIFIED,
                                                  row.quoteFileName.value_or(QString()), false}};
}

storage::MessagesCompanion StoredReply::into(storage::MessagesCompanion values) const {
    values.replyTo = std::optional<QString>(rowId);
    values.quoteAuthorId = std::optional<QString>(quote.authorUserId);
    values.quoteText = std::optional<QString>(quote.text);
    values.quoteKind = std::optional<int64_t>(static_cast<int64_t>(quote.kind));
    values.quoteFileName = std::optional<QString>(quote.fileName);
    values.quoteDeleted = quote.deleted;
    return values;
}

storage::MessagesCompanion withReply(storage::MessagesCompanion values, const std::optional<StoredReply>& reply) {
    return reply ? reply->into(std::move(values)) : values;
}

std::optional<MessageReply> MessageReply::fromContent(const chat::v1::DecryptedContent& content, bool senderRequired) {
    if (!content.has_reply()) return std::nullopt;
    const auto target = MessageTarget::fromProto(content.reply().target(), senderRequired);
    if (!target) return std::nullopt;
    return MessageReply{*target, MessageQuote::fromProto(content.reply().quote())};
}

std::optional<MessageReply> MessageReply::to(const storage::Message& row, bool senderRequired,
                                             std::optional<int64_t> ownDeviceId, std::optional<QString> ownUserId) {
    const auto target = MessageTarget::ofRowId(row.id, senderRequired, ownDeviceId, ownUserId);
    if (!target) return std::nullopt;
    return MessageReply{*target, MessageQuote::of(row)};
}

StoredReply MessageReply::storedOn(std::optional<QString> ownUserId, std::optional<int64_t> ownDeviceId) const {
    return StoredReply{target.rowIdOn(ownUserId, ownDeviceId), quote};
}

chat::v1::Reply MessageReply::toProto() const {
    chat::v1::Reply r;
    *r.mutable_target() = target.toProto();
    *r.mutable_quote() = quote.toProto();
    return r;
}

}  // namespace kavru::messages
