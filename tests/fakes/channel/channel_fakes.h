/*
 * Replaces the channel's outside world with in-memory state that a test fills, holds back and
 * inspects. Calls are recorded in public lists, and failures are switched on by flags or exception
 * pointers. Slow work follows one pattern: the call queues a record with a completer, waits on
 * that completer's future, and goes on when the test releases the record. Incoming traffic goes
 * the other way, through public streams the test adds to. Changing a plain field announces
 * nothing, so where listeners matter the field is set first and the stream follows.
 */
#pragma once

// Fakes of the channel's ports: a service that keeps a channel's history
// and answers pages as the real one slices them (or holds an answer until
// the test lets it go), a socket that records frames and publishes typed
// ones, and read positions with a window and a screen the test moves.

#include "base/async/completer.h"
#include "base/json/json.h"
#include "base/stream/stream.h"
#include "core/settings/token_storage.h"
#include "features/channel/channel_ports.h"

#include <QDateTime>
#include <QSet>

#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

namespace kavru::channel::test {

// An empty `text` gets a default made from the id, so message 5 reads "m5".
inline ChannelMessage channelMessageOf(int64_t id, const QString& from = QStringLiteral("peer"),
                                       const QString& text = {}) {
    ChannelMessage m;
    m.id = id;
    m.channelId = QStringLiteral("ch1");
    m.fromUser = from;
    m.text = text.isEmpty() ? QStringLiteral("m%1").arg(id) : text;
    // Times are one second apart per id, so sorting by time and by id gives the same order.
    m.serverTime = QDateTime::fromMSecsSinceEpoch(1767225600000 + id * 1000, Qt::UTC);
    return m;
}

class FakeChannelHistory final : public ChannelHistory {
public:
    // A page waiting for its answer. The gate is a copy of the one the page waits on, and
    // completing this copy lets the page go on.
    struct Request {
        HistoryWindow window;
        Completer<void> gate;
    };

    // The service's messages by id.
    std::map<int64_t, ChannelMessage> stored;
    // Requests wait until the test opens their gate.
    bool hold = false;
    // Read after any wait, so a test can hold a request, set this, and make the held request fail
    // on release.
    bool fail = false;
    std::deque<Request> held;
    // Windows of all page requests in order, the failed and the held ones included.
    std::vector<HistoryWindow> asked;

    // Messages `from`..`to` by "peer".
    void fill(int64_t from, int64_t to) {
        // Both ends are included. An id already stored is overwritten, and `from` above `to` adds
        // nothing.
        for (int64_t id = from; id <= to; ++id) stored[id] = channelMessageOf(id);
    }
    // Lets the `index`th held request (in the order asked) have its answer.
    void release(size_t index = 0) {
        // `index` must be below the number held. The request leaves the queue before its gate
        // opens, because the resumed caller may ask for another page and change the queue.
        auto request = std::move(held[index]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        request.gate.complete();
    }

    QCoro::Task<std::vector<ChannelMessage>> page(QString channelId, int limit, HistoryWindow window) override {
        asked.push_back(window);
        // The page as the service had it when asked.
        std::vector<ChannelMessage> answer = sliced(limit, window);
        // The answer was cut before this wait, so messages stored while the request is held do not
        // appear in it. A test can use that to let an old page arrive after newer events.
        if (hold) {
            Completer<void> gate;
            held.push_back(Request{window, gate});
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        // Thrown inside the coroutine, so the caller meets it when awaiting the task, not at the
        // call.
        if (fail) throw std::runtime_error("service unreachable");
        co_return answer;
    }

    // Who reacted, by message id; "reactorsFail" refuses the read.
    std::map<int64_t, std::vector<ChannelReactors>> reactorsOf;
    bool reactorsFail = false;
    QCoro::Task<std::vector<ChannelReactors>> reactors(QString channelId, int64_t messageId) override {
        if (reactorsFail) throw std::runtime_error("service unreachable");
        // A message without an entry has an empty list, which is an ordinary answer and not a
        // failure.
        const auto found = reactorsOf.find(messageId);
        co_return found == reactorsOf.end() ? std::vector<ChannelReactors>{} : found->second;
    }

    // The channel's command menu; "menuFails" refuses the read.
    std::vector<CommandBot> menu;
    bool menuFails = false;
    QCoro::Task<std::vector<CommandBot>> commandMenu(QString channelId) override {
        if (menuFails) throw std::runtime_error("service unreachable");
        co_return menu;
    }

    // Newest first, as the service answers.
    std::vector<ChannelMessage> sliced(int limit, const HistoryWindow& window) const {
        // Cuts a page out of `stored`. With ids 1 to 10 and limit 4, no window gives 10, 9, 8, 7;
        // before 8 gives 7, 6, 5, 4; after 5 gives 9, 8, 7, 6; around 5 gives 7, 6, 5, 4.
        std::vector<ChannelMessage> older;  // newest first
        std::vector<ChannelMessage> newer;  // oldest first
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            const int64_t id = it->first;
            if (window.before && id >= *window.before) continue;
            if (window.after && id <= *window.after) continue;
            // The message asked for counts as older, so a page around it includes it.
            if (window.around && id > *window.around) continue;
            // A page around a message gives the older side half the limit, rounded down: 2 of 5. A
            // page after a message takes nothing here.
            if (static_cast<int>(older.size()) < (window.around ? limit / 2 : limit) && !window.after)
                older.push_back(it->second);
        }
        if (window.after || window.around) {
            const int64_t from = window.after ? *window.after : *window.around;
            // What the older side could not fill goes to the newer side: around 1 with limit 4 has
            // one older message, leaving room for 2, 3 and 4. It does not work in reverse: around
            // 10 of 10 gives just 10 and 9.
            const int room = limit - static_cast<int>(older.size());
            // The map runs upwards, so the messages kept are those nearest to `from`, which leaves
            // no gap after it.
            for (const auto& [id, message] : stored)
                if (id > from && static_cast<int>(newer.size()) < room) newer.push_back(message);
        }
        // The newer side was gathered oldest first and is turned round here, so the whole page
        // runs from newest to oldest.
        std::vector<ChannelMessage> out(newer.rbegin(), newer.rend());
        out.insert(out.end(), older.begin(), older.end());
        return out;
    }
};

class FakeChannelSocket final : public ChannelSocket {
public:
    // One shape for all frames; what a frame does not use keeps its default. The senders fill it
    // by position, so a field added or moved in the middle shifts their values.
    struct Sent {
        QString type;
        QString clientMsgId;
        int64_t messageId = 0;
        // The message's text, a reaction's emoji or a command, depending on `type`.
        QString text;
        std::optional<int64_t> replyTo;
        bool on = false;
        // "command_use": the bot and the blanks' values (the command is the text).
        QString botId;
        Json blanks;
        // A picture's attachment object; null for a text.
        Json attachment;
    };

