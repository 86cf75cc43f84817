#include "features/forwarding/forward_picker_model.h"

#include "core/network/permissions.h"
#include "core/text/turkish_case.h"
#include "features/forwarding/forwarding_texts.h"

namespace kavru::forwarding {

namespace {

const QString kGroup = QStringLiteral("group");

QString trimmedOr(const std::optional<QString>& value, const QString& fallback) {
    const QString trimmed = value ? value->trimmed() : QString();
    return trimmed.isEmpty() ? fallback : trimmed;
}

}  // namespace

bool mayPost(const std::optional<QString>& permissions, bool hasAttachment) {
    const std::optional<Permissions> set = Permissions::fromCache(permissions);
    if (!set) return false;
    if (!permits(set, Permission::sendMessages)) return false;
    return !hasAttachment || permits(set, Permission::attachFiles);
}

void ForwardPickerModel::setConversations(std::vector<storage::Conversation> conversations,
                                          const QSet<QString>& deletedUsers) {
    conversations_.clear();
    for (storage::Conversation& conversation : conversations) {
        if (conversation.convType != kGroup && deletedUsers.contains(conversation.participantId)) continue;
        conversations_.push_back(std::move(conversation));
    }
}

QString ForwardPickerModel::conversationTitle(const storage::Conversation& conversation) const {
    if (conversation.convType == kGroup) {
        const QString fallback = texts::kGroupOf.pick(locale_).arg(conversation.memberCount);
        return trimmedOr(conversation.groupName, fallback);
    }
    return trimmedOr(conversation.participantName, conversation.participantId);
}

QString ForwardPickerModel::channelTitle(const storage::ForwardChannelDest& channel) {
    return trimmedOr(channel.channelName, channel.channelId);
}

bool ForwardPickerModel::matches(const QString& title) const {
    if (query_.isEmpty()) return true;
    return foldForSearch(title).contains(foldForSearch(query_));
}

std::vector<const storage::ForwardChannelDest*> ForwardPickerModel::textChannels(bool filtered) const {
    std::vector<const storage::ForwardChannelDest*> out;
    for (const storage::ForwardChannelDest& channel : channels_) {
        if (channel.isSecret || !mayPost(channel.permissions, hasAttachment_)) continue;
        if (filtered && !matches(channelTitle(channel))) continue;
        out.push_back(&channel);
    }
    return out;
}

std::vector<const storage::ForwardChannelDest*> ForwardPickerModel::secretChannels() const {
    std::vector<const storage::ForwardChannelDest*> out;
    for (const storage::ForwardChannelDest& channel : channels_)
        if (channel.isSecret && matches(channelTitle(channel))) out.push_back(&channel);
    return out;
}

std::vector<const storage::Conversation*> ForwardPickerModel::matchingConversations() const {
    std::vector<const storage::Conversation*> out;
    for (const storage::Conversation& conversation : conversations_)
        if (matches(conversationTitle(conversation))) out.push_back(&conversation);
    return out;
}

bool ForwardPickerModel::showsServerNotice() const {
    return fromServer_ || !textChannels(false).empty();
}

PickerEntry ForwardPickerModel::channelEntry(const storage::ForwardChannelDest& channel, bool secret) const {
    PickerEntry entry;
    entry.kind = secret ? PickerEntry::Kind::secretChannel : PickerEntry::Kind::textChannel;
    entry.id = channel.channelId;
    entry.title = channelTitle(channel);
    entry.subtitle = channel.serverName ? channel.serverName->trimmed() : QString();
    // A text channel's cost line shows when the row is cross-surface.
    entry.costLine = !secret && hasAttachment_ && !fromServer_;
    return entry;
}

std::vector<PickerEntry> ForwardPickerModel::entries() const {
    const auto conversations = matchingConversations();
    const auto secret = secretChannels();
    const auto text = textChannels(true);
    std::vector<PickerEntry> out;
    const auto header = [&](const char* key, const TextPair& words) {
        out.push_back(PickerEntry{PickerEntry::Kind::header, QString::fromLatin1(key), words.pick(locale_), {}, false});
    };
    const auto addConversations = [&](bool cost) {
        for (const storage::Conversation* conversation : conversations)
            out.push_back(PickerEntry{
                PickerEntry::Kind::conversation, conversation->id, conversationTitle(*conversation), {}, cost});
    };
    const auto addSecret = [&] {
        if (secret.empty()) return;
        header("forward-secret-header", texts::kSecretChannels);
        for (const auto* channel : secret) out.push_back(channelEntry(*channel, true));
    };
    if (fromServer_) {
        for (const auto* channel : text) out.push_back(channelEntry(*channel, false));
        if (!conversations.empty()) {
            header("forward-cross-surface-header", texts::kOtherChats);
            addConversations(hasAttachment_);
        }
        addSecret();
    } else {
        addConversations(false);
        addSecret();
        if (!text.empty()) {
            header("forward-cross-surface-header", texts::kCommunityChannels);
            for (const auto* channel : text) out.push_back(channelEntry(*channel, false));
        }
    }
    return out;
}

QStringList ForwardPickerModel::ordered() const {
    QStringList ids;
    const auto conversations = matchingConversations();
    const auto secret = secretChannels();
    const auto text = textChannels(true);
    const auto addConversations = [&] {
        for (const auto* c : conversations) ids << c->id;
    };
    const auto addChannels = [&](const std::vector<const storage::ForwardChannelDest*>& list) {
        for (const auto* c : list) ids << c->channelId;
    };
    if (fromServer_) {
        addChannels(text);
        addConversations();
        addChannels(secret);
    } else {
        addConversations();
        addChannels(secret);
        addChannels(text);
    }
    ids.removeDuplicates();
    return ids;
}

QString ForwardPickerModel::emptyLine() const {
    if (!ordered().isEmpty()) return {};
    if (!query_.isEmpty()) return texts::kNoMatch.pick(locale_).arg(query_);
    return (fromServer_ ? texts::kNoChannels : texts::kNoChats).pick(locale_);
}

std::vector<ForwardTarget> ForwardPickerModel::targetsFor(const QStringList& chosen) const {
    std::vector<ForwardTarget> targets;
    for (const QString& id : chosen) {
        const storage::ForwardChannelDest* channel = nullptr;
        for (const storage::ForwardChannelDest& c : channels_)
            if (c.channelId == id) {
                channel = &c;
                break;
            }
        if (channel && !channel->isSecret) {
            targets.push_back(ForwardTarget{id, QStringLiteral("#") + channelTitle(*channel),
                                            hasAttachment_ && !fromServer_, channel->serverId});
            continue;
        }
        QString title = id;
        const storage::Conversation* stored = nullptr;
        for (const storage::Conversation& c : conversations_)
            if (c.id == id) {
                stored = &c;
                break;
            }
        if (stored)
            title = conversationTitle(*stored);
        else if (channel)
            title = QStringLiteral("#") + channelTitle(*channel);
        targets.push_back(ForwardTarget{id, title, hasAttachment_ && fromServer_, std::nullopt});
    }
    return targets;
}

}  // namespace kavru::forwarding
