/*
 * Keeps one channel's timeline as a state of rows and changes it through events. User requests,
 * socket frames, timers and screen changes become events or direct calls to the command helpers;
 * handlers copy the current ready state, alter the copy and pass it to emitReady(). Rows with a
 * message id are confirmed by the service, and rows without one are local: sends on their way,
 * failed sends and private answers. Handlers run concurrently, so a method that awaits must read
 * ready() again afterwards and, where it merges a page, check that `generation_` has not moved.
 * Edits and deletes are also remembered by message id, so they reach rows that are loaded later.
 */
#include "features/channel/channel_chat_bloc.h"

#include "base/async/spawn.h"
#include "base/json/json.h"
#include "base/random/uuid.h"
#include "core/media/transfer_failure.h"
#include "core/messages/replies.h"
#include "features/channel/channel_texts.h"

#include <algorithm>

namespace kavru::channel {

namespace {

using storage::MessageDeletedBy;

// An id named by a frame, as text: a string, or an integer's digits.
std::optional<QString> frameIdText(const Json& payload, const char* key) {
    // The integer 42 and the string "42" both give "42", so an id compares equal in either form.
    // Fractions, booleans and null give no id.
    const Json* value = memberOf(payload, key);
    if (!value) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    if (value->is_number_integer()) return QString::number(value->get<int64_t>());
    return std::nullopt;
}

std::optional<QString> frameText(const Json& payload, const char* key) {
    const Json* value = memberOf(payload, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// Takes milliseconds, as the socket frames carry them: 1500 is one and a half seconds after the
// epoch. The expiry in localDescriptorOf() is in seconds and must not go through here.
QDateTime utcFromMs(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// `a` is later than `b`: never when `a` is absent, always when `b` is.
bool laterEdit(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a) return false;
    if (!b) return true;
    return *a > *b;
}

// Local rows have no id and are passed over; a list holding only such rows gives nothing, and then
// there is no position to mark as read.
std::optional<int64_t> highestIdOf(const std::vector<ChannelChatRow>& rows) {
    std::optional<int64_t> highest;
    for (const ChannelChatRow& row : rows)
        if (row.messageId && (!highest || *row.messageId > *highest)) highest = row.messageId;
    return highest;
}

// Compares an optional with a plain id, so a local row never matches, whatever id is asked for.
bool holdsId(const std::vector<ChannelChatRow>& rows, int64_t id) {
    return std::any_of(rows.begin(), rows.end(), [id](const ChannelChatRow& r) { return r.messageId == id; });
}

std::vector<ChannelChatRow> confirmedRowsOf(const std::vector<ChannelChatRow>& rows) {
    std::vector<ChannelChatRow> out;
    for (const ChannelChatRow& row : rows)
        if (row.messageId) out.push_back(row);
    return out;
}

// Every row must have a message id, since the comparison dereferences it. Callers take local rows
// out first and put them back after sorting.
void sortById(std::vector<ChannelChatRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ChannelChatRow& a, const ChannelChatRow& b) { return *a.messageId < *b.messageId; });
}

// A send from here that the service refused or never answered.
ChannelChatRow failedRowOf(const ChannelChatRow& row) {
    // The client id, text, quote, attachment and upload id survive the copy, because resend() and
    // retryAttachment() find and repeat the row by them. Only what an answer or a running upload
    // would have set is cleared.
    ChannelChatRow failed = row;
    failed.failed = true;
    failed.uploading = false;
    failed.unreadable = false;
    failed.messageId.reset();
    failed.sentAt.reset();
    failed.sending.reset();
    failed.reactions.clear();
    return failed;
}

// A cancel's own failure is nobody's to show.
QCoro::Task<> cancelledUpload(ChannelUploads& uploads, QString uploadId) {
    // Works on the uploads port and its own copy of the id, not on the bloc, so it can finish
    // after the bloc is gone. The port itself must still exist by then.
    try {
        auto cancelling = uploads.cancel(std::move(uploadId));
        co_await std::move(cancelling);
    } catch (...) {}
}

}  // namespace

// Describes a picture from the local staging or upload result, so its row can be drawn before the
// service has sent the message back.
ChannelAttachmentDescriptor localDescriptorOf(const chat::v1::Attachment& attachment) {
    ChannelAttachmentDescriptor out;
    out.kind = media::kindWord(attachment.kind());
    out.storageKey = QString::fromStdString(attachment.storagekey());
    out.thumbStorageKey = QString::fromStdString(attachment.thumbstoragekey());
    out.filename = QString::fromStdString(attachment.filename());
    out.size = static_cast<int64_t>(attachment.size());
    out.width = attachment.width();
    out.height = attachment.height();
    out.blurhash = QString::fromStdString(attachment.blurhash());
    // The expiry counts seconds here, unlike the millisecond times in socket frames.
    out.expiresAt = QDateTime::fromSecsSinceEpoch(attachment.expiresat(), Qt::UTC);
    return out;
}

// Expects the confirmed rows in rising id order and keeps them so. A local row goes to the end. A
// confirmed row goes before the first larger id: 7 put into 5, local, 9 gives 5, local, 7, 9,
// while 12 goes last, behind any local rows there.
std::vector<ChannelChatRow> insertedRow(std::vector<ChannelChatRow> rows, ChannelChatRow row) {
    if (!row.messageId) {
        rows.push_back(std::move(row));
        return rows;
    }
    const auto at = std::find_if(rows.begin(), rows.end(), [&row](const ChannelChatRow& r) {
        return r.messageId && *r.messageId > *row.messageId;
    });
    rows.insert(at, std::move(row));
    return rows;
}

// Puts the local rows of `old` back among the merged rows, each after the confirmed row it used to
// follow. For old rows 10, A, 20, B and merged ids 10, 15, 20, 30, A is tied to 10 and B to 20,
// which gives 10, A, 15, 20, B, 30. `merged` must be sorted and hold confirmed rows only, as each
// id is dereferenced.
std::vector<ChannelChatRow> withLocalRows(std::vector<ChannelChatRow> merged, const std::vector<ChannelChatRow>& old) {
    // Each local row tied to the id of the confirmed row before it.
    std::vector<std::pair<int64_t, const ChannelChatRow*>> tied;
    // A local row with no confirmed row before it is tied to 0 and so comes out ahead of the first
    // positive id.
    int64_t lastId = 0;
    for (const ChannelChatRow& row : old) {
        if (row.messageId)
            lastId = *row.messageId;
        else
            tied.emplace_back(lastId, &row);
    }
    // The pointers in `tied` refer to rows of `old`, which must stay alive and unchanged until the
    // merge is done.
    std::vector<ChannelChatRow> out;
    out.reserve(merged.size() + tied.size());
    size_t next = 0;
    for (ChannelChatRow& row : merged) {
        while (next < tied.size() && *row.messageId > tied[next].first) out.push_back(*tied[next++].second);
        out.push_back(std::move(row));
    }
    while (next < tied.size()) out.push_back(*tied[next++].second);
    return out;
}

// Handlers are registered before the socket and screen listeners, so an event added by a listener
// already has its handler. Events run concurrently: a handler waiting for a page does not hold
// back an arriving message, and that is why state read before a wait may be out of date after it.
ChannelChatBloc::ChannelChatBloc(ChannelHistory& history, ChannelSocket& socket, ChannelReading& reading,
                                 ChannelFiles& files, ChannelUploads& uploads, SignedInDevice& device, Clock& clock,
                                 RandomSource& random, QString channelId, QString serverId, bool canManage)
    : Bloc(ChannelChatLoading{}, BlocEvents::concurrent),
      history_(history),
      socket_(socket),
      reading_(reading),
      files_(files),
      uploads_(uploads),
      device_(device),
      clock_(clock),
      random_(random),
      channelId_(std::move(channelId)),
      serverId_(std::move(serverId)),
      canManage_(canManage),
      askers_(clock, [this] { askersChanged(); }),
      menu_([this] { return history_.commandMenu(channelId_); },
            [this](const std::vector<CommandBot>& bots) { menuRead(bots); }) {
    on<ChannelChatOpened>([this](const ChannelChatOpened&) { return opened(); });
    on<ChannelChatOlderRequested>([this](const ChannelChatOlderRequested&) { return older(); });
    on<ChannelChatSendRequested>([this](const ChannelChatSendRequested& e) { return send(e); });
    on<ChannelChatMessageReceived>([this](const ChannelChatMessageReceived& e) { inbound(e.message); });
    on<ChannelChatAckReceived>([this](const ChannelChatAckReceived& e) { acked(e); });
    // A missing or unknown code falls back to the general text; only `rate_limited` asks the user
    // to slow down.
    on<ChannelChatSendRefused>([this](const ChannelChatSendRefused& e) {
        refused(e.clientMsgId,
                FailureText::of(e.code == QLatin1String("rate_limited") ? kSlowDownText : kSomethingWrongText));
    });
    on<ChannelChatDeleteRequested>([this](const ChannelChatDeleteRequested& e) { deleteRequested(e.messageId); });
    on<ChannelChatMessageDeleted>([this](const ChannelChatMessageDeleted& e) { deleted(e); });
    on<ChannelChatEditRequested>([this](const ChannelChatEditRequested& e) { return edit(e); });
    on<ChannelChatMessageEdited>([this](const ChannelChatMessageEdited& e) { edited(e); });
    on<ChannelChatReactRequested>([this](const ChannelChatReactRequested& e) { react(e); });
    on<ChannelChatReactionReceived>([this](const ChannelChatReactionReceived& e) { reacted(e); });
    on<ChannelChatRevealRequested>([this](const ChannelChatRevealRequested& e) { return reveal(e.messageId); });
    on<ChannelChatNewerRequested>([this](const ChannelChatNewerRequested&) { return newer(); });
    // The members' names are read by the roster, which follows this signal.
    on<ChannelChatNamesRefreshed>([](const ChannelChatNamesRefreshed&) {});
    on<ChannelChatReconnected>([this](const ChannelChatReconnected&) { return reconnected(); });
    on<ChannelChatReadReconciled>([this](const ChannelChatReadReconciled&) { return reconcileRead(); });
    // The timer has already fired, so its entry goes first. refused() then changes the row only if
    // it is still pending, which leaves an answer that came in just before untouched.
    on<ChannelChatSendTimedOut>([this](const ChannelChatSendTimedOut& e) {
        answerTimers_.erase(e.clientMsgId);
        refused(e.clientMsgId, FailureText::of(kSomethingWrongText));
    });
    on<ChannelChatResendRequested>([this](const ChannelChatResendRequested& e) { resend(e.clientMsgId); });
    on<ChannelChatAskerLineDismissed>(
        [this](const ChannelChatAskerLineDismissed& e) { askers_.dismissed(e.clientCmdId); });
    on<ChannelChatPrivateAnswerDismissed>(
        [this](const ChannelChatPrivateAnswerDismissed& e) { privateAnswerDismissed(e.row); });
    on<ChannelChatCommandSent>(
        [this](const ChannelChatCommandSent& e) { askers_.begin(e.clientCmdId, e.bot, e.command); });
    on<ChannelChatPrivateAnswerReceived>(
        [this](const ChannelChatPrivateAnswerReceived& e) { privateAnswered(e.answer); });
    on<ChannelChatCommandRequested>([this](const ChannelChatCommandRequested& e) { commandRequested(e.draft); });
    // The right is kept in `canManage_` even when no timeline is ready, because opened() copies it
    // into the first ready state. An unchanged value emits nothing.
    on<ChannelChatRightsChanged>([this](const ChannelChatRightsChanged& e) {
        canManage_ = e.canManage;
        const ChannelChatReady* current = ready();
        if (!current || current->canManage == canManage_) return;
        ChannelChatReady next = *current;
        next.canManage = canManage_;
        emitReady(std::move(next));
    });
    on<ChannelChatAttachmentRequested>([this](const ChannelChatAttachmentRequested& e) { return attach(e); });
    on<ChannelChatAttachmentRetried>([this](const ChannelChatAttachmentRetried& e) { retryAttachment(e.clientId); });
    on<ChannelChatAttachmentCancelled>(
        [this](const ChannelChatAttachmentCancelled& e) { cancelAttachment(e.clientId); });
    // Before the timeline is ready there is no state to hold the menu; opened() adds this event
    // itself once there is one.
    on<ChannelChatCommandsRefreshed>([this](const ChannelChatCommandsRefreshed&) {
        if (ready()) menu_.refresh();
    });

    // The listeners capture the bare `this`, so each checks the guard first and only then asks
    // isClosed(), which would touch the object. Swapping the two would read a bloc that may be
    // gone.
    const auto guard = lifetime_.guard();
    subscriptions_.push_back(socket_.onCommunity([this, guard](const CommunityEvent& event) {
        if (guard.alive() && !isClosed()) onCommunityFrame(event);
    }));
    subscriptions_.push_back(socket_.onAnswer([this, guard](const AnswerEvent& event) {
        if (guard.alive() && !isClosed()) onAnswerFrame(event);
    }));
    // The bot menu is refreshed along with the messages, as a change to the commands may have been
    // announced while the socket was down.
    subscriptions_.push_back(socket_.onReconnect([this, guard] {
        if (!guard.alive() || isClosed()) return;
        add(ChannelChatReconnected{});
        add(ChannelChatCommandsRefreshed{});
    }));
    subscriptions_.push_back(reading_.onFocused([this, guard] {
        if (guard.alive() && !isClosed()) add(ChannelChatReadReconciled{});
    }));
    // Taken before subscribing, so the first screen change is compared with the real state. Only a
    // change from not viewing to viewing reconciles the read position; further changes while the
    // channel stays on screen do not.
    lastViewing_ = reading_.viewing(channelId_);
    subscriptions_.push_back(reading_.onScreenChange([this, guard] {
        if (!guard.alive() || isClosed()) return;
        const bool viewing = reading_.viewing(channelId_);
        const bool cameIntoView = viewing && !lastViewing_;
        lastViewing_ = viewing;
        if (cameIntoView) add(ChannelChatReadReconciled{});
    }));
}

// Closes while this class's own members still exist. In the base destructor they would already be
// destroyed, and onClose() uses them.
ChannelChatBloc::~ChannelChatBloc() {
    close();
}

void ChannelChatBloc::onClose() {
    // Pictures whose message never went out are abandoned, not left
    // staged for nobody.
    if (const ChannelChatReady* current = ready()) {
        // A picture whose frame has gone out is left alone even if its row still says uploading,
        // because the message may already refer to the uploaded file.
        for (const ChannelChatRow& row : current->list())
            if (row.uploading && row.uploadId && !sentUploadIds_.contains(*row.uploadId))
                spawn(cancelledUpload(uploads_, *row.uploadId), "channel upload closed");
    }
    // The helpers stop before the timers and subscriptions are dropped; both hold callbacks that
    // point back into this object.
    askers_.close();
    menu_.close();
    readTimer_.cancel();
    answerTimers_.clear();
    subscriptions_.clear();
}

// ---- frames ----

bool ChannelChatBloc::namesThis(const Json& payload, const char* key, const QString& id) const {
    const std::optional<QString> named = frameIdText(payload, key);
    return named && *named == id;
}

// Checks each frame's fields before adding an event, so handlers get complete values. A frame for
// another channel or server, or one missing a needed field, is dropped. Command states go straight
// to `askers_`, because they name a command line and no channel.
void ChannelChatBloc::onCommunityFrame(const CommunityEvent& event) {
    if (!event.hasPayload()) return;
    const Json& p = event.payload;
    switch (event.kind) {
    case CommunityFrame::channelMessage: {
        // The parse below can still throw on a field of the wrong type after this check, so both
        // are needed to keep a malformed frame out of the event loop.
        if (!namesThis(p, "channel_id", channelId_) || !ChannelMessage::isParsable(p)) return;
        std::optional<ChannelMessage> message;
        try {
            message = ChannelMessage::fromJson(p);
        } catch (const std::exception&) {
            return;  // wrongly typed fields: not a message of ours
        }
        add(ChannelChatMessageReceived{std::move(*message)});
        return;
    }
    case CommunityFrame::channelMessageDeleted: {
        // The id may be absent or of the wrong type; it is tested together with the channel before
        // it is dereferenced.
        const auto id = lenient<int64_t>(p, "message_id");
        if (!namesThis(p, "channel_id", channelId_) || !id) return;
        add(ChannelChatMessageDeleted{*id, flag(p, "by_moderator")});
        return;
    }
    case CommunityFrame::channelMessageEdited: {
        const auto id = lenient<int64_t>(p, "message_id");
        const auto text = frameText(p, "text");
        const auto at = lenient<int64_t>(p, "edited_at");
        if (!namesThis(p, "channel_id", channelId_) || !id || !text || !at) return;
        add(ChannelChatMessageEdited{*id, *text, utcFromMs(*at)});
        return;
    }
    case CommunityFrame::channelReaction: {
        const auto id = lenient<int64_t>(p, "message_id");
        const auto emoji = frameText(p, "emoji");
        const auto user = frameText(p, "user_id");
        if (!namesThis(p, "channel_id", channelId_) || !id || !emoji || !user) return;
        add(ChannelChatReactionReceived{*id, *emoji, *user, flag(p, "on")});
        return;
    }
    case CommunityFrame::serverMembersChanged:
        if (namesThis(p, "server_id", serverId_)) add(ChannelChatNamesRefreshed{});
        return;
    case CommunityFrame::serverPermissionsChanged:
        // Permissions can affect both who is named and which bot commands are offered, so both are
        // asked for again; a change of members alone refreshes just the names.
        if (namesThis(p, "server_id", serverId_)) {
            add(ChannelChatNamesRefreshed{});
            add(ChannelChatCommandsRefreshed{});
        }
        return;
    case CommunityFrame::botCommandsChanged:
        if (namesThis(p, "server_id", serverId_)) add(ChannelChatCommandsRefreshed{});
        return;
    case CommunityFrame::commandState:
        // Names a client command id, not a channel: only the holder of
        // that line changes.
        if (const auto frame = community::readCommandState(p)) askers_.stateReceived(frame->clientCmdId, frame->state);
        return;
    case CommunityFrame::commandPrivateAnswer:
        if (const auto frame = community::readPrivateAnswer(p); frame && frame->channelId == channelId_)
            add(ChannelChatPrivateAnswerReceived{*frame});
        return;
    default:
        return;
    }
}

// Handles replies to what was sent. They carry client ids, so each holder looks for its own row or
// command line and leaves its state alone when it has none.
void ChannelChatBloc::onAnswerFrame(const AnswerEvent& event) {
    if (!event.hasPayload()) return;
    const Json& p = event.payload;
    switch (event.kind) {
    case AnswerFrame::channelAck: {
        // No channel named: the holder that sent under this client id takes it.
        const auto clientId = frameText(p, "client_msg_id");
        const auto id = lenient<int64_t>(p, "message_id");
        if (!clientId || !id) return;
        // Without a service time the local clock stands in, so the confirmed row still gets a time
        // to show.
        const auto ts = lenient<int64_t>(p, "server_ts");
        add(ChannelChatAckReceived{*clientId, *id, utcFromMs(ts ? *ts : clock_.nowMs())});
        return;
    }
    case AnswerFrame::commandAck:
        if (const auto frame = community::readCommandAck(p)) askers_.acked(frame->clientCmdId, frame->commandId);
        return;
    case AnswerFrame::refused: {
        // A refusal naming a command is the command's alone.
        if (const auto refusal = community::readCommandRefusal(p)) {
            commandRefused(*refusal);
            return;
        }
        // A refusal with no client id cannot be tied to a send and is dropped, as guessing could
        // fail the wrong row.
        const auto clientId = frameText(p, "client_msg_id");
        if (clientId && !clientId->isEmpty()) add(ChannelChatSendRefused{*clientId, frameText(p, "code")});
        return;
    }
    default:
        return;
    }
}

// ---- rows ----

void ChannelChatBloc::learned(int64_t messageId, const QString& text, const QDateTime& at) {
    const auto held = heldEdits_.find(messageId);
    if (held == heldEdits_.end() || at > held->second.at) heldEdits_[messageId] = HeldEdit{at, text};
}

// Turns a service message into a row and first notes its edit and delete, so rows built later know
// them too. Edits and deletes learned earlier are then laid over the row, since a page may have
// been read before such a change and arrive after it.
ChannelChatRow ChannelChatBloc::rowOf(const ChannelMessage& message) {
    if (message.editedAt) learned(message.id, message.text, *message.editedAt);
    // The first known kind of delete stays, so a later page cannot change who is shown as having
    // deleted the message.
    if (message.deleted && !heldDeletes_.contains(message.id))
        heldDeletes_[message.id] =
            message.deleted->byModerator ? MessageDeletedBy::moderator : MessageDeletedBy::author;
    ChannelChatRow row;
    row.messageId = message.id;
    // The author's own copy names the client id it was sent under: the
    // row stays the one that was shown while it was on its way.
    if (message.clientMsgId && !message.clientMsgId->isEmpty() && message.fromUser == selfUserId_)
        row.clientId = message.clientMsgId;
    row.senderId = message.fromUser;
    row.text = message.text;
    row.sentAt = message.serverTime;
    row.unreadable = message.unreadable;
    row.forwarded = message.forwarded;
    row.attachment = message.attachment;
    row.kind = message.kind;
    row.botId = message.botId;
    row.readAll = message.readAll;
    row.usedBy = message.usedBy;
    row.usedCommand = message.usedCommand;
    row.replyTo = message.replyTo;
    row.editedAt = message.editedAt;
    row.reactions = message.reactions;
    // Deletes come last, so a held delete wins over a held edit of the same message.
    return withDeletes(withEdits(std::move(row)));
}

// Applies held edits to a row's own text and to the text it quotes. The row's text changes only
// for a later edit time. A quote has no such time to compare here, so it takes the held text, cut
// to quote length. A deleted row or quote is left as it is, so an edit cannot bring its words
// back.
ChannelChatRow ChannelChatBloc::withEdits(ChannelChatRow row) const {
    if (row.deleted()) return row;
    if (row.messageId) {
        if (const auto held = heldEdits_.find(*row.messageId);
            held != heldEdits_.end() && laterEdit(held->second.at, row.editedAt)) {
            row.text = held->second.text;
            row.editedAt = held->second.at;
        }
    }
    if (row.replyTo && !row.replyTo->deleted) {
        if (const auto held = heldEdits_.find(row.replyTo->id); held != heldEdits_.end())
            row.replyTo = row.replyTo->withText(messages::MessageQuote::cut(held->second.text));
    }
    return row;
}

// Applies held deletes to the row itself or to its quote. A deleted row is returned at once,
// without looking at its quote. The state is not touched, so callers can compare the result with
// the old row.
ChannelChatRow ChannelChatBloc::withDeletes(ChannelChatRow row) const {
    if (row.messageId && !row.deleted()) {
        if (const auto held = heldDeletes_.find(*row.messageId); held != heldDeletes_.end())
            return row.asDeleted(held->second);
    }
    if (row.replyTo && !row.replyTo->deleted && heldDeletes_.contains(row.replyTo->id))
        row.replyTo = row.replyTo->asDeleted();
    return row;
}

// Merges a newly read copy into a row already shown. The held row is the base, so its client id
// and other local details stay; text moves only to a later edit, while quote and reactions are
// taken from the fresh copy. For example, a held edit at 3000 ms keeps its text against a page
// copy edited at 2000 ms. A delete is final: a held one stays and a fresh one is applied.
ChannelChatRow ChannelChatBloc::refreshed(const ChannelChatRow& held, const ChannelChatRow& fresh) const {
    if (fresh.deleted()) return held.deleted() ? held : held.asDeleted(*fresh.deletedBy);
    ChannelChatRow row = held;
    if (laterEdit(fresh.editedAt, held.editedAt)) {
        row.text = fresh.text;
        row.editedAt = fresh.editedAt;
    }
    row.replyTo = fresh.replyTo;
    row.reactions = fresh.reactions;
    return row;
}

// Pages are newest first and rows oldest first, so the page is walked backwards: 30, 20, 10
// becomes 10, 20, 30.
ChannelChatBloc::Rows ChannelChatBloc::rowsOfPage(const Page& page) {
    Rows rows;
    rows.reserve(page.size());
    for (auto it = page.rbegin(); it != page.rend(); ++it) rows.push_back(rowOf(*it));
    return rows;
}

// Adds the live messages that were set aside while the window did not reach the newest ones,
// leaving out those the rows already hold. The waiting list is emptied by this, so call it only
// when the result is going to be emitted with `hasNewer` false; otherwise those messages are lost
// from view.
ChannelChatBloc::Rows ChannelChatBloc::withWaiting(Rows rows) {
    std::set<int64_t> held;
    for (const ChannelChatRow& row : rows)
        if (row.messageId) held.insert(*row.messageId);
    Page waiting;
    waiting.swap(waitingMessages_);
    for (const ChannelMessage& message : waiting)
        if (!held.contains(message.id)) rows = insertedRow(std::move(rows), rowOf(message));
    return rows;
}

// Removes a local row once a confirmed row has the same client id, so one send is not shown twice.
// This covers pages that bring back a message whose acknowledgement has not arrived. Local rows
// without a confirmed twin, such as private answers, remain.
ChannelChatBloc::Rows ChannelChatBloc::settled(Rows rows) {
    QSet<QString> confirmed;
    for (const ChannelChatRow& row : rows)
        if (row.messageId && row.clientId) confirmed.insert(*row.clientId);
    const auto unsettled = [&confirmed](const ChannelChatRow& row) {
        return !row.messageId && row.clientId && confirmed.contains(*row.clientId);
    };
    if (std::none_of(rows.begin(), rows.end(), unsettled)) return rows;
    // The answer timers of these rows are dropped before the rows are erased, as their client ids
    // are still needed.
    for (const ChannelChatRow& row : rows)
        if (unsettled(row)) answerTimers_.erase(*row.clientId);
    rows.erase(std::remove_if(rows.begin(), rows.end(), unsettled), rows.end());
    return rows;
}

// Collects sender names and bot marks from a page into the state. It takes the state by value and
// returns it, so names learned from earlier pages are kept, and a name in this page replaces the
// older one for that user.
ChannelChatReady ChannelChatBloc::taught(ChannelChatReady ready, const Page& page) const {
    for (const ChannelMessage& message : page) {
        if (!message.sender) continue;
        if (message.sender->isBot) {
            ready.bots.insert(message.fromUser);
            if (message.sender->deleted) ready.deletedBots.insert(message.fromUser);
        }
        const QString name = message.sender->displayName.value_or(message.sender->username.value_or(QString()));
        if (!name.isEmpty()) ready.senderNames.insert(message.fromUser, name);
    }
    return ready;
}

// All ready states go out through here, so settled() sees each new list of rows. Emitting one with
// emitState() directly would skip that and could leave a send shown twice. Pointers taken from
// ready() before this call must not be used after it.
void ChannelChatBloc::emitReady(ChannelChatReady next) {
    if (next.rows) next = next.withRows(settled(*next.rows));
    emitState(std::move(next));
}

// ---- the timeline ----

QCoro::Task<ChannelChatBloc::Page> ChannelChatBloc::page(HistoryWindow window) {
    return history_.page(channelId_, kPageSize, window);
}

// Loads the first page and builds the ready state. The user id comes first, because rowOf() needs
// it to recognise this user's own messages and to keep their client ids.
QCoro::Task<> ChannelChatBloc::opened() {
    const auto guard = lifetime_.guard();
    emitState(ChannelChatLoading{});
    // Messages set aside for an earlier window belong to a timeline that is being replaced; the
    // new page is read from the service.
    waitingMessages_.clear();
    try {
        auto asking = guarded(guard, device_.getUserId());
        const std::optional<QString> userId = co_await std::move(asking);
        selfUserId_ = userId.value_or(QString());
        auto loading = guarded(guard, page(HistoryWindow{}));
        const Page newest = co_await std::move(loading);
        ChannelChatReady ready;
        ready.selfUserId = selfUserId_;
        // Command lines and the bot menu live in their helpers and may have changed while no ready
        // state existed, so their present values are copied in here.
        ready.askerLines = askers_.lines();
        ready.commandBots = std::make_shared<const std::vector<CommandBot>>(menu_.lastCommandBots());
        ready.canManage = canManage_;
        // A full page is taken to mean that older messages may exist. If the history ends exactly
        // at a page boundary, the next request returns an empty page and clears the flag.
        ready.hasMore = static_cast<int>(newest.size()) == kPageSize;
        ready = taught(ready.withRows(rowsOfPage(newest)), newest);
        emitReady(std::move(ready));
        // Spawned, so a slow or failing save does not delay the timeline or turn it into a
        // failure.
        spawn(markRead(), "channel read position");
        if (!isClosed()) add(ChannelChatCommandsRefreshed{});
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        emitState(ChannelChatFailure{FailureText::of(std::current_exception())});
    }
    // A reconnect during loading only sets the flag, since there were no rows to bring up to date.
    // It is replayed now, whether loading succeeded or failed; after a failure it opens the
    // channel again.
    if (reconnectPending_ && !isClosed()) {
        reconnectPending_ = false;
        add(ChannelChatReconnected{});
    }
}

// Reads the page before the oldest confirmed row and puts it in front. `loadingOlder` in the state
// is also the lock against a second request, so each way out that still has a ready state must
// clear it.
QCoro::Task<> ChannelChatBloc::older() {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current || current->loadingOlder || !current->hasMore) co_return;
    // Rows are in rising id order, so the first confirmed one is the oldest. With local rows alone
    // there is no id to page from, and `hasMore` is cleared to stop further requests.
    const auto anchor = std::find_if(current->list().begin(), current->list().end(),
                                     [](const ChannelChatRow& r) { return r.messageId.has_value(); });
    if (anchor == current->list().end()) {
        ChannelChatReady next = *current;
        next.hasMore = false;
        emitReady(std::move(next));
        co_return;
    }
    const int64_t before = *anchor->messageId;
    ChannelChatReady loading = current->withoutFailures();
    loading.loadingOlder = true;
    emitReady(std::move(loading));
    const int64_t generation = generation_;
    try {
        const HistoryWindow window{before, std::nullopt, std::nullopt};
        auto loading = guarded(guard, page(window));
        const Page older = co_await std::move(loading);
        current = ready();
        if (!current) co_return;
        ChannelChatReady next = *current;
        next.loadingOlder = false;
        // The window was replaced during the wait, so this page may not join on to the rows now
        // held. Only the loading flag is cleared; adding the rows could leave an unseen hole
        // between them.
        if (generation != generation_) {
            emitReady(std::move(next));
            co_return;
        }
        Rows rows;
        // Tested against the list as it is after the wait, because a reveal may have merged some
        // of the same messages meanwhile.
        for (auto it = older.rbegin(); it != older.rend(); ++it)
            if (!holdsId(current->list(), it->id)) rows.push_back(rowOf(*it));
        rows.insert(rows.end(), current->list().begin(), current->list().end());
        next.hasMore = static_cast<int>(older.size()) == kPageSize;
        emitReady(taught(next.withRows(std::move(rows)), older));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (const ChannelChatReady* now = ready()) {
            ChannelChatReady next = now->withError(FailureText::of(std::current_exception()));
            next.loadingOlder = false;
            emitReady(std::move(next));
        }
    }
}

