#pragma once

// The states and events of one open text channel.

#include "base/async/completer.h"
#include "base/bytes/bytes.h"
#include "core/community/asker_lines.h"
#include "core/community/failure_text.h"
#include "core/media/transfer_failure.h"
#include "core/network/channel_api.h"
#include "features/channel/channel_chat_row.h"
#include "shared/composer/command_draft.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace kavru::channel {

using community::FailureText;

// The outcome of bringing one message into view: its id as text, and
// whether the service still has it.
struct ChannelReveal {
    QString messageId;
    bool found = false;
    bool operator==(const ChannelReveal&) const = default;
};

// While an opening loads the newest page.
struct ChannelChatLoading {};

// The first load failed.
struct ChannelChatFailure {
    FailureText error;
};

// The loaded channel. No value equality: every emission is a new state.
struct ChannelChatReady {
    ChannelRows rows = std::make_shared<const std::vector<ChannelChatRow>>();
    bool hasMore = false;
    QHash<QString, QString> names;
    QHash<QString, QString> handles;
    QHash<QString, int64_t> nameColors;
    QSet<QString> bots;
    QSet<QString> deletedBots;
    QHash<QString, QString> senderNames;
    QSet<QString> seatedBots;
    QStringList readAllHere;
    // The user's bot commands still in flight, in the order they were sent.
    std::vector<community::AskerLine> askerLines;
    // The bots and commands the channel offers, in the menu's order; a new
    // list each time the menu is read.
    std::shared_ptr<const std::vector<CommandBot>> commandBots = std::make_shared<const std::vector<CommandBot>>();
    QString selfUserId;
    bool canManage = false;
    bool loadingOlder = false;
    bool hasNewer = false;
    std::optional<ChannelReveal> reveal;
    std::optional<FailureText> error;
    std::optional<media::AttachmentTransferFailure> uploadFailure;

    const std::vector<ChannelChatRow>& list() const { return *rows; }
    ChannelChatReady withRows(std::vector<ChannelChatRow> next) const;
    // Showing one failure hides the other; no failure hides both.
    ChannelChatReady withError(std::optional<FailureText> next) const;
    ChannelChatReady withUploadFailure(media::AttachmentTransferFailure next) const;
    ChannelChatReady withoutFailures() const;

    // The composer hints at "/" and the slash menu may open.
    bool hasCommands() const { return !commandBots->empty(); }
    bool canEdit(const ChannelChatRow& row) const;
    bool canDelete(const ChannelChatRow& row) const;
};

using ChannelChatState = std::variant<ChannelChatLoading, ChannelChatFailure, ChannelChatReady>;

// Requests of the screen and the composer.
struct ChannelChatOpened {};
struct ChannelChatOlderRequested {};
struct ChannelChatNewerRequested {};
struct ChannelChatSendRequested {
    QString text;
    std::optional<ChannelChatRow> replyTo;
    std::optional<Completer<bool>> done;
};
struct ChannelChatDeleteRequested {
    int64_t messageId = 0;
};
struct ChannelChatEditRequested {
    ChannelChatRow row;
    QString text;
    std::optional<Completer<bool>> done;
};
struct ChannelChatReactRequested {
    ChannelChatRow row;
    QString emoji;
    bool on = true;
};
struct ChannelChatRevealRequested {
    int64_t messageId = 0;
};
// A picture the preview let through, with its caption.
struct ChannelChatAttachmentRequested {
    Bytes bytes;
    QString fileName;
    QString caption;
    std::optional<ChannelChatRow> replyTo;
};
// A picture whose upload or send failed goes again under its client id.
struct ChannelChatAttachmentRetried {
    QString clientId;
};
// The user stopped a picture before its message went out.
struct ChannelChatAttachmentCancelled {
    QString clientId;
};
// A send that failed goes out again under its client id.
struct ChannelChatResendRequested {
    QString clientMsgId;
};
// The user put an ended command's line away.
struct ChannelChatAskerLineDismissed {
    QString clientCmdId;
};
// The user put a bot's private answer away.
struct ChannelChatPrivateAnswerDismissed {
    ChannelChatRow row;
};
// The command form sent a finished command: it goes out under a new
// client command id, and its line waits for the bot.
struct ChannelChatCommandRequested {
    CommandDraft draft;
};
// A bot command went out under `clientCmdId`: its line waits for the bot.
struct ChannelChatCommandSent {
    QString clientCmdId;
    CommandBot bot;
    QString command;
};
// A bot answered the user's command privately.
struct ChannelChatPrivateAnswerReceived {
    community::PrivateAnswerFrame answer;
};

// Made by the holder from the socket's frames, its timers and its
// subscriptions.
// The channel's command menu may have changed.
struct ChannelChatCommandsRefreshed {};
// The user's rights in the channel changed while it is open.
struct ChannelChatRightsChanged {
    bool canManage = false;
};
struct ChannelChatMessageReceived {
    ChannelMessage message;
};
struct ChannelChatAckReceived {
    QString clientMsgId;
    int64_t messageId = 0;
    QDateTime serverTs;
};
struct ChannelChatSendRefused {
    QString clientMsgId;
    std::optional<QString> code;
};
struct ChannelChatMessageDeleted {
    int64_t messageId = 0;
    bool byModerator = false;
};
struct ChannelChatMessageEdited {
    int64_t messageId = 0;
    QString text;
    QDateTime editedAt;
};
struct ChannelChatReactionReceived {
    int64_t messageId = 0;
    QString emoji;
    QString userId;
    bool on = false;
};
struct ChannelChatNamesRefreshed {};
struct ChannelChatReconnected {};
struct ChannelChatReadReconciled {};
// A send heard nothing back in time.
struct ChannelChatSendTimedOut {
    QString clientMsgId;
};

using ChannelChatEvent =
    std::variant<ChannelChatOpened, ChannelChatOlderRequested, ChannelChatSendRequested, ChannelChatMessageReceived,
                 ChannelChatAckReceived, ChannelChatSendRefused, ChannelChatDeleteRequested, ChannelChatMessageDeleted,
                 ChannelChatEditRequested, ChannelChatMessageEdited, ChannelChatReactRequested,
                 ChannelChatReactionReceived, ChannelChatRevealRequested, ChannelChatNewerRequested,
                 ChannelChatNamesRefreshed, ChannelChatReconnected, ChannelChatReadReconciled, ChannelChatSendTimedOut,
                 ChannelChatResendRequested, ChannelChatAskerLineDismissed, ChannelChatPrivateAnswerDismissed,
                 ChannelChatCommandSent, ChannelChatPrivateAnswerReceived, ChannelChatCommandRequested,
                 ChannelChatCommandsRefreshed, ChannelChatRightsChanged, ChannelChatAttachmentRequested,
                 ChannelChatAttachmentRetried, ChannelChatAttachmentCancelled>;

}  // namespace kavru::channel