    // While false, a send throws and records nothing. Setting it back to true does not announce a
    // reconnect; the test adds to `reconnects` for that.
    bool connected = true;
    std::vector<Sent> sent;
    Stream<CommunityEvent> community;
    Stream<AnswerEvent> answers;
    Stream<std::monostate> reconnects;

    void sendMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                     std::optional<int64_t> replyTo) override {
        check();
        sent.push_back(Sent{QStringLiteral("channel_send"), clientMsgId, 0, text, replyTo});
    }
    void sendPicture(const QString& channelId, const QString& clientMsgId, const QString& text, const Json& attachment,
                     std::optional<int64_t> replyTo) override {
        check();
        // A picture has the same type as a text, so the attachment is what tells them apart. It is
        // set by name because it comes after the command's fields.
        Sent picture{QStringLiteral("channel_send"), clientMsgId, 0, text, replyTo};
        picture.attachment = attachment;
        sent.push_back(std::move(picture));
    }
    void sendEdit(const QString& channelId, int64_t messageId, const QString& text) override {
        check();
        // Edits carry no client id; they are matched by the message's id.
        sent.push_back(Sent{QStringLiteral("channel_edit"), {}, messageId, text});
    }
    void sendDelete(const QString& channelId, int64_t messageId) override {
        check();
        sent.push_back(Sent{QStringLiteral("channel_delete"), {}, messageId});
    }
    void sendReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) override {
        check();
        sent.push_back(Sent{QStringLiteral("channel_react"), {}, messageId, emoji, std::nullopt, on});
    }
    void sendCommand(const QString& clientCmdId, const QString& channelId, const QString& botId, const QString& command,
                     const Json& blanks) override {
        check();
        // The command's client id is kept in `clientMsgId`, so one lookup by that field serves
        // messages and commands alike.
        sent.push_back(
            Sent{QStringLiteral("command_use"), clientCmdId, 0, command, std::nullopt, false, botId, blanks});
    }
    Subscription onCommunity(std::function<void(const CommunityEvent&)> listener) override {
        return community.listen(std::move(listener));
    }
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override {
        return answers.listen(std::move(listener));
    }
    Subscription onReconnect(std::function<void()> listener) override {
        // The stream needs a value and the port's listener takes none, so the empty value is
        // dropped here.
        return reconnects.listen([listener = std::move(listener)](std::monostate) { listener(); });
    }

private:
    // Runs first in each send and throws straight out of the call, since the sends are not
    // coroutines.
    void check() const {
        if (!connected) throw std::runtime_error("WebSocket not connected");
    }
};