// Extends a window that stops short of the newest messages. It reads after the highest suitable
// id, sorts the confirmed rows and keeps local rows at the end. A short page means the newest
// messages are reached, and the live messages set aside are then shown too.
QCoro::Task<> ChannelChatBloc::newer() {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current || !current->hasNewer || loadingNewer_) co_return;
    std::optional<int64_t> anchor;
    // Rows with a client id are not used as the anchor. A message sent while backToNewest() had
    // failed may be confirmed far above the window: with rows up to 50 and an own row 90, paging
    // must go on from 50, or 51 to 89 would be skipped.
    for (const ChannelChatRow& row : current->list())
        if (row.messageId && !row.clientId && (!anchor || *row.messageId > *anchor)) anchor = row.messageId;
    if (!anchor) co_return;
    // Held in a member and not in the state, so it must be released on success and on failure
    // before any return; left set, it would block all later requests.
    loadingNewer_ = true;
    const int64_t generation = generation_;
    try {
        const HistoryWindow window{std::nullopt, anchor, std::nullopt};
        auto loading = guarded(guard, page(window));
        const Page newer = co_await std::move(loading);
        loadingNewer_ = false;
        current = ready();
        // Another window may have taken this one's place during the wait, and this page was asked
        // for relative to the old anchor.
        if (!current || generation != generation_) co_return;
        Rows rows = confirmedRowsOf(current->list());
        for (const ChannelMessage& message : newer)
            if (!holdsId(current->list(), message.id)) rows.push_back(rowOf(message));
        sortById(rows);
        for (const ChannelChatRow& row : current->list())
            if (!row.messageId) rows.push_back(row);
        const bool reachedNewest = static_cast<int>(newer.size()) < kPageSize;
        if (reachedNewest) rows = withWaiting(std::move(rows));
        ChannelChatReady next = current->withRows(std::move(rows));
        next.hasNewer = !reachedNewest;
        emitReady(taught(std::move(next), newer));
        if (reachedNewest) add(ChannelChatReadReconciled{});
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        loadingNewer_ = false;
        if (const ChannelChatReady* now = ready()) emitReady(now->withError(FailureText::of(std::current_exception())));
    }
}

