#include "features/chat/chat_verbs.h"

#include "core/messages/change_rules.h"
#include "core/messages/replies.h"
#include "shared/composer/composer_adapters.h"

namespace kavru::chat {
namespace {
constexpr int64_t kStatusSending = 0;
constexpr int64_t kStatusFailed = 4;
}  // namespace

bool isSystemRow(const storage::Message& m) {
    return messages::isSystemRow(m);
}

bool attachmentCommitted(const storage::Message& m) {
    if (!m.attachment) return false;
    const auto described = messages::attachmentOf(*m.attachment);
    return described && !described->storagekey().empty();
}

bool hasReactionChoice(const storage::Message& m) {
    return messages::carriesReactions(m);
}

bool reactionsAddable(const storage::Message& m, const ChatParty& party) {
    return !party.cannotSend() && messages::carriesReactions(m) && !m.unreadable && m.status != kStatusSending &&
           m.status != kStatusFailed;
}

OfferedVerbs chatVerbs(const storage::Message& m, const ChatParty& party, const VerbFacts& facts) {
    OfferedVerbs out;
    if (m.deletedBy || isSystemRow(m)) return out;
    const bool own = party.isOwn(m);
    out.reply = !party.cannotSend() && repliableRow(m);
    if (!m.unreadable && !m.content.isEmpty()) out.copyText = m.content;
    out.edit = !party.cannotSend() && messages::editable(m, party.ownUserId);
    out.forward = facts.forwardOffered && !facts.sourceGone;
    out.retry = own && m.status == kStatusFailed && !party.cannotSend();
    out.report = party.ownUserId.has_value() && !own && facts.reportOffered;
    out.cancelUpload = own && m.status == kStatusSending && m.attachment.has_value() && !attachmentCommitted(m);
    out.remove = messages::deletable(m, party.moderates, party.ownUserId);
    out.react = hasReactionChoice(m) && reactionsAddable(m, party);
    return out;
}

std::vector<int> uploadsAhead(const std::vector<storage::Message>& thread, const ChatParty& party) {
    std::vector<int> out;
    out.reserve(thread.size());
    int uploading = 0;
    for (const auto& m : thread) {
        out.push_back(party.isOwn(m) ? uploading : 0);
        if (party.isOwn(m) && m.status == kStatusSending && m.attachment) ++uploading;
    }
    return out;
}

}  // namespace kavru::chat
