#pragma once

// One row of a message thread as its view reads it. Whoever owns the thread
// (the direct and group chat, later the channels) fills these from its
// stored rows and its own facts (labels, run position, callbacks offered);
// the rendering pieces of Kavru.Thread draw them and decide nothing about
// the thread itself.
//
// Views of Kavru.Thread and what they take (required properties first):
//
//   MessageBubble        required property var row        (ThreadRow::toVariant)
//                        property real maxWidth           (560 wide, else 78 % of the thread)
//                        property bool wide               (window not compact)
//                        property bool readReceipts       (own read receipts on)
//                        property Item reactions          (the chips under the bubble, or null)
//                        property var attachmentActions   (RowAction entries for the tile menu, or a function giving them)
//                        signals: retry(), cancelUpload(), senderClicked(var at),
//                                 quoteClicked(string messageId)
//   AttachmentBubble     required property var descriptor (the row's "descriptor")
//                        required property var owner      ({surface, scopeId, messageId})
//                        property string caption, property date sentAt, property bool edited,
//                        property bool mine, property bool uploading, property int uploadsAhead,
//                        property int deliveryStatus (-1 none), property bool readReceipts,
//                        property bool retryable, property bool cancellable, property bool inChannel,
//                        property var actions, property real maxWidth
//                        signals: retry(), cancelUpload(),
//                                 openViewer(string kind, string file, real aspect, string fileName)
//   SystemMessageRow     required property string text; property string icon ("shield" | "robot")
//                        (the text of a stored notice: ThreadSupport.noticeText(content, language))
//   DayDivider           required property date day (the label follows the language and today)
//   ReplyQuote           required property var quote      (the row's "reply")
//                        signal activated()                (click: reveal the quoted message)
//   ReplyBar             required property var quote; signal cancelled()
//   BlurHashView         property string hash; property color backdrop ("transparent" = theme)
//   NoLongerAvailable    property bool offersWhy; signal why()
//   UnreadableMediaTile  (no inputs)
//                        property bool handleTooltips     (hovering a mention chip shows "@handle"; default: wide)
//                        property var openMember          (function(userId, at) opening the member's card, or null)
//   LinkText             required property string content; property real pixelSize; color
//                        property var mentions            (the row's "mentions"; the runs shown in place of content)
//                        property bool handleTooltips; property var openMember (as MessageBubble)
//   ThreadSurfaces       openReceivedFile(context, path, done), showWhy(context, inChannel)

#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "shared/composer/mention_tokens.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QMetaType>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

namespace chat::v1 {
class Attachment;
}

namespace kavru::thread {

// What the thread knows of a message's attachment descriptor. The key and
// digest travel with it for downloading; the views never see them.
struct ThreadAttachment {
    enum class Kind : int { unspecified = 0, image = 1, video = 2, file = 3 };

    Kind kind = Kind::unspecified;
    QString filename;
    uint64_t size = 0;
    QString storageKey;       // empty until the upload is done
    QString thumbStorageKey;  // empty when there is no thumbnail
    QByteArray key;
    QByteArray thumbKey;
    QByteArray digest;
    QString blurhash;
    uint32_t width = 0;       // 0 when unknown
    uint32_t height = 0;      // 0 when unknown
    uint64_t durationMs = 0;  // videos
    int64_t expiresAt = 0;    // seconds since the epoch; 0 = the service keeps it

    // Drawn as a video, a file, or (anything else) a photo.
    bool isVideo() const { return kind == Kind::video; }
    bool isFile() const { return kind == Kind::file; }
    bool isPhoto() const { return !isVideo() && !isFile(); }

    static ThreadAttachment fromProto(const chat::v1::Attachment& proto);
    // Stored attachment bytes; none when they do not parse.
    static std::optional<ThreadAttachment> parse(const QByteArray& bytes);
    chat::v1::Attachment toProto() const;
    // For views: everything but the key material.
    QVariantMap toVariant() const;
    bool operator==(const ThreadAttachment&) const = default;
};

// The quote a reply carries, with the id of the message it answers.
struct ThreadReply {
    QString targetId;  // the quoted message's row id ("" when unknown)
    QString authorUserId;
    std::optional<QString> authorLabel;  // the author's display label, when known
    bool mine = false;                   // the signed-in user wrote the quoted message
    QString text;                        // the text to show (mention tokens already names)
    ThreadAttachment::Kind kind = ThreadAttachment::Kind::unspecified;
    QString fileName;
    bool deleted = false;  // the quoted message has been deleted since

    QVariantMap toVariant() const;
    bool operator==(const ThreadReply&) const = default;
};

// The tallies of one message in a thread's reaction map (none when it has
// no reactions).
std::vector<storage::ReactionTally> reactionTalliesOf(const storage::ReactionMap& map, const QString& messageId);

struct ThreadRow {
    // The message.
    QString id;
    QString conversationId;
    QString senderId;
    bool mine = false;
    QString content;  // the text, or the encoded notice of a system row
    int64_t msgType = 0;
    bool unreadable = false;
    bool forwarded = false;
    QDateTime createdAt;
    std::optional<QDateTime> editedAt;
    int64_t status = 0;  // 0 sending, 1 sent, 2 delivered, 3 read, 4 failed
    std::optional<storage::MessageDeletedBy> deletedBy;
    std::optional<ThreadReply> reply;
    std::vector<storage::ReactionTally> reactions;
    // Set only when the stored bytes parse and the message is readable.
    std::optional<ThreadAttachment> attachment;
    // The text split at its mentions (mentionRuns with the surface's names);
    // empty where messages carry no mentions (chats). When set, the bubble
    // shows these runs, chips and all, in place of `content`.
    std::vector<MentionRun> mentions;

    // The sender, as the thread names them.
    std::optional<QString> senderLabel;  // name above a peer's message in a group
    QString faceName;                    // the avatar's name
    bool showSender = false;             // a peer's message that starts a run
    bool labelsLoading = false;          // group labels still being fetched
    bool senderOpens = false;            // clicking the name or avatar opens the sender's card

    // Place in the thread.
    bool startsRun = true;
    bool endsRun = true;
    bool crossesDay = false;   // a day label stands above this row
    bool highlighted = false;  // lit after a jump to it

    // What the thread offers for it.
    bool retryable = false;              // a failed own send may be repeated (click retries)
    std::optional<QString> failureNote;  // why it cannot be repeated
    bool cancellable = false;            // the upload of an own attachment may be cancelled
    int uploadsAhead = 0;                // own attachments queued before this one

    bool isSystem() const;
    // A peer's message keeps the avatar gutter.
    bool hasGutter() const { return !mine && !senderId.isEmpty(); }
    bool failed() const { return mine && status == 4; }
    // An own attachment not yet uploaded.
    bool uploading() const { return mine && status == 0 && attachment && attachment->storageKey.isEmpty(); }

    // The message part of a stored row; the thread fills in the rest.
    static ThreadRow ofMessage(const storage::Message& message, const QString& ownUserId);

    // The form a delegate reads ("row" in the thread's list model). Dates
    // are QDateTime, optional values are absent keys or empty strings,
    // "reply" and "attachment" are maps or null, "reactions" a list of
    // {emoji, count, mine}, "mentions" a list of mentionRunList maps.
    QVariantMap toVariant(const QString& ownUserId = {}) const;
    // The reactions as a delegate reads them: a list of {emoji, count, mine}.
    QVariantList reactionList(const QString& ownUserId) const;
    bool operator==(const ThreadRow&) const = default;
};

}  // namespace kavru::thread

Q_DECLARE_METATYPE(kavru::thread::ThreadAttachment)