// Brings a message into the window so the view can scroll to it. If it is already held, only the
// reveal mark is emitted. Otherwise a page around it is read and either merged with the rows or
// put in their place, and the mark tells whether the target was found.
QCoro::Task<> ChannelChatBloc::reveal(int64_t target) {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current) co_return;
    const QString targetText = QString::number(target);
    if (holdsId(current->list(), target)) {
        ChannelChatReady next = *current;
        next.reveal = ChannelReveal{targetText, true};
        emitReady(std::move(next));
        co_return;
    }
    Page around;
    try {
        const HistoryWindow window{std::nullopt, std::nullopt, target};
        auto loading = guarded(guard, page(window));
        around = co_await std::move(loading);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (const ChannelChatReady* now = ready()) emitReady(now->withError(FailureText::of(std::current_exception())));
        co_return;
    }
    current = ready();
    if (!current) co_return;
    ChannelChatReady next = *current;
    // True for an empty page as well, so the calls to front() below are reached only with at least
    // one message. The rows stay as they were.
    if (std::none_of(around.begin(), around.end(), [target](const ChannelMessage& m) { return m.id == target; })) {
        next.reveal = ChannelReveal{targetText, false};
        emitReady(std::move(next));
        co_return;
    }
    int newerCount = 0;
    int64_t lo = around.front().id;
    int64_t hi = around.front().id;
    for (const ChannelMessage& message : around) {
        if (message.id > target) ++newerCount;
        lo = std::min(lo, message.id);
        hi = std::max(hi, message.id);
    }
    // A side with fewer than `kHalfPage` messages is taken as reaching the end of the history that
    // way. The target counts with the older side: of 37 messages with 12 newer, 25 are compared
    // for the older end.
    const bool newestReached = newerCount < kHalfPage;
    const bool oldestReached = static_cast<int>(around.size()) - newerCount < kHalfPage;
    std::optional<int64_t> heldMin;
    std::optional<int64_t> heldMax;
    for (const ChannelChatRow& row : current->list()) {
        if (!row.messageId) continue;
        if (!heldMin || *row.messageId < *heldMin) heldMin = row.messageId;
        if (!heldMax || *row.messageId > *heldMax) heldMax = row.messageId;
    }
    Rows rows;
    // Decides whether the page touches the held ids. Held 100 to 150 and a page of 20 to 70 do not
    // meet, so the page replaces the window; a page of 80 to 130 overlaps and is merged. Without
    // confirmed rows the first test ends the condition before the empty `heldMax` is read.
    if (!heldMin || hi < *heldMin || *heldMax < lo) {
        // Makes an older, newer or re-read request still on its way drop its result, as it was
        // meant for the window now being replaced.
        ++generation_;
        rows = rowsOfPage(around);
        for (const ChannelChatRow& row : current->list())
            if (!row.messageId) rows.push_back(row);
        next.hasMore = !oldestReached;
        next.hasNewer = !newestReached;
    } else {
        rows = confirmedRowsOf(current->list());
        for (const ChannelMessage& message : around)
            if (!holdsId(current->list(), message.id)) rows.push_back(rowOf(message));
        sortById(rows);
        rows = withLocalRows(std::move(rows), current->list());
        // A flag changes only if the page reaches past that end of the held rows. Held 100 to 150
        // with a page of 80 to 130 updates `hasMore`, while `hasNewer` still describes what lies
        // beyond 150.
        if (lo < *heldMin) next.hasMore = !oldestReached;
        if (*heldMax < hi) next.hasNewer = !newestReached;
    }
    if (!next.hasNewer) rows = withWaiting(std::move(rows));
    next = next.withRows(std::move(rows));
    next.reveal = ChannelReveal{targetText, true};
    emitReady(taught(std::move(next), around));
}