class FakeChannelReading final : public ChannelReading {
public:
    // To play a return to the window, set this to true and then add to `focusChanges`; in the
    // other order the listener is skipped.
    bool isFocused = true;
    QString onScreen = QStringLiteral("ch1");
    bool failSaves = false;
    std::vector<int64_t> saved;
    // Marks made on this device, kept apart from the positions sent to the service in `saved`.
    std::vector<int64_t> markedHere;
    Stream<std::monostate> focusChanges;
    Stream<std::monostate> screenChanges;

    bool focused() const override { return isFocused; }
    Subscription onFocused(std::function<void()> listener) override {
        // The stream reports changes both ways and the port wants gains of focus, so the flag is
        // checked at the time of the event. The lambda holds `this`, so the fake must outlive the
        // subscription.
        return focusChanges.listen([this, listener = std::move(listener)](std::monostate) {
            if (isFocused) listener();
        });
    }
    bool viewing(const QString& channelId) const override { return onScreen == channelId; }
    Subscription onScreenChange(std::function<void()> listener) override {
        return screenChanges.listen([listener = std::move(listener)](std::monostate) { listener(); });
    }
    void markReadHere(const QString& channelId, int64_t messageId) override { markedHere.push_back(messageId); }
    QCoro::Task<> savePosition(QString channelId, int64_t messageId) override {
        // Recorded before the refusal, so `saved` counts attempts: a refused save that is tried
        // again appears twice.
        saved.push_back(messageId);
        if (failSaves) throw std::runtime_error("refused");
        co_return;
    }
};

class FakeChannelFiles final : public ChannelFiles {
public:
    struct Move {
        QString clientMsgId;
        int64_t messageId = 0;
        bool operator==(const Move&) const = default;
    };
    std::vector<Move> moves;
    bool fail = false;

    QCoro::Task<> messageStored(QString channelId, QString clientMsgId, int64_t messageId) override {
        // Noted before a possible failure, so a test can see that the move was tried.
        moves.push_back(Move{clientMsgId, messageId});
        if (fail) throw std::runtime_error("disk gone");
        co_return;
    }
};

// The upload service: staging answers at once (or refuses), carries wait
// in order until the test finishes them, one at a time.
class FakeChannelUploads final : public ChannelUploads {
public:
    // An upload under way; it stays queued until `finish` opens or fails its gate.
    struct Carry {
        QString uploadId;
        Completer<void> gate;
    };
    // Thrown by the next stagings.
    std::exception_ptr stageFailure;
    // Carries wait here, oldest first.
    std::deque<Carry> carries;
    // Every upload staged, carried, completed and cancelled, in order.
    std::vector<QString> staged;
    // Filled when a carry starts, so an id here may still be waiting.
    std::vector<QString> carried;
    std::vector<QString> completed;
    std::vector<QString> cancelled;
    // The same ids as `cancelled`, as a set for lookup; the list keeps the order and repeated
    // cancels.
    QSet<QString> cancelledIds;
    int next = 0;

    // The oldest waiting carry ends: uploaded, or failed with `failure`.
    void finish(std::exception_ptr failure = nullptr) {
        // Needs a waiting carry. It is taken off the queue before the gate ends, as the resumed
        // code may start the next one.
        Carry carry = std::move(carries.front());
        carries.pop_front();
        if (failure)
            carry.gate.fail(failure);
        else
            carry.gate.complete();
    }

