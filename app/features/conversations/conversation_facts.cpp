/*
 * Reduces a conversation to its title, kind, peer and member count, whichever form it arrives in.
 * Stored rows, list rows and the list's state all pass through `of`, which trims names and picks
 * the fallback title. The wording for an unnamed group is left to titleIn, so the facts themselves
 * hold no localized text.
 */
#include "features/conversations/conversation_facts.h"

#include "l10n/app_localizations.h"

namespace kavru::conversations {

namespace {

constexpr TextPair kGroupCountOpen{"Group (", "Grup ("};

std::optional<QString> nonEmpty(QString text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

ConversationFacts ConversationFacts::of(const QString& convType, const std::optional<QString>& groupName,
                                        std::optional<int64_t> memberCount, const QString& participantId,
                                        const std::optional<QString>& participantName) {
    ConversationFacts facts;
    // Anything but exactly "group" is handled as a direct conversation.
    facts.isGroup = convType == QLatin1String("group");
    if (facts.isGroup) {
        const QString trimmed = groupName.value_or(QString()).trimmed();
        facts.title = trimmed;
        facts.memberCount = memberCount;
        facts.name = nonEmpty(trimmed);
    } else {
        const QString trimmed = participantName.value_or(QString()).trimmed();
        // A name of only spaces trims to empty, so "  " with the id "u7" gives the title "u7"
        // while `name` stays none.
        facts.title = trimmed.isEmpty() ? participantId : trimmed;
        facts.peerId = participantId;
        facts.name = nonEmpty(trimmed);
    }
    return facts;
}

ConversationFacts ConversationFacts::ofRow(const storage::Conversation& row) {
    return of(row.convType, row.groupName, row.memberCount, row.participantId, row.participantName);
}

ConversationFacts ConversationFacts::ofListRow(const ConversationListRow& row) {
    return of(row.convType, row.groupName, row.memberCount.value_or(0), row.peerId, row.peerName);
}

std::optional<ConversationFacts> ConversationFacts::fromList(const ConversationListState& state,
                                                             const QString& conversationId) {
    const auto* ready = std::get_if<ConversationListReady>(&state);
    if (!ready) return std::nullopt;
    for (const ConversationListRow& row : ready->rows) {
        if (row.id == conversationId) return ofListRow(row);
    }
    return std::nullopt;
}

QString ConversationFacts::titleIn(const AppLocalizations& texts) const {
    // An empty direct title is returned as it is. In English an unnamed group of 3 reads "Group
    // (3)", and one with no known count "Group (0)".
    if (!isGroup || !title.isEmpty()) return title;
    const QString count = QString::number(memberCount.value_or(0));
    return kGroupCountOpen.pick(texts) + count + u')';
}

}  // namespace kavru::conversations