// Replaces a window that ends before the newest messages, so that a new send is not placed after a
// hole. It does nothing if the window already reaches them. Local rows are carried over to the
// end, and the live messages set aside are merged in.
QCoro::Task<> ChannelChatBloc::backToNewest() {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current || !current->hasNewer) co_return;
    Page newest;
    try {
        auto loading = guarded(guard, page(HistoryWindow{}));
        newest = co_await std::move(loading);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;  // the send goes on with the window at hand
    }
    current = ready();
    if (!current) co_return;
    // Requests started for the old window must not merge into this one.
    ++generation_;
    Rows rows = rowsOfPage(newest);
    for (const ChannelChatRow& row : current->list())
        if (!row.messageId) rows.push_back(row);
    rows = withWaiting(std::move(rows));
    ChannelChatReady next = current->withRows(std::move(rows));
    next.hasMore = static_cast<int>(newest.size()) == kPageSize;
    next.hasNewer = false;
    emitReady(taught(std::move(next), newest));
}

// Brings the timeline up to date after the socket was down, by the state it finds: a failure is
// opened again, a load in progress is followed by another reconnect, and a ready timeline is
// caught up. One catch-up runs at a time; a reconnect during it asks for one more round.
QCoro::Task<> ChannelChatBloc::reconnected() {
    const auto guard = lifetime_.guard();
    if (std::holds_alternative<ChannelChatFailure>(state())) {
        add(ChannelChatOpened{});
        co_return;
    }
    if (std::holds_alternative<ChannelChatLoading>(state())) {
        reconnectPending_ = true;
        co_return;
    }
    if (catchingUp_) {
        catchUpAgain_ = true;
        co_return;
    }
    catchingUp_ = true;
    try {
        do {
            // Cleared before the round and not after it, so a reconnect that arrives while the
            // round waits is seen by the loop condition.
            catchUpAgain_ = false;
            auto running = guarded(guard, catchUp());
            co_await std::move(running);
        } while (catchUpAgain_ && !isClosed());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Released before passing the exception on, or no later reconnect could start a catch-up.
        catchingUp_ = false;
        throw;
    }
    catchingUp_ = false;
}

