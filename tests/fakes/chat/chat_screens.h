#pragma once

// Chat views for Qt Quick tests and the gallery: one conversation over a
// temporary database, its state holder over fakes of the send pipeline and
// the socket. Sends are stored as the pipeline would store them, so the
// thread shows them.

#ifndef Q_MOC_RUN  // these headers are more than moc can read
#include "base/async/completer.h"
#include "platform/media/device_media_platform.h"
#include "core/media/file_dialogs.h"
#include "core/messages/system_notice.h"
#include "features/chat/chat_adapters.h"
#include "proto/chat.pb.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/thread/fake_thread_services.h"
#endif
#include "core/settings/other_prefs.h"
#include "core/storage/app_database.h"
#include "base/time/manual_clock.h"
#include "core/storage/queries.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"
#include "features/chat/chat_scope.h"
#include "features/chat/chat_view.h"
#include "platform/keychain/memory_keychain_store.h"
#include "proto/chat.pb.h"
#include "tests/fakes/chat/chat_fakes.h"
#include "tests/fakes/conversations/registered_verbs.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

namespace kavru::chat::test {

// The group's members from the "service": names stored in the directory.
class FakeGroupMembers final : public GroupMembers {
public:
    explicit FakeGroupMembers(storage::AppDatabase*& db) : db_(db) {}
    int fetches = 0;
    // The next fetches wait for answer(); `fails`: they fail then.
    bool hold = false;
    bool fails = false;
    std::optional<Completer<void>> gate;
    void answer() {
        if (!gate) return;
        Completer<void> open = *gate;
        gate.reset();
        open.complete();
    }
    QCoro::Task<QStringList> fetchAndStore(QString) override {
        ++fetches;
        if (hold) {
            gate.emplace();
            Completer<void> waiting = *gate;
            co_await waiting.future();
        }
        // A chat closed meanwhile has no database any more.
        if (fails || !db_) throw std::runtime_error("the service did not answer");
        auto storing = db_->transaction([](storage::Conn& c) {
            storage::q::upsertFaceDirectoryNames(c, QStringLiteral("user"), QStringLiteral("peer"),
                                                 QStringLiteral("Ada Lovelace"), std::nullopt);
            return 0;
        });
        co_await std::move(storing);
        co_return QStringList{QStringLiteral("peer"), QStringLiteral("me")};
    }

private:
    storage::AppDatabase*& db_;
};

// The window's file dialogs: each open waits until the test answers it
// with paths (or cancels it with none).
class FakeFileDialogs final : public media::FileDialogs {
public:
    QCoro::Task<QStringList> chooseToOpen(media::OpenKind kind, bool several) override {
        asked << QStringLiteral("%1%2").arg(kind == media::OpenKind::anyFile   ? "file"
                                            : kind == media::OpenKind::picture ? "picture"
                                                                               : "media",
                                            several ? "+" : "");
        pending.emplace();
        if (onOpen) onOpen();
        Completer<QStringList> answer = *pending;
        co_return co_await answer.future();
    }
    QCoro::Task<std::optional<QString>> chooseToSave(QString) override { co_return std::nullopt; }
    void answer(const QStringList& paths) {
        if (!pending) return;
        Completer<QStringList> open = *pending;
        pending.reset();
        open.complete(paths);
    }

