#pragma once

// The forward picker's rules without a window: which rows are offered and
// in which sections, their titles, the search, the display order handed to
// the selection, and how chosen ids become targets.

#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "features/forwarding/forward_source.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kavru::forwarding {

inline constexpr int kForwardLimit = 5;

// One line of the picker's list: a section header or a row.
struct PickerEntry {
    enum class Kind { header, conversation, secretChannel, textChannel };
    Kind kind = Kind::conversation;
    QString id;        // the row's id, or the header's key
    QString title;     // the row's title or the header's words
    QString subtitle;  // a channel's server name
    bool costLine = false;
    bool operator==(const PickerEntry&) const = default;
};

class ForwardPickerModel {
public:
    ForwardPickerModel(bool fromServer, bool hasAttachment) : fromServer_(fromServer), hasAttachment_(hasAttachment) {}

    bool fromServer() const { return fromServer_; }
    bool hasAttachment() const { return hasAttachment_; }

    void setLanguage(QString localeName) { locale_ = std::move(localeName); }
    // Stored conversations in list order, less direct ones whose participant
    // is in `deletedUsers`.
    void setConversations(std::vector<storage::Conversation> conversations, const QSet<QString>& deletedUsers);
    void setChannels(std::vector<storage::ForwardChannelDest> channels) { channels_ = std::move(channels); }
    // The search field's text; trimmed here.
    void setQuery(const QString& text) { query_ = text.trimmed(); }
    const QString& query() const { return query_; }

    // The encryption notice: for a server message, or when any text channel
    // is offered (before any search).
    bool showsServerNotice() const;
    // Headers and rows, top to bottom.
    std::vector<PickerEntry> entries() const;
    // The row ids in display order, as the selection walks them.
    QStringList ordered() const;
    // The centred line when nothing matches, else empty.
    QString emptyLine() const;
    // The chosen ids, in the order chosen, as targets.
    std::vector<ForwardTarget> targetsFor(const QStringList& chosen) const;

    QString conversationTitle(const storage::Conversation& conversation) const;
    static QString channelTitle(const storage::ForwardChannelDest& channel);

private:
    bool matches(const QString& title) const;
    std::vector<const storage::ForwardChannelDest*> textChannels(bool filtered) const;
    std::vector<const storage::ForwardChannelDest*> secretChannels() const;
    std::vector<const storage::Conversation*> matchingConversations() const;
    PickerEntry channelEntry(const storage::ForwardChannelDest& channel, bool secret) const;

    bool fromServer_;
    bool hasAttachment_;
    QString locale_ = QStringLiteral("en");
    std::vector<storage::Conversation> conversations_;
    std::vector<storage::ForwardChannelDest> channels_;
    QString query_;
};

// Whether a stored permission list allows posting the message in a channel.
bool mayPost(const std::optional<QString>& permissions, bool hasAttachment);

}  // namespace kavru::forwarding