// Merges the newest page into the rows on screen. `heldIds` are the ids held before the page was
// requested, while `ready` is the state after it, so both the hole and the messages that came in
// during the wait are handled.
ChannelChatBloc::CatchUpMerge ChannelChatBloc::caughtUp(const ChannelChatReady& ready, const Page& newest,
                                                        const std::set<int64_t>& heldIds) {
    const bool isShort = static_cast<int>(newest.size()) < kPageSize;
    // A page that is not short is not empty.
    const int64_t oldestInPage = newest.empty() ? 0 : newest.back().id;
    // A full page starting above everything held before the request may leave unread messages
    // between: held up to 40 and a page from 61 make a gap. A live message 110 that came during
    // the wait must not count as held, as it would hide the gap.
    const bool gap = !isShort && (heldIds.empty() || *heldIds.rbegin() < oldestInPage);
    std::map<int64_t, const ChannelMessage*> remaining;
    for (const ChannelMessage& message : newest) remaining[message.id] = &message;
    CatchUpMerge merge;
    for (const ChannelChatRow& row : ready.list()) {
        if (!row.messageId) continue;
        // With a gap the rows below the page are dropped and can be paged in again by older(), so
        // the list has no silent hole.
        if (gap && *row.messageId < oldestInPage) continue;
        const auto found = remaining.find(*row.messageId);
        // Confirmed rows the page does not contain are kept, such as older ones or those that
        // arrived after the page was read.
        if (found == remaining.end()) {
            merge.rows.push_back(row);
            continue;
        }
        merge.rows.push_back(refreshed(row, rowOf(*found->second)));
        // What is left in the map after this loop is new to the timeline and is added below.
        remaining.erase(found);
    }
    for (const auto& [id, message] : remaining) merge.rows.push_back(rowOf(*message));
    sortById(merge.rows);
    if (gap) {
        for (const ChannelChatRow& row : ready.list())
            if (!row.messageId) merge.rows.push_back(row);
    } else {
        merge.rows = withLocalRows(std::move(merge.rows), ready.list());
    }
    // A short page holds the whole history, so nothing older is left. After a gap the dropped rows
    // must be loadable again; otherwise the earlier answer still holds.
    merge.hasMore = isShort ? false : (gap ? true : ready.hasMore);
    merge.gap = gap;
    return merge;
}

// Runs one round: it merges the newest page, then reads again the held rows older than that page,
// whose edits, deletes and reactions may have been missed while the socket was down.
QCoro::Task<> ChannelChatBloc::catchUp() {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current) co_return;
    const ChannelChatReady began = *current;
    add(ChannelChatNamesRefreshed{});
    // The window lies away from the newest messages, so merging the newest page would join two
    // separate stretches. Only the held rows are refreshed, and newer() reaches the rest.
    if (began.hasNewer) {
        auto rereading = guarded(guard, rereadHeld(std::nullopt));
        co_await std::move(rereading);
        co_return;
    }
    Page newest;
    try {
        auto loading = guarded(guard, page(HistoryWindow{}));
        newest = co_await std::move(loading);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (const ChannelChatReady* now = ready()) emitReady(now->withError(FailureText::of(std::current_exception())));
        co_return;
    }
    // Taken from the state before the request on purpose; caughtUp() needs it to see a gap that
    // live messages would otherwise cover.
    std::set<int64_t> heldIds;
    for (const ChannelChatRow& row : began.list())
        if (row.messageId) heldIds.insert(*row.messageId);
    bool gap = false;
    if (const ChannelChatReady* now = ready()) {
        CatchUpMerge merge = caughtUp(*now, newest, heldIds);
        gap = merge.gap;
        if (gap) ++generation_;
        ChannelChatReady next = now->withRows(withWaiting(std::move(merge.rows)));
        next.hasMore = merge.hasMore;
        next.hasNewer = false;
        emitReady(taught(std::move(next), newest));
    }
    // A short page already covered the whole history, and after a gap the older rows are gone.
    // Only a full page that joins the held rows leaves some below its oldest id to read again.
    if (static_cast<int>(newest.size()) == kPageSize && !gap) {
        auto rereading = guarded(guard, rereadHeld(newest.back().id));
        co_await std::move(rereading);
    }
    add(ChannelChatReadReconciled{});
}

// Walks backwards through the history over the held ids and refreshes the rows it finds. No row is
// added or removed, and a held row missing from the pages stays unchanged. With a bound, only ids
// below it are read.
QCoro::Task<> ChannelChatBloc::rereadHeld(std::optional<int64_t> bound) {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current) co_return;
    std::set<int64_t> ids;
    for (const ChannelChatRow& row : current->list())
        if (row.messageId && (!bound || *row.messageId < *bound)) ids.insert(*row.messageId);
    if (ids.empty()) co_return;
    const int64_t generation = generation_;
    const int64_t lo = *ids.begin();
    // One above the highest id, because the window asks for messages before the cursor: for held
    // ids 20 to 90 the first request is before 91, which includes 90.
    int64_t cursor = *ids.rbegin() + 1;
    std::map<int64_t, ChannelMessage> found;
    try {
        for (;;) {
            const HistoryWindow window{cursor, std::nullopt, std::nullopt};
            auto loading = guarded(guard, page(window));
            const Page before = co_await std::move(loading);
            for (const ChannelMessage& message : before)
                if (message.id >= lo && message.id < cursor) found[message.id] = message;
            if (static_cast<int>(before.size()) < kPageSize) break;
            const int64_t last = before.back().id;
            // Stops once the lowest held id is covered. The second test ends the loop if a page
            // does not move the cursor down, which would otherwise repeat the same request without
            // end.
            if (last <= lo || last >= cursor) break;
            cursor = last;
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (const ChannelChatReady* now = ready()) emitReady(now->withError(FailureText::of(std::current_exception())));
        co_return;
    }
    current = ready();
    // Nothing is written if the window was replaced during the walk; its rows came from a newer
    // read.
    if (!current || generation != generation_) co_return;
    Rows rows = current->list();
    for (ChannelChatRow& row : rows) {
        if (!row.messageId || !ids.contains(*row.messageId)) continue;
        const auto fresh = found.find(*row.messageId);
        if (fresh != found.end()) row = refreshed(row, rowOf(fresh->second));
    }
    emitReady(current->withRows(std::move(rows)));
}

// ---- sending ----