    QStringList asked;
    std::optional<Completer<QStringList>> pending;
    std::function<void()> onOpen;
};

// The media preview: shows what it was given and lets it all through with
// the composer's text as the first caption, or is cancelled.
class FakeAttachPreview final : public AttachPreview {
public:
    QCoro::Task<std::optional<std::vector<OutgoingFile>>> present(QString composerText,
                                                                  std::vector<media::PickedFile> files) override {
        presented.clear();
        for (const media::PickedFile& f : files) presented << f.name;
        if (cancels) co_return std::nullopt;
        std::vector<OutgoingFile> out;
        for (media::PickedFile& f : files) {
            sync::AttachmentContent content = f.onDisk() ? sync::AttachmentContent::ofFile(f.path, f.size, f.modifiedNs)
                                                         : sync::AttachmentContent(std::move(f.bytes));
            out.push_back(OutgoingFile{f.name, std::move(content), out.empty() ? composerText : QString()});
        }
        co_return out;
    }
    QStringList presented;
    bool cancels = false;
};

class ChatScreens final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sent READ sent NOTIFY changed)
    Q_PROPERTY(QStringList edits READ edits NOTIFY changed)
    Q_PROPERTY(QString lastReplyTo READ lastReplyTo NOTIFY changed)
    Q_PROPERTY(int memberFetches READ memberFetches NOTIFY changed)
    // Where the chat sent the user: "back", "/users/<id>", …
    Q_PROPERTY(QStringList visits READ visits NOTIFY changed)
    // The reactions sent, as "message emoji on|off".
    Q_PROPERTY(QStringList reactions READ reactions NOTIFY changed)
    // The attach flow: the dialogs asked for ("media+", "file"), whether
    // one is open, what the preview was shown, and the attachment sends
    // ("name|caption").
    Q_PROPERTY(QStringList dialogsAsked READ dialogsAsked NOTIFY changed)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY changed)
    Q_PROPERTY(QStringList previewed READ previewed NOTIFY changed)
    Q_PROPERTY(QStringList attachments READ attachments NOTIFY changed)
    // The viewers the thread opened ("photo <name> <ratio|none>",
    // "video <name>") and the files they were given.
    Q_PROPERTY(QStringList viewersOpened READ viewersOpened NOTIFY changed)
    Q_PROPERTY(QStringList viewedFiles READ viewedFiles NOTIFY changed)
    // The toasts the chat raised, failures as "failure: " + text.
    Q_PROPERTY(QStringList toasts READ toasts NOTIFY changed)
    Q_PROPERTY(QStringList cancels READ cancels NOTIFY changed)
