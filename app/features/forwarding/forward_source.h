#pragma once

// What one forward carries and where it goes: the source message, the
// chosen targets, the outcome of each leg, and the words the forward shows
// (progress line, closing toast). Plain values, tested without a window.

#include "core/media/media_owner.h"
#include "core/network/channel_api.h"
#include "core/storage/rows.h"
#include "proto/chat.pb.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace kavru::forwarding {

// A channel message's attachment: its descriptor and where it lives.
struct ChannelAttachmentSource {
    ChannelAttachmentDescriptor descriptor;
    QString channelId;
    QString messageId;  // the channel message's id as media names it
};

struct ForwardTarget {
    QString id;     // conversation, secret channel or server channel
    QString title;  // shown in the picker and the toast
    bool crossSurface = false;
    std::optional<QString> serverId;  // set for server text channels only

    bool isServerChannel() const { return serverId.has_value(); }
    bool operator==(const ForwardTarget&) const = default;
};

struct ForwardSource {
    QString text;       // for a channel target in the source's own server
    QString plainText;  // for every other target
    std::optional<QString> serverId;
    std::optional<chat::v1::Attachment> attachment;  // a stored message's committed attachment
    std::optional<MediaOwner> owner;
    std::optional<ChannelAttachmentSource> channelAttachment;

    bool carriesAttachment() const { return attachment.has_value() || channelAttachment.has_value(); }
    const QString& textFor(const ForwardTarget& target) const;
};

struct ForwardOutcome {
    ForwardTarget target;
    bool ok = false;
    bool operator==(const ForwardOutcome&) const = default;
};

// The stored message's attachment once its upload has finished: the bytes
// parse as an attachment whose storage key is set, and the row is readable.
std::optional<chat::v1::Attachment> committedAttachment(const storage::Message& message);

// Whether a stored message's menu offers Forward: not for system rows,
// deleted or unreadable messages, nor for an attachment not yet committed.
bool offersForward(const storage::Message& message);

// The source of a stored message (direct, group or secret channel).
ForwardSource storedMessageSource(const storage::Message& message);

// The preview line of a stored message at the top of the picker.
QString storedMessagePreview(QStringView localeName, const storage::Message& message);

// Whether a forward shows its progress dialog: with an attachment of either
// kind, or with a server channel among the targets.
bool showsProgress(const ForwardSource& source, const std::vector<ForwardTarget>& targets);

// "Forwarding…" for one target, else "Forwarding 2 of 3…".
QString progressLine(QStringView localeName, int index, int count);

struct OutcomeLine {
    bool failure = false;
    QString text;
    bool operator==(const OutcomeLine&) const = default;
};

// The closing toast of a forward.
OutcomeLine forwardOutcomeLine(QStringView localeName, const std::vector<ForwardOutcome>& outcomes);

}  // namespace kavru::forwarding