QCoro::Task<> ChannelChatBloc::send(ChannelChatSendRequested request) {
    const auto guard = lifetime_.guard();
    bool outcome = false;
    try {
        const QString text = request.text.trimmed();
        if (ready() && !text.isEmpty()) {
            auto moving = guarded(guard, backToNewest());
            co_await std::move(moving);
            if (const ChannelChatReady* current = ready()) {
                const QString clientId = uuidV4(random_);
                // Built after the wait, so a delete of the quoted message that arrived meanwhile
                // is respected.
                const std::optional<ChannelQuote> quote = quoteFor(request.replyTo);
                ChannelChatRow row;
                row.clientId = clientId;
                row.senderId = selfUserId_;
                row.text = text;
                row.replyTo = quote;
                try {
                    // Sent before the row is added: if the socket throws, the error is shown and
                    // no pending row is left behind that nobody will answer.
                    socket_.sendMessage(channelId_, clientId, text,
                                        quote ? std::optional<int64_t>(quote->id) : std::nullopt);
                    Rows rows = current->list();
                    rows.push_back(std::move(row));
                    emitReady(current->withRows(std::move(rows)).withoutFailures());
                    awaitAnswer(clientId);
                    outcome = true;
                } catch (const std::exception&) {
                    emitReady(current->withError(FailureText::of(std::current_exception())));
                }
            }
        }
    } catch (const OwnerGone&) {
        if (request.done) request.done->complete(false);
        throw;
    } catch (...) {
        if (request.done) request.done->complete(false);
        throw;
    }
    if (request.done) request.done->complete(outcome);
}

// A quote needs a message id and a message that is not deleted. The held deletes are checked too,
// since the row passed in may be a copy made before the delete arrived. Without a quote the
// message is still sent, just not as a reply.
std::optional<ChannelQuote> ChannelChatBloc::quoteFor(const std::optional<ChannelChatRow>& replyTo) const {
    if (!replyTo || !replyTo->messageId || replyTo->deleted() || isHeldDeleted(*replyTo->messageId))
        return std::nullopt;
    return channelQuoteOf(*replyTo);
}

void ChannelChatBloc::awaitAnswer(const QString& clientMsgId) {
    const auto guard = lifetime_.guard();
    // Stored by client id, so a resend replaces the earlier timer. The callback only adds an
    // event; the erasing of this entry happens later in its handler and not inside the running
    // timer.
    answerTimers_[clientMsgId] = clock_.singleShot(kAnswerLimitMs, [this, guard, clientMsgId] {
        if (guard.alive() && !isClosed()) add(ChannelChatSendTimedOut{clientMsgId});
    });
}

// The failed row turns pending again where it stands; the service's answer
// settles it as it would the first send.
void ChannelChatBloc::resend(const QString& clientMsgId) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    // Only failed text rows match. Pictures go through retryAttachment(), since they may still
    // need their upload.
    const auto mine = std::find_if(rows.begin(), rows.end(), [&clientMsgId](const ChannelChatRow& r) {
        return r.clientId == clientMsgId && r.failed && !r.messageId && !r.attachment && !r.text.isEmpty();
    });
    if (mine == rows.end()) return;
    try {
        // Uses the same client id as the first send, so a late acknowledgement of either one
        // settles this row. If the socket throws, the row stays failed.
        socket_.sendMessage(channelId_, clientMsgId, mine->text,
                            mine->replyTo ? std::optional<int64_t>(mine->replyTo->id) : std::nullopt);
    } catch (const std::exception&) {
        emitReady(current->withError(FailureText::of(std::current_exception())));
        return;
    }
    mine->failed = false;
    awaitAnswer(clientMsgId);
    emitReady(current->withRows(std::move(rows)).withoutFailures());
}

// Settles a send by its client id. Failed rows are accepted as well, so an acknowledgement that
// arrives after the timeout still confirms the message.
void ChannelChatBloc::acked(const ChannelChatAckReceived& ack) {
    spawn(filesMoved(ack.clientMsgId, ack.messageId), "channel files of a send");
    settledSend(ack.clientMsgId);
    const ChannelChatReady* current = ready();
    if (!current) return;
    const bool shown = holdsId(current->list(), ack.messageId);
    Rows rows = current->list();
    const auto mine = std::find_if(rows.begin(), rows.end(), [&ack](const ChannelChatRow& r) {
        return r.clientId == ack.clientMsgId && !r.messageId;
    });
    if (mine == rows.end()) return;
    // The service's own copy is already in the list, so the local row goes; giving it the same id
    // would show the message twice.
    if (shown) {
        rows.erase(mine);
    } else {
        mine->messageId = ack.messageId;
        mine->sentAt = ack.serverTs;
        mine->failed = false;
        mine->uploading = false;
        mine->unreadable = false;
        mine->uploadId.reset();
        mine->sending.reset();
    }
    emitReady(current->withRows(std::move(rows)));
}

void ChannelChatBloc::refused(const QString& clientMsgId, const FailureText& text) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    const auto mine = std::find_if(rows.begin(), rows.end(), [&clientMsgId](const ChannelChatRow& r) {
        // A row that is no longer pending is left alone, so a late refusal or timeout cannot undo
        // a confirmed send.
        return r.clientId == clientMsgId && r.pending();
    });
    if (mine == rows.end()) return;
    answerTimers_.erase(clientMsgId);
    *mine = failedRowOf(*mine);
    // The row keeps its client id and content for a retry, and the text explains the failure above
    // the same list.
    emitReady(current->withRows(std::move(rows)).withError(text));
}

// A failed move never fails the acknowledgement. A picture filed anew
// under its message id is drawn again from there.
QCoro::Task<> ChannelChatBloc::filesMoved(QString clientMsgId, int64_t messageId) {
    const auto guard = lifetime_.guard();
    try {
        auto moving = guarded(guard, files_.messageStored(channelId_, std::move(clientMsgId), messageId));
        co_await std::move(moving);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;
    }
    // Read after the wait, since the acknowledgement has changed the state since this task was
    // started. The state is then emitted unchanged, just so that the picture is drawn from its new
    // place.
    const ChannelChatReady* current = ready();
    if (!current || isClosed()) co_return;
    const auto& list = current->list();
    if (std::any_of(list.begin(), list.end(),
                    [messageId](const ChannelChatRow& r) { return r.messageId == messageId && r.attachment; }))
        emitReady(*current);
}

// Once a send is settled its timer must not mark it failed, and the kept picture frame is no
// longer needed for a retry.
void ChannelChatBloc::settledSend(const QString& clientMsgId) {
    answerTimers_.erase(clientMsgId);
    sentPictures_.erase(clientMsgId);
}

// ---- pictures ----

QCoro::Task<> ChannelChatBloc::attach(ChannelChatAttachmentRequested request) {
    if (!ready()) co_return;
    const auto guard = lifetime_.guard();
    auto moving = guarded(guard, backToNewest());
    co_await std::move(moving);
    // The timeline can leave the ready state during a wait, so it is checked again before anything
    // is staged.
    if (!ready()) co_return;
    const std::optional<ChannelQuote> quote = quoteFor(request.replyTo);
    const QString clientId = uuidV4(random_);
    const QString caption = request.caption.trimmed();
    StagedChannelPicture staged;
    try {
        auto staging =
            guarded(guard, uploads_.stage(channelId_, serverId_, clientId, request.fileName, std::move(request.bytes)));
        staged = co_await std::move(staging);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        complain(std::current_exception());
        co_return;
    }
    const ChannelChatReady* current = ready();
    // The file has been staged but no row will ever refer to it, so it is cancelled here;
    // onClose() finds uploads through their rows and would miss it.
    if (!current || isClosed()) {
        spawn(cancelledUpload(uploads_, staged.uploadId), "channel upload closed");
        co_return;
    }
    ChannelChatRow row;
    row.clientId = clientId;
    row.senderId = selfUserId_;
    row.text = caption;
    row.attachment = localDescriptorOf(staged.description);
    row.uploading = true;
    row.uploadId = staged.uploadId;
    row.replyTo = quote;
    Rows rows = current->list();
    rows.push_back(std::move(row));
    emitReady(current->withRows(std::move(rows)).withoutFailures());
    auto carrying = guarded(
        guard, carry(staged.uploadId, clientId, caption, quote ? std::optional<int64_t>(quote->id) : std::nullopt));
    co_await std::move(carrying);
}

// Uploads a staged picture and then sends its message. It serves the first attempt and the retry
// alike, so its arguments are copies that do not depend on the row.
QCoro::Task<> ChannelChatBloc::carry(QString uploadId, QString clientId, QString caption,
                                     std::optional<int64_t> replyTo) {
    const auto guard = lifetime_.guard();
    try {
        auto carrying = guarded(guard, uploads_.carry(uploadId));
        const media::StagedAttachment uploaded = co_await std::move(carrying);
        // A cancel or close during the upload ends here, before a message is sent for a picture
        // nobody wants any more.
        if (uploads_.isCancelled(uploadId) || isClosed()) co_return;
        const Json wire = media::channelAttachmentWire(uploaded);
        socket_.sendPicture(channelId_, clientId, caption, wire, replyTo);
        // Noted directly after the send, with no wait between: from here on cancelAttachment() and
        // onClose() must leave the upload alone.
        sentUploadIds_.insert(uploadId);
        // The frame is kept so that a refused picture can be sent again without another upload;
        // settledSend() removes it.
        sentPictures_[clientId] = SentPicture{wire, caption, replyTo};
        awaitAnswer(clientId);
        auto completing = guarded(guard, uploads_.complete(uploadId));
        co_await std::move(completing);
        const ChannelChatReady* current = ready();
        if (!current) co_return;
        Rows rows = current->list();
        // Looked up by client id alone, since the acknowledgement may have given the row its
        // message id while the upload was being completed.
        const auto mine = std::find_if(rows.begin(), rows.end(),
                                       [&clientId](const ChannelChatRow& r) { return r.clientId == clientId; });
        if (mine == rows.end()) co_return;
        // The acknowledgement may have confirmed the row already: what it
        // set stays.
        mine->uploading = false;
        mine->attachment = localDescriptorOf(uploaded.attachment);
        emitReady(current->withRows(std::move(rows)));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A cancelled upload ends in an exception too, but the user asked for that and sees no
        // error.
        if (uploads_.isCancelled(uploadId)) co_return;
        failUpload(clientId, std::current_exception());
    }
}