public:
    ChatScreens(ThemeController& theme, Clock& clock) : theme_(theme), clock_(clock) {}

    // Opens a chat of `kind` ("direct" or "group") holding `count` messages
    // of the peer, one minute apart, and, when `quoteOf` is given, an own
    // reply quoting that id ("missing" quotes nothing stored).
    // `predates`: the conversation began before this device was added;
    // `withFacts`: the route knew the conversation (else the page learns it
    // from the stored row); `stored`: the conversation's row is stored.
    Q_INVOKABLE QObject* open(const QString& kind, int count, const QString& quoteOf = QString(), bool wide = true,
                              bool predates = false, bool withFacts = true, bool stored = true) {
        close();
        // A member fetch held for this chat (holdMemberFetch) stays held.
        members_.hold = std::exchange(memberFetchHeld_, false);
        members_.fails = std::exchange(memberFetchFails_, false);
        dir_ = std::make_unique<QTemporaryDir>();
        storage::AppDatabaseOptions options;
        options.folder = dir_->filePath(QStringLiteral("data"));
        db_ = std::make_unique<storage::AppDatabase>(clock_, keychain_, QStringList{}, options);
        auto opening = db_->open();
        QCoro::waitFor(opening);
        const int64_t now = clock_.nowMs();
        auto filling = db_->transaction([=](storage::Conn& c) {
            auto row = storage::ConversationsCompanion::insert(QStringLiteral("c1"), QStringLiteral("peer"));
            row.convType = kind;
            row.participantName = std::optional<QString>(QStringLiteral("Ada"));
            row.memberCount = int64_t(kind == QLatin1String("group") ? 3 : 2);
            if (kind == QLatin1String("group")) row.groupName = std::optional<QString>(QStringLiteral("Friends"));
            if (stored) storage::q::insertConversationIfAbsent(c, row);
            if (predates) storage::q::markConversationsPredateDevice(c, {QStringLiteral("c1")});
            for (int i = 0; i < count; ++i) {
                auto m = storage::MessagesCompanion::insert(QStringLiteral("m%1").arg(i), QStringLiteral("c1"),
                                                            QStringLiteral("peer"), QStringLiteral("Message %1").arg(i),
                                                            0, 2);
                m.createdAt = storage::fromEpochMs(now - int64_t(count - i) * 60'000);
                storage::q::insertMessage(c, m, now);
            }
            if (!quoteOf.isEmpty()) {
                auto m = storage::MessagesCompanion::insert(QStringLiteral("quoting"), QStringLiteral("c1"),
                                                            QStringLiteral("me"), QStringLiteral("About that"), 0, 2);
                m.createdAt = storage::fromEpochMs(now - 1000);
                m.replyTo = std::optional<QString>(quoteOf);
                m.quoteAuthorId = std::optional<QString>(QStringLiteral("peer"));
                m.quoteText = std::optional<QString>(QStringLiteral("the quoted words"));
                storage::q::insertMessage(c, m, now);
            }
            return 0;
        });
        QCoro::waitFor(filling);
        sends_.onSend = [this](const QString& text) {
            sent_ << text;
            lastReplyTo_ = sends_.calls.back().replyToId.value_or(QString());
            spawn(store(text), "fake pipeline store");
            emit changed();
        };
        sends_.onReact = [this](const storage::Message& row, const QString& emoji, bool on) {
            spawn(storeReaction(row.id, QStringLiteral("me"), emoji, on), "fake pipeline reaction");
            emit changed();
        };
        screen_.viewed = QStringLiteral("c1");
        viewers_.onOpen = [this] { emit changed(); };
        dialogs_.onOpen = [this] { emit changed(); };
        sends_.onAttach = [this] { emit changed(); };
        conversations::ConversationFacts facts;
        facts.isGroup = kind == QLatin1String("group");
        facts.title = facts.isGroup ? QStringLiteral("Friends") : QStringLiteral("Ada");
        facts.name = facts.title;
        if (!facts.isGroup) facts.peerId = QStringLiteral("peer");
        dbPointer_ = db_.get();
        auto scope = std::make_unique<ConversationScope>(
            *db_, sends_, reads_, screen_, user_, clock_, blocks_, deletion_, members_,
            ConversationOpening{QStringLiteral("c1"),
                                withFacts ? std::optional<conversations::ConversationFacts>(facts) : std::nullopt});
        thread_ = std::make_unique<ConversationThread>(*db_, std::move(scope), window_, receipts_, clock_);
        parts_ = std::make_unique<ChatViewParts>(*db_, clock_);
        outbox_ = std::make_unique<ConversationOutbox>(*db_, parts_->outbox, thread_->holder());
        facade_ =
            std::make_unique<ChatViewFacade>(thread_->holder(), *outbox_, parts_->drafts, theme_, shown_, navigation_,
                                             verbs_, verbs_, sources_, picker_, preview_, viewers_, clipboardImages_,
                                             conversations::test::registeredConversationVerbs(theme_), clock_, wide);
        connect(facade_.get(), &ChatViewFacade::toast, this, [this](const QString& text, bool failure) {
            toasts_ << (failure ? QStringLiteral("failure: ") : QString()) + text;
            emit changed();
        });
        // Handed to QML, which must not collect it.
        QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
        return facade_.get();
    }

    Q_INVOKABLE void close() {
        facade_.reset();
        outbox_.reset();
        if (thread_) thread_->holder().close();
        thread_.reset();
        parts_.reset();
        sent_.clear();
        toasts_.clear();
        sends_.answers.clear();
        lastReplyTo_.clear();
        sends_.calls.clear();
        sends_.onSend = nullptr;
        sends_.onReact = nullptr;
        blocks_.blocked.clear();
        if (accountBlocks_) accountBlocks_->remove(QStringLiteral("peer"));
        deletion_.deleted.clear();
        members_.fetches = 0;
        dbPointer_ = nullptr;
        members_.answer();
        navigation_.visits.clear();
        dialogs_.answer({});
        dialogs_.asked.clear();
        preview_.presented.clear();
        preview_.cancels = false;
        viewers_.opened.clear();
        viewers_.files.clear();
        db_.reset();
        dir_.reset();
    }
    ~ChatScreens() override { close(); }

    QStringList sent() const { return sent_; }
    QStringList edits() const {
        QStringList out;
        for (const auto& c : sends_.calls)
            if (c.kind == QLatin1String("edit")) out << c.text;
        return out;
    }
    QString lastReplyTo() const { return lastReplyTo_; }
    int memberFetches() const { return members_.fetches; }
    // The next chat opened holds its group's member fetch until
    // answerMemberFetch(), which then fails when `fails`.
    Q_INVOKABLE void holdMemberFetch(bool fails) {
        memberFetchHeld_ = true;
        memberFetchFails_ = fails;
    }
    Q_INVOKABLE void answerMemberFetch() { members_.answer(); }
    QStringList visits() const { return navigation_.visits; }
    QStringList reactions() const {
        QStringList out;
        for (const auto& c : sends_.calls)
            if (c.kind == QLatin1String("react"))
                out << c.row->id + QLatin1Char(' ') + c.text + (c.on ? QStringLiteral(" on") : QStringLiteral(" off"));
        return out;
    }

    // Someone's reaction arrives (stored as the sync engine stores it).
    Q_INVOKABLE void reactionArrives(const QString& messageId, const QString& reactorId, const QString& emoji) {
        auto storing = storeReaction(messageId, reactorId, emoji, true);
        QCoro::waitFor(storing);
    }
    // A photo with a caption arrives from the peer as the newest message
    // (stored as the sync engine stores it).
    Q_INVOKABLE void photoArrives(const QString& messageId, const QString& caption) {
        ::chat::v1::Attachment a;
        a.set_kind(::chat::v1::ATTACHMENT_KIND_IMAGE);
        a.set_filename("beach.jpg");
        a.set_storagekey("dm/beach");
        const std::string wire = a.SerializeAsString();
        const int64_t now = clock_.nowMs();
        auto writing = db_->transaction([=](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(messageId, QStringLiteral("c1"), QStringLiteral("peer"),
                                                        caption, 0, 2);
            m.createdAt = storage::fromEpochMs(now);
            m.attachment = std::optional<storage::Blob>(storage::Blob(wire.begin(), wire.end()));
            storage::q::insertMessage(c, m, now);
            return 0;
        });
        QCoro::waitFor(writing);
    }
    // The peer deletes a message for everyone (stored as the sync engine
    // stores it).
    Q_INVOKABLE void messageDeleted(const QString& messageId) {
        auto writing = db_->transaction([messageId](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE messages SET deleted_by = 'author' WHERE id = ?"), {messageId});
            c.announce(QStringLiteral("messages"));
            return 0;
        });
        QCoro::waitFor(writing);
    }
    // The system clipboard's text, and emptying it.
    Q_INVOKABLE QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void copyNothing() const { QGuiApplication::clipboard()->clear(); }
    Q_INVOKABLE void copyText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }
    // A small picture on the clipboard, as a screenshot tool leaves it.
    Q_INVOKABLE void copyPicture() const {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QGuiApplication::clipboard()->setImage(image);
    }
    // Time passes on the design clock (long presses).
    Q_INVOKABLE void advance(int ms) {
        if (auto* manual = dynamic_cast<ManualClock*>(&clock_)) manual->advance(ms);
    }

    QStringList dialogsAsked() const { return dialogs_.asked; }
    bool dialogOpen() const { return dialogs_.pending.has_value(); }
    QStringList previewed() const { return preview_.presented; }
    QStringList attachments() const {
        QStringList out;
        for (const auto& c : sends_.calls)
            if (c.kind == QLatin1String("attach")) out << c.text;
        return out;
    }
    // Answers the open dialog with files of these names (made in the test's
    // folder); no names cancels it.
    Q_INVOKABLE void pickFiles(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            const QString path = dir_->filePath(name);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.write("bytes of " + name.toUtf8());
            paths << path;
        }
        dialogs_.answer(paths);
        emit changed();
    }
    Q_INVOKABLE void cancelPreviews(bool cancels) { preview_.cancels = cancels; }

    // A system row as the sync engine stores it: `kind` a notice's wire name
    // with its arguments, or anything else stored as it is; `msgType` 100 or
    // 101; `secondsAgo` places it among the messages.
    Q_INVOKABLE void noticeArrives(const QString& id, const QString& kind, const QVariantMap& args, int msgType,
                                   int secondsAgo) {
        QString content = kind;
        if (const auto known = messages::noticeKindFromWire(kind)) {
            messages::SystemNotice notice;
            notice.kind = *known;
            for (auto it = args.begin(); it != args.end(); ++it) notice.args.insert(it.key(), it.value().toString());
            content = notice.encode();
        }
        const int64_t now = clock_.nowMs();
        auto storing = db_->transaction([&](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(id, QStringLiteral("c1"), QString(), content, msgType, 2);
            m.createdAt = storage::fromEpochMs(now - int64_t(secondsAgo) * 1000);
            storage::q::insertMessage(c, m, now);
            return 0;
        });
        QCoro::waitFor(storing);
    }

    // The media the thread's tiles read (the test's or the gallery's fake).
    void useMedia(thread::test::FakeAttachmentMedia* media) { media_ = media; }
    QStringList viewersOpened() const { return viewers_.opened; }
    // A picture on disk (a soft gradient) of the given size.
    Q_INVOKABLE QString samplePicture(int width = 400, int height = 300) {
        const QString path = mediaDir_.filePath(QStringLiteral("sample-%1x%2.png").arg(width).arg(height));
        if (QFile::exists(path)) return path;
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelColor(x, y, QColor(60 + 160 * x / width, 110 + 90 * y / height, 190 - 100 * x / width));
        image.save(path);
        return path;
    }
    QStringList viewedFiles() const { return viewers_.files; }
    QStringList toasts() const { return toasts_; }
    // The uploads the chat cancelled, by message id.
    QStringList cancels() const {
        QStringList out;
        for (const auto& c : sends_.calls)
            if (c.kind == QLatin1String("cancel")) out << c.text;
        return out;
    }
    // The next sends fail, one reason each: "tooLong", "noRecipients" or
    // anything else for an unknown failure.
    Q_INVOKABLE void failNextSends(const QStringList& reasons) {
        for (const QString& reason : reasons)
            sends_.answers.push_back(
                sync::failure(reason == QLatin1String("tooLong")        ? sync::MessageSendFailureReason::messageTooLong
                              : reason == QLatin1String("noRecipients") ? sync::MessageSendFailureReason::noRecipients
                                                                        : sync::MessageSendFailureReason::unknown));
    }

    // A message with an attachment, stored as the sync engine stores it:
    // {id, mine, kind ("image" | "video" | "file"), filename, width, height,
    // caption, status, uploaded (false: no storage key yet), stored (a local
    // copy at this path), minutesAgo}.
    Q_INVOKABLE void attachmentArrives(const QVariantMap& fields) {
        const QString id = fields.value("id").toString();
        const bool mine = fields.value("mine").toBool();
        const QString kind = fields.value("kind", "image").toString();
        chat::v1::Attachment a;
        a.set_kind(kind == QLatin1String("video")  ? chat::v1::AttachmentKind(2)
                   : kind == QLatin1String("file") ? chat::v1::AttachmentKind(3)
                                                   : chat::v1::AttachmentKind(1));
        a.set_filename(fields.value("filename", "photo.png").toString().toStdString());
        const QString storageKey = QStringLiteral("dm/00000000-0000-4000-8000-%1")
                                       .arg(qHash(id) & 0xffff'ffff'ffffULL, 12, 16, QLatin1Char('0'));
        if (fields.value("uploaded", true).toBool()) a.set_storagekey(storageKey.toStdString());
        a.set_width(fields.value("width", 800).toUInt());
        a.set_height(fields.value("height", 600).toUInt());
        a.set_size(fields.value("size", 48'213).toULongLong());
        if (fields.contains("blurhash")) a.set_blurhash(fields.value("blurhash").toString().toStdString());
        if (kind == QLatin1String("video")) a.set_duration(fields.value("durationMs", 42'000).toULongLong());
        const std::string bytes = a.SerializeAsString();
        const int64_t now = clock_.nowMs();
        const int64_t at = now - fields.value("minutesAgo", 0).toLongLong() * 60'000;
        auto storing = db_->transaction([&](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(
                id, QStringLiteral("c1"), mine ? QStringLiteral("me") : QStringLiteral("peer"),
                fields.value("caption").toString(), 0, fields.value("status", 2).toLongLong());
            m.createdAt = storage::fromEpochMs(at);
            m.attachment = std::optional<storage::Blob>(storage::Blob(bytes.begin(), bytes.end()));
            storage::q::insertMessage(c, m, now);
            return 0;
        });
        QCoro::waitFor(storing);
        if (media_ && fields.contains("stored"))
            media_->files[thread::test::FakeAttachmentMedia::keyOf(storageKey, {"dm", "c1", id})] =
                fields.value("stored").toString();
    }

    // The group's stored member count changes, as the sync engine writes a
    // member added, removed or leaving.
    Q_INVOKABLE void membersBecome(int count) {
        auto writing = db_->transaction([count](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE conversations SET member_count = ? WHERE id = 'c1'"), {int64_t(count)});
            c.announce(QStringLiteral("conversations"));
            return 0;
        });
        QCoro::waitFor(writing);
    }
    // The group is renamed, as the conversation list's pull stores it.
    Q_INVOKABLE void groupRenamed(const QString& name) {
        auto writing = db_->transaction([name](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE conversations SET group_name = ? WHERE id = 'c1'"), {name});
            c.announce(QStringLiteral("conversations"));
            return 0;
        });
        QCoro::waitFor(writing);
    }
    // The outbox holds this many messages waiting to go out (rows as the
    // send pipeline queues them; the test only counts them).
    Q_INVOKABLE void outboxHolds(int count) {
        auto writing = db_->transaction([count](storage::Conn& c) {
            c.execute(QStringLiteral("DELETE FROM outbox"), {});
            for (int i = 0; i < count; ++i)
                storage::q::enqueueOutbox(
                    c, storage::OutboxCompanion::insert(QStringLiteral("queued%1").arg(i), QStringLiteral("c1"),
                                                        storage::Blob{}, QStringLiteral("[]")));
            c.announce(QStringLiteral("outbox"));
            return 0;
        });
        QCoro::waitFor(writing);
    }
    // The peer blocked or not; the account's block list (when the test
    // gave one) knows them under `username` ("" none).
    Q_INVOKABLE void blockPeer(bool blocked, const QString& username = QString()) {
        if (accountBlocks_) {
            if (blocked)
                accountBlocks_->add(QStringLiteral("peer"), username, ++blockStamp_);
            else
                accountBlocks_->remove(QStringLiteral("peer"));
        }
        blocks_.set(QStringLiteral("peer"), blocked);
    }
    // The block list the account views (the banner) read.
    void useAccountBlocks(account::test::FakeBlocks* blocks) { accountBlocks_ = blocks; }
    // A photo from the peer arrives without a caption, as the sync engine
    // stores it (its file not yet on this device).
    Q_INVOKABLE void photoArrives(const QString& messageId) {
        chat::v1::Attachment described;
        described.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
        described.set_filename("beach.jpg");
        described.set_storagekey("dm/beach");
        const std::string wire = described.SerializeAsString();
        const int64_t now = clock_.nowMs();
        auto writing = db_->transaction([=](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(messageId, QStringLiteral("c1"), QStringLiteral("peer"),
                                                        QString(), 0, 2);
            m.createdAt = storage::fromEpochMs(now);
            m.attachment = std::optional<storage::Blob>(storage::Blob(wire.begin(), wire.end()));
            storage::q::insertMessage(c, m, now);
            return 0;
        });
        QCoro::waitFor(writing);
    }
    Q_INVOKABLE void peerDeleted() { deletion_.markDeleted(QStringLiteral("peer")); }

signals:
    void changed();

private:
    QCoro::Task<> storeReaction(QString messageId, QString reactorId, QString emoji, bool on) {
        const int64_t now = clock_.nowMs();
        auto writing = db_->transaction([=](storage::Conn& c) {
            storage::insertRow(
                c, storage::messageReactionsTable(),
                storage::MessageReactionsCompanion::insert(messageId, reactorId, emoji, storage::fromEpochMs(now), on)
                    .toColumns(),
                storage::InsertMode::UpdateOnConflict);
            return 0;
        });
        co_await std::move(writing);
    }

    QCoro::Task<> store(QString text) {
        const int64_t now = clock_.nowMs();
        const QString id = QStringLiteral("sent%1").arg(sent_.size());
        auto writing = db_->transaction([=](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(id, QStringLiteral("c1"), QStringLiteral("me"), text, 0, 1);
            m.createdAt = storage::fromEpochMs(now);
            storage::q::insertMessage(c, m, now);
            return 0;
        });
        co_await std::move(writing);
    }

    ThemeController& theme_;
    Clock& clock_;
    MemoryKeychainStore keychain_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<storage::AppDatabase> db_;
    FakeChatSends sends_;
    FakeOnScreen screen_;
    FakeReadFrames reads_;
    FakeWindowStates window_;
    ReadReceiptToggleService receipts_{keychain_};
    FixedUser user_;
    FakePeerBlocks blocks_;
    FakePeerDeletion deletion_;
    FakeChatNavigation navigation_;
    storage::AppDatabase* dbPointer_ = nullptr;
    FakeGroupMembers members_{dbPointer_};
    QTemporaryDir mediaDir_;
    FakeFileDialogs dialogs_;
    media::DeviceMediaPlatform platform_{nullptr, clock_, mediaDir_.filePath(QStringLiteral("media")),
                                         mediaDir_.filePath(QStringLiteral("posters")), &dialogs_};
    PlatformAttachPicker picker_{platform_};
    media_views::ClipboardImages clipboardImages_{platform_};
    FakeAttachPreview preview_;
    FakeAttachmentViewers viewers_;
    thread::test::FakeAttachmentMedia* media_ = nullptr;
    account::test::FakeBlocks* accountBlocks_ = nullptr;
    bool memberFetchHeld_ = false;
    bool memberFetchFails_ = false;
    qint64 blockStamp_ = 0;
    ShownConversations shown_;
    NoMessageVerbs verbs_;
    NoAttachmentSources sources_;
    std::unique_ptr<ConversationThread> thread_;
    std::unique_ptr<ChatViewParts> parts_;
    std::unique_ptr<ConversationOutbox> outbox_;
    std::unique_ptr<ChatViewFacade> facade_;
    QStringList sent_;
    QStringList toasts_;
    QString lastReplyTo_;
};

}  // namespace kavru::chat::test