    QCoro::Task<StagedChannelPicture> stage(QString channelId, QString serverId, QString clientId, QString fileName,
                                            Bytes bytes) override {
        // Stays in force until the test clears it. A refused staging uses up no number and is not
        // listed in `staged`.
        if (stageFailure) std::rethrow_exception(stageFailure);
        const QString id = QStringLiteral("up%1").arg(++next);
        staged.push_back(id);
        chat::v1::Attachment description;
        description.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
        description.set_filename(fileName.toStdString());
        // The size follows the bytes given, while the dimensions are fixed at 400 by 300 whatever
        // the picture.
        description.set_size(bytes.size());
        description.set_width(400);
        description.set_height(300);
        description.set_blurhash("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
        co_return StagedChannelPicture{id, description};
    }
    QCoro::Task<media::StagedAttachment> carry(QString uploadId) override {
        carried.push_back(uploadId);
        Completer<void> gate;
        carries.push_back(Carry{uploadId, gate});
        auto waiting = gate.future();
        co_await std::move(waiting);
        // Cancelling does not wake a waiting carry. After `cancel` the test still has to call
        // `finish`, and the carry then ends as cancelled; if it is finished with a failure, that
        // failure is thrown instead.
        if (cancelledIds.contains(uploadId)) throw media::AttachmentUploadCancelled();
        media::StagedAttachment out;
        out.attachment.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
        out.attachment.set_filename("cat.png");
        // The storage key and attachment id are made from the upload id, "key-up1" and "att-up1"
        // for the first, so a test can follow an upload into the message sent.
        out.attachment.set_storagekey(("key-" + uploadId).toStdString());
        out.attachment.set_key(std::string(32, 'k'));
        out.attachment.set_size(3);
        out.attachment.set_width(400);
        out.attachment.set_height(300);
        out.attachmentId = QStringLiteral("att-") + uploadId;
        co_return out;
    }
    bool isCancelled(const QString& uploadId) const override { return cancelledIds.contains(uploadId); }
    QCoro::Task<> complete(QString uploadId) override {
        completed.push_back(uploadId);
        co_return;
    }
    QCoro::Task<> cancel(QString uploadId) override {
        cancelled.push_back(uploadId);
        // From here `isCancelled` answers true for this id, and a carry of it that finishes later
        // throws.
        cancelledIds.insert(uploadId);
        co_return;
    }
};

// Pictures: the library hands back `picked` (or nothing), the preview
// waits until the test answers it, stored files by storage key, downloads
// wait until the test ends them.
class FakeChannelPictures final : public ChannelPictures {
public:
    // Empty stands for a user who closed the picker without choosing; `picks` counts that visit
    // too.
    std::optional<media::PickedFile> picked;
    int picks = 0;
    // The preview's caption draft while it is shown.
    std::optional<QString> previewCaption;
    // Serves one preview at a time and is replaced by a fresh one on each `present`, because a
    // completer that has answered cannot be used again.
    Completer<std::optional<ChosenPicture>> preview;
    std::map<QString, QString> stored;
    struct Download {
        QString messageId;
        QString storageKey;
        std::function<void(double)> progress;
        Completer<void> gate;
    };
    std::deque<Download> downloads;
    std::vector<QString> opened;

    QCoro::Task<std::optional<media::PickedFile>> pick() override {
        ++picks;
        co_return picked;
    }
    // Nothing of the fake is touched after the wait: the test may end it
    // with the preview still open.
    QCoro::Task<std::optional<ChosenPicture>> present(QString caption, media::PickedFile file) override {
        previewCaption = caption;
        preview = Completer<std::optional<ChosenPicture>>();
        auto answer = preview.future();
        co_return co_await std::move(answer);
    }
    // The preview is left (`send` false) or sends with `caption`.
    void answerPreview(bool send, const QString& caption) {
        // Cleared before the answer goes out, so code resumed by it already finds the preview
        // closed.
        previewCaption.reset();
        if (!send) {
            preview.complete(std::nullopt);
            return;
        }
        preview.complete(ChosenPicture{Bytes{1, 2, 3}, QStringLiteral("cat.png"), caption});
    }
    // Looks at the storage key alone; the owner makes no difference here.
    std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) const override {
        const auto found = stored.find(storageKey);
        if (found == stored.end()) return std::nullopt;
        return found->second;
    }
    QCoro::Task<> download(QString channelId, QString messageId, ChannelAttachmentDescriptor attachment,
                           std::function<void(double)> progress) override {
        Completer<void> gate;
        // The progress callback is kept with the record, so a test can report steps, such as 0.5,
        // while the download waits.
        downloads.push_back(Download{messageId, attachment.storageKey, std::move(progress), gate});
        auto waiting = gate.future();
        co_await std::move(waiting);
    }
    // The oldest download ends: the picture stored, or `failure` thrown.
    void endDownload(std::exception_ptr failure = nullptr) {
        // Needs a waiting download, which is taken off the queue before its caller resumes.
        Download d = std::move(downloads.front());
        downloads.pop_front();
        if (failure) {
            d.gate.fail(failure);
            return;
        }
        // Stored before the gate opens, so the resumed caller finds the file under its storage
        // key. The path is just a string made from the message id; no file is written.
        stored[d.storageKey] = QStringLiteral("/pictures/") + d.messageId + QStringLiteral(".png");
        d.gate.complete();
    }
    void open(const QString& path, const QString& name, std::optional<double> aspectRatio) override {
        opened.push_back(path);
    }
};

// The signed-in user is "me", while `channelMessageOf` writes as "peer" by default, so default
// messages count as someone else's.
class FakeChannelUser final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

}  // namespace kavru::channel::test