// Marks the row failed but keeps its upload id, which retryAttachment() needs. The rows are
// emitted first, because complain() starts from the state at hand and would otherwise put its
// error on the old rows.
void ChannelChatBloc::failUpload(const QString& clientId, std::exception_ptr failure) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    const auto mine = std::find_if(rows.begin(), rows.end(), [&clientId](const ChannelChatRow& r) {
        return r.clientId == clientId && !r.messageId;
    });
    if (mine == rows.end()) return;
    mine->uploading = false;
    mine->failed = true;
    emitReady(current->withRows(std::move(rows)));
    complain(failure);
}

// Must get a real exception, as it is thrown again to find its type. Transfer failures have a
// place of their own in the state, and others become a general error text.
void ChannelChatBloc::complain(std::exception_ptr failure) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    try {
        std::rethrow_exception(failure);
    } catch (const media::AttachmentTransferFailure& refusal) {
        emitReady(current->withUploadFailure(refusal));
    } catch (...) {
        emitReady(current->withError(FailureText::of(failure)));
    }
}

// Chooses between two retries. If the picture's frame was sent before and refused, the kept frame
// goes out again; otherwise the upload is carried again under its old id. Rows that have not
// failed or are already confirmed are left alone.
void ChannelChatBloc::retryAttachment(const QString& clientId) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    const auto mine =
        std::find_if(rows.begin(), rows.end(), [&clientId](const ChannelChatRow& r) { return r.clientId == clientId; });
    if (mine == rows.end() || !mine->uploadId || !mine->failed || mine->messageId) return;
    // Refused after its frame went out: the uploaded picture goes again
    // as it was.
    if (const auto sent = sentPictures_.find(clientId); sent != sentPictures_.end()) {
        try {
            socket_.sendPicture(channelId_, clientId, sent->second.caption, sent->second.attachment,
                                sent->second.replyTo);
        } catch (const std::exception&) {
            emitReady(current->withError(FailureText::of(std::current_exception())));
            return;
        }
        mine->failed = false;
        awaitAnswer(clientId);
        emitReady(current->withRows(std::move(rows)).withoutFailures());
        return;
    }
    // Copied out before the rows are moved into the new state, after which `mine` no longer points
    // at a usable row.
    const QString uploadId = *mine->uploadId;
    const QString caption = mine->text;
    const std::optional<int64_t> replyTo = mine->replyTo ? std::optional<int64_t>(mine->replyTo->id) : std::nullopt;
    mine->uploading = true;
    mine->failed = false;
    emitReady(current->withRows(std::move(rows)).withoutFailures());
    spawn(carry(uploadId, clientId, caption, replyTo), "channel picture retried");
}

// Takes the row away and cancels its upload, but only while it is uploading and its message has
// not been sent. After that the message may already be with the service.
void ChannelChatBloc::cancelAttachment(const QString& clientId) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    const auto& list = current->list();
    const auto mine =
        std::find_if(list.begin(), list.end(), [&clientId](const ChannelChatRow& r) { return r.clientId == clientId; });
    if (mine == list.end() || !mine->uploadId || !mine->uploading || sentUploadIds_.contains(*mine->uploadId)) return;
    // Copied now, since `mine` points into the state that the emit below replaces.
    const QString uploadId = *mine->uploadId;
    Rows rows;
    for (const ChannelChatRow& row : list)
        if (row.clientId != clientId) rows.push_back(row);
    emitReady(current->withRows(std::move(rows)));
    spawn(cancelledUpload(uploads_, uploadId), "channel upload cancelled");
}

// ---- live changes ----

void ChannelChatBloc::inbound(const ChannelMessage& message) {
    inboundRow(message);
    // A bot's public answer ends the lines of its command.
    if (message.commandId && !message.commandId->isEmpty()) askers_.answered(*message.commandId);
}

void ChannelChatBloc::inboundRow(const ChannelMessage& message) {
    const ChannelChatReady* current = ready();
    // Repeats are dropped by message id, so a message that a page and a frame both bring is shown
    // once.
    if (!current || holdsId(current->list(), message.id)) return;
    // Adding it now would put it right after older rows, as if nothing lay between. withWaiting()
    // brings it in once the window is complete.
    if (current->hasNewer) {
        // Shown when the window next reaches the newest messages.
        waitingMessages_.push_back(message);
        return;
    }
    const bool notice = message.kind != ChannelMessageKind::message;
    bool unnamed = false;
    // Each unknown sender is asked for once, so several messages from the same person do not each
    // cause a refresh. Notices always ask, because they can tell of changed members.
    if (!current->names.contains(message.fromUser) && !askedForNames_.contains(message.fromUser)) {
        askedForNames_.insert(message.fromUser);
        unnamed = true;
    }
    if (notice || unnamed) add(ChannelChatNamesRefreshed{});
    ChannelChatRow row = rowOf(message);
    Rows rows = current->list();
    // The service's copy of a row sent from here takes that row's place
    // (a lost acknowledgement, or one still on its way).
    const auto mine =
        !row.clientId ? rows.end() : std::find_if(rows.begin(), rows.end(), [&row](const ChannelChatRow& r) {
            return r.clientId == row.clientId && !r.messageId;
        });
    if (mine != rows.end()) {
        // Called before the row is moved, while its client id can still be read. Without it the
        // answer timer would run on for a message that has arrived.
        settledSend(*row.clientId);
        *mine = std::move(row);
    } else {
        rows = insertedRow(std::move(rows), std::move(row));
    }
    emitReady(current->withRows(std::move(rows)));
    // Own messages and notices do not start a read save; nothing new from someone else has been
    // read.
    if (!notice && message.fromUser != selfUserId_) scheduleRead();
}

// Sends the change and leaves the row as it is; the new text appears when the service's edit frame
// reaches edited(). So a refused edit leaves nothing to undo. `done` tells whether the request
// went out, not whether it was accepted.
QCoro::Task<> ChannelChatBloc::edit(ChannelChatEditRequested request) {
    bool outcome = false;
    const QString text = request.text.trimmed();
    const ChannelChatReady* current = ready();
    if (current && request.row.messageId && current->canEdit(request.row) && request.row.takesWords(text)) {
        try {
            socket_.sendEdit(channelId_, *request.row.messageId, text);
            emitReady(current->withoutFailures());
            outcome = true;
        } catch (const std::exception&) {
            emitReady(current->withError(FailureText::of(std::current_exception())));
        }
    }
    if (request.done) request.done->complete(outcome);
    co_return;
}

// The edit is recorded before the state is looked at, so it is not lost while loading or when the
// message is outside the window; rowOf() applies it once the message is read. Times that are equal
// or older are ignored.
void ChannelChatBloc::edited(const ChannelChatMessageEdited& change) {
    const auto held = heldEdits_.find(change.messageId);
    if (held != heldEdits_.end() && !(change.editedAt > held->second.at)) return;
    heldEdits_[change.messageId] = HeldEdit{change.editedAt, change.text};
    const ChannelChatReady* current = ready();
    if (!current) return;
    const bool touches =
        std::any_of(current->list().begin(), current->list().end(), [&change](const ChannelChatRow& r) {
            // Rows that quote the message count too, since withEdits() also changes the quoted
            // text.
            return r.messageId == change.messageId || (r.replyTo && r.replyTo->id == change.messageId);
        });
    if (!touches) return;
    Rows rows = current->list();
    for (ChannelChatRow& row : rows) row = withEdits(std::move(row));
    emitReady(current->withRows(std::move(rows)));
}

// Only asks for the delete; the row changes when the service's frame arrives in deleted().
void ChannelChatBloc::deleteRequested(int64_t messageId) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    try {
        socket_.sendDelete(channelId_, messageId);
        emitReady(current->withoutFailures());
    } catch (const std::exception&) {
        emitReady(current->withError(FailureText::of(std::current_exception())));
    }
}

void ChannelChatBloc::deleted(const ChannelChatMessageDeleted& change) {
    // Kept even without a matching row, so a page read before the delete cannot show the message
    // again. The first known kind stays.
    if (!heldDeletes_.contains(change.messageId))
        heldDeletes_[change.messageId] = change.byModerator ? MessageDeletedBy::moderator : MessageDeletedBy::author;
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    bool changed = false;
    for (ChannelChatRow& row : rows) {
        ChannelChatRow next = withDeletes(row);
        // Only a change in the deleted marks counts, of the row or of its quote, so a frame for a
        // message that is not shown emits nothing.
        if (next.deleted() != row.deleted() ||
            (next.replyTo && row.replyTo && next.replyTo->deleted != row.replyTo->deleted)) {
            row = std::move(next);
            changed = true;
        }
    }
    if (changed) emitReady(current->withRows(std::move(rows)));
}

void ChannelChatBloc::react(const ChannelChatReactRequested& request) {
    const ChannelChatReady* current = ready();
    const ChannelChatRow& row = request.row;
    // The held deletes are asked as well, because the row in the request may be an older copy than
    // the one in the timeline.
    if (!current || !row.messageId || row.deleted() || isHeldDeleted(*row.messageId) ||
        row.kind != ChannelMessageKind::message || row.privateAnswer)
        return;
    // The limit applies only to adding; taking a reaction away must work on a full row.
    if (request.on && !row.hasRoomFor(request.emoji)) return;
    try {
        socket_.sendReact(channelId_, *row.messageId, request.emoji, request.on);
        emitReady(current->withoutFailures());
    } catch (const std::exception&) {
        emitReady(current->withError(FailureText::of(std::current_exception())));
    }
}

// Works out a message's reactions after one change. With a count of 3 not including this user,
// their own `on` gives 4 and sets `me`; the same frame again changes nothing. An `off` on a count
// of 1 gives 0 and removes the entry. For another user's change `me` stays as it was.
std::vector<ChannelReaction> ChannelChatBloc::reactedList(const std::vector<ChannelReaction>& reactions,
                                                          const ChannelChatReactionReceived& change) const {
    const bool mine = change.userId == selfUserId_;
    const auto entry = std::find_if(reactions.begin(), reactions.end(),
                                    [&change](const ChannelReaction& r) { return r.emoji == change.emoji; });
    const bool hadEntry = entry != reactions.end();
    const bool wasMine = hadEntry && entry->me;
    if (mine && wasMine == change.on) return reactions;
    // Taking away a reaction that is not listed would start a new entry at -1, so it is ignored.
    if (!hadEntry && !change.on) return reactions;
    const int64_t count = (hadEntry ? entry->count : 0) + (change.on ? 1 : -1);
    const bool me = mine ? change.on : wasMine;
    std::vector<ChannelReaction> out = reactions;
    if (!hadEntry) {
        out.push_back(ChannelReaction{change.emoji, count, me});
        return out;
    }
    // Turns the position in the original list into the same position in the copy; an iterator of
    // one must not be used on the other.
    const auto at = out.begin() + (entry - reactions.begin());
    if (count < 1)
        out.erase(at);
    else
        *at = ChannelReaction{change.emoji, count, me};
    return out;
}

void ChannelChatBloc::reacted(const ChannelChatReactionReceived& change) {
    const ChannelChatReady* current = ready();
    if (!current) return;
    Rows rows = current->list();
    bool changed = false;
    for (ChannelChatRow& row : rows) {
        // Compares an optional with a set id, so local rows are skipped along with other messages.
        if (row.messageId != change.messageId || row.deleted()) continue;
        std::vector<ChannelReaction> next = reactedList(row.reactions, change);
        if (next == row.reactions) continue;
        row.reactions = std::move(next);
        changed = true;
    }
    if (changed) emitReady(current->withRows(std::move(rows)));
}

// ---- the read position ----

void ChannelChatBloc::scheduleRead() {
    // A running timer is not restarted: messages that follow closely share one save, and a steady
    // stream cannot put it off forever.
    if (readTimer_.active()) return;
    const auto guard = lifetime_.guard();
    readTimer_ = clock_.singleShot(kReadDelayMs, [this, guard] {
        if (guard.alive() && !isClosed()) add(ChannelChatReadReconciled{});
    });
}

// Checked when the event is handled and not when it was scheduled, so a user who left during the
// delay does not have later messages marked as read.
QCoro::Task<> ChannelChatBloc::reconcileRead() {
    const auto guard = lifetime_.guard();
    if (!reading_.focused() || !reading_.viewing(channelId_)) co_return;
    auto marking = guarded(guard, markRead());
    co_await std::move(marking);
}

// Marks everything up to the highest shown id as read, first locally and then at the service if
// that id is new.
QCoro::Task<> ChannelChatBloc::markRead() {
    const auto guard = lifetime_.guard();
    const ChannelChatReady* current = ready();
    if (!current) co_return;
    const std::optional<int64_t> highest = highestIdOf(current->list());
    if (!highest) co_return;
    reading_.markReadHere(channelId_, *highest);
    // The position only moves up. The local mark above is still repeated, as it costs no request
    // to the service.
    if (*highest <= readUpTo_) co_return;
    const int64_t before = readUpTo_;
    // Raised before the wait, so a second run meanwhile does not send the same position again.
    readUpTo_ = *highest;
    try {
        auto saving = guarded(guard, reading_.savePosition(channelId_, *highest));
        co_await std::move(saving);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Sent again at the next reconcile, unless a later position went out meanwhile.
        if (readUpTo_ == *highest) readUpTo_ = before;
    }
}

// ---- bot commands ----

QCoro::Task<std::vector<storage::ReactionTally>> ChannelChatBloc::whoReacted(int64_t messageId) {
    auto reading = history_.reactors(channelId_, messageId);
    const std::vector<ChannelReactors> answered = co_await std::move(reading);
    std::vector<storage::ReactionTally> out;
    out.reserve(answered.size());
    for (const ChannelReactors& entry : answered) out.push_back(storage::ReactionTally{entry.emoji, entry.userIds});
    co_return out;
}

// Sends a bot command through the shared helper, which is handed the sending step as a callback.
// An unready draft is ignored.
void ChannelChatBloc::commandRequested(const CommandDraft& draft) {
    if (!ready() || !draft.ready()) return;
    const Json blanks = draft.wireBlanks();
    // The callback captures locals by reference, so it may only be used during this call and must
    // not be stored.
    const auto failure =
        community::useCommand(askers_, random_, draft.bot(), draft.command(), [&](const QString& clientCmdId) {
            socket_.sendCommand(clientCmdId, channelId_, draft.bot().userId, draft.command().name, blanks);
        });
    // Read only now, because a new line in `askers_` can lead to askersChanged(), which emits a
    // state and makes an earlier pointer out of date.
    const ChannelChatReady* current = ready();
    if (!current) return;
    if (failure) {
        emitReady(current->withError(*failure));
        return;
    }
    if (current->error || current->uploadFailure) emitReady(current->withoutFailures());
}

void ChannelChatBloc::commandRefused(const community::CommandRefusalFrame& refusal) {
    // Only a line this holder has; its line goes before the failure shows.
    if (!askers_.refused(refusal.clientCmdId)) return;
    if (const ChannelChatReady* current = ready())
        emitReady(current->withError(community::commandRefusalText(refusal.code)));
}

// Called by the menu helper when a reading is done, which may be after the timeline left the ready
// state; opened() then picks the menu up from `menu_`.
void ChannelChatBloc::menuRead(const std::vector<CommandBot>& bots) {
    const ChannelChatReady* current = ready();
    if (isClosed() || !current) return;
    ChannelChatReady next = *current;
    next.commandBots = std::make_shared<const std::vector<CommandBot>>(bots);
    emitReady(std::move(next));
}

// Copies the lines from `askers_`, which stays their only source; the state holds a snapshot.
// Without a ready state nothing is lost, as opened() takes the lines again.
void ChannelChatBloc::askersChanged() {
    if (isClosed()) return;
    const ChannelChatReady* current = ready();
    if (!current) return;
    ChannelChatReady next = *current;
    next.askerLines = askers_.lines();
    emitReady(std::move(next));
}

void ChannelChatBloc::privateAnswered(const community::PrivateAnswerFrame& answer) {
    if (answer.channelId != channelId_) return;
    const ChannelChatReady* current = ready();
    if (!current) {
        // There is no timeline to add the row to, but the command has been answered, so its line
        // must still end.
        askers_.answered(answer.commandId);
        return;
    }
    // A bot the roster does not name yet: asked for once.
    if (!current->names.contains(answer.botId) && !askedForNames_.contains(answer.botId)) {
        askedForNames_.insert(answer.botId);
        add(ChannelChatNamesRefreshed{});
    }
    ChannelChatRow row;
    // Private answers have no id of the service's: a counter keeps them apart.
    row.clientId = QStringLiteral("private-answer-%1").arg(++privateAnswers_);
    row.senderId = answer.botId;
    row.text = answer.text;
    row.sentAt = utcFromMs(answer.serverTs.value_or(clock_.nowMs()));
    row.usedBy = selfUserId_;
    row.usedCommand = answer.usedCommand;
    row.privateAnswer = true;
    ChannelChatReady next = *current;
    next.bots.insert(answer.botId);
    // The row has no message id, so insertedRow() puts it at the end, and later merges treat it as
    // a local row and keep its place.
    emitReady(next.withRows(insertedRow(current->list(), std::move(row))));
    // The row first, so the lines it ends go right after it.
    askers_.answered(answer.commandId);
}

void ChannelChatBloc::privateAnswerDismissed(const ChannelChatRow& row) {
    const ChannelChatReady* current = ready();
    if (!current || !row.privateAnswer || !row.clientId) return;
    Rows rows = current->list();
    const auto gone = std::remove_if(rows.begin(), rows.end(), [&row](const ChannelChatRow& r) {
        // Both tests matter: the client id alone could also belong to a send, and the flag alone
        // would remove every private answer in the list.
        return r.privateAnswer && r.clientId == row.clientId;
    });
    if (gone == rows.end()) return;
    rows.erase(gone, rows.end());
    emitReady(current->withRows(std::move(rows)));
}

}  // namespace kavru::channel
