/*
 * Builds small, self-contained chat pages for display. A scene name picks a kind, and the kind
 * decides the sample messages, the known facts, whether the account answers and whether the peer
 * is blocked. Opening a scene fills its database first, then builds the thread, the outbox and the
 * facade over it, each taking what was built before, and hands the facade out as a plain QObject.
 * A scene is taken down in the opposite direction. Scenes share the gallery's clock and theme,
 * while the database and the fakes belong to one scene alone.
 */
#pragma once

// The chat page's gallery scenes: each a real database in a temporary
// folder holding one conversation, its state holder over fakes of the send
// pipeline and the socket, and the view's facade. Sample texts come in the
// variant's language. The few newest scenes stay alive, so a page being
// replaced never loses the facade it still shows.

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/completer.h"
#include "base/time/manual_clock.h"
#include "core/messages/system_notice.h"
#include "core/settings/other_prefs.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "features/chat/chat_scope.h"
#include "features/chat/chat_view.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/chat/chat_fakes.h"
#include "tests/fakes/conversations/registered_verbs.h"
#include "tests/fakes/media_views/fake_media_platform.h"

#include <QCoroTask>
#endif

#include <deque>
#include <memory>

namespace kavru::chat::test {

// Owns each scene and so each facade that `open` returns. Callers hold a borrowed pointer that
// dies with its scene, at the latest with the gallery.
class ChatGallery final : public QObject {
    Q_OBJECT
public:
    explicit ChatGallery(ThemeController& theme, QObject* parent = nullptr) : QObject(parent), theme_(theme) {
        // A fixed local noon keeps message times and day breaks the same on each run. A sample
        // 1080 minutes old, for example, lands at 18:00 on 13 March, the day before.
        clock_.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch());
    }
    // Scenes hold references to `clock_` and `theme_`, so they are torn down while both are still
    // there.
    ~ChatGallery() override { scenes_.clear(); }

    // The scenes open in the theme's language, wide or not as set here.
    Q_INVOKABLE void setWide(bool wide) { wide_ = wide; }
    // A scene's chat view by name:
    // "direct": a chat with Ayşe: runs of both, a link, a reply, an edited,
    //   a deleted and a failed message over two days;
    // "group": a group of three: the others' names above their runs, a
    //   notice row;
    // "empty": a direct chat without messages;
    // "loading": a chat whose own account is still being read (skeleton);
    // "blocked": a direct chat whose peer is blocked (the banner instead of
    //   the composer).
    Q_INVOKABLE QObject* open(const QString& name) {
        if (name == QLatin1String("group")) return open(Kind::group);
        if (name == QLatin1String("empty")) return open(Kind::empty);
        if (name == QLatin1String("loading")) return open(Kind::loading);
        if (name == QLatin1String("blocked")) return open(Kind::blocked);
        // A name that matches none of the others also opens the direct chat, so a misspelt name
        // shows a page instead of returning null.
        return open(Kind::direct);
    }

private:
    enum class Kind { direct, group, empty, loading, blocked };

    // The own account; a held one answers only when the scene goes.
    class User final : public SignedInDevice {
    public:
        // Read once at the start of a `getUserId` call. Clearing it lets later calls through but
        // does not wake one that is already waiting; that takes `gate`.
        bool held = false;
        Completer<void> gate;
        QCoro::Task<std::optional<QString>> getUserId() override {
            if (held) {
                auto waiting = gate.future();
                co_await std::move(waiting);
            }
            co_return QStringLiteral("me");
        }
        // Answers at once even while the user id is held.
        QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
    };

    // Member order matters here: `receipts` and `clipboard` are built from `keychain` and
    // `platform` above them, and the database is destroyed before the keychain it uses and the
    // folder its files lie in. The fakes stand above the thread that refers to them, so they
    // outlive it.
    struct Scene {
        explicit Scene(Clock& clock) : receipts(keychain) {
            storage::AppDatabaseOptions options;
            options.folder = dir.filePath(QStringLiteral("data"));
            db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
            auto opening = db->open();
            // Blocks until the database is open, so the constructor returns a scene that can be
            // filled straight away.
            QCoro::waitFor(opening);
        }
        // Goes from the users to the used: the facade was given the outbox and the thread's
        // holder, and the outbox was given the holder too. The holder is closed before its thread
        // is destroyed. Only then is a held account released, so the waiting call resumes after
        // the chat has closed but while the database and fakes still exist.
        ~Scene() {
            facade.reset();
            outbox.reset();
            if (thread) thread->holder().close();
            thread.reset();
            if (user.held) {
                // Cleared before the gate completes, so a call made as the waiting one resumes
                // does not wait in its turn.
                user.held = false;
                user.gate.complete();
            }
        }
        QTemporaryDir dir;
        MemoryKeychainStore keychain;
        std::unique_ptr<storage::AppDatabase> db;
        FakeChatSends sends;
        FakeOnScreen screen;
        FakeReadFrames reads;
        FakeWindowStates window;
        ReadReceiptToggleService receipts;
        User user;
        FakePeerBlocks blocks;
        FakePeerDeletion deletion;
        NoGroupMembers members;
        NoMessageVerbs verbs;
        NoAttachmentSources sources;
        NoAttaching attaching;
        NoChatNavigation navigation;
        ShownConversations shown;
        media_views::test::FakeMediaPlatform platform;
        media_views::ClipboardImages clipboard{platform};
        std::unique_ptr<ConversationThread> thread;
        std::unique_ptr<ChatViewParts> parts;
        std::unique_ptr<ConversationOutbox> outbox;
        std::unique_ptr<ChatViewFacade> facade;
    };

    // One message row in both languages. `replyTo` must name a sample earlier in the same list:
    // the quoted author is looked up in the list, and the quoted text comes from the texts already
    // written.
    struct Sample {
        QString id;
        QString sender;
        int minutesAgo = 0;
        QString en;
        QString tr;
        int64_t status = 2;
        int64_t type = 0;
        QString replyTo;
        bool edited = false;
        bool deleted = false;
    };

    // Makes room first by dropping the oldest scenes until three are left, so at most four live at
    // once. The first scene's facade therefore survives three more calls and is destroyed by the
    // fourth, the fifth open in all.
    QObject* open(Kind kind) {
        while (scenes_.size() >= 4) scenes_.pop_front();
        auto scene = std::make_unique<Scene>(clock_);
        const bool group = kind == Kind::group;
        // The blocked peer is one the gallery's block list holds ("u1"), so
        // the header reads it blocked as the banner does.
        const QString peer = group                   ? QString()
                             : kind == Kind::blocked ? QStringLiteral("u1")
                                                     : QStringLiteral("u-ayse");
        std::vector<Sample> samples;
        // A loading chat gets stored messages as well; what holds it back is the account, not an
        // empty database. The empty kind matches neither line and keeps no samples, yet its
        // conversation row is still written.
        if (kind == Kind::direct || kind == Kind::blocked || kind == Kind::loading) samples = directSamples();
        if (group) samples = groupSamples();
        // The language is read once per scene and the chosen texts are stored, so a later language
        // change needs the scene opened again to show in its messages.
        const bool tr = theme_.language() == QLatin1String("tr");
        const int64_t now = clock_.nowMs();
        // The lambda captures locals by reference, which holds only because the transaction is
        // waited for below, before this function goes on.
        auto filling = scene->db->transaction([&](storage::Conn& c) {
            auto row = storage::ConversationsCompanion::insert(QStringLiteral("c1"), peer);
            row.convType = group ? QStringLiteral("group") : QStringLiteral("direct");
            if (group) {
                row.groupName = std::optional<QString>(tr ? QStringLiteral("Yürüyüşçüler") : QStringLiteral("Hikers"));
                row.memberCount = int64_t(3);
                row.memberIdsJson = std::optional<QString>(QStringLiteral(R"(["me","u-ayse","u-kemal"])"));
                // The samples carry only sender ids, so the names of the two other members are
                // stored apart, keyed by those ids.
                storage::q::upsertFaceDirectoryNames(c, QStringLiteral("user"), QStringLiteral("u-ayse"),
                                                     QStringLiteral("Ayşe Yılmaz"), QStringLiteral("ayse"));
                storage::q::upsertFaceDirectoryNames(c, QStringLiteral("user"), QStringLiteral("u-kemal"),
                                                     QStringLiteral("Kemal Demir"), QStringLiteral("kemal"));
            } else {
                row.participantName = std::optional<QString>(QStringLiteral("Ayşe Yılmaz"));
                row.memberCount = int64_t(2);
            }
            storage::q::insertConversationIfAbsent(c, row);
            // Filled in list order, so a reply quotes its message in the language the scene was
            // opened in.
            std::map<QString, QString> texts;
            for (const auto& s : samples) {
                const QString text = tr ? s.tr : s.en;
                texts[s.id] = text;
                auto m =
                    storage::MessagesCompanion::insert(s.id, QStringLiteral("c1"), s.sender, text, s.type, s.status);
                // Minutes become milliseconds before now: 40 minutes is 2,400,000 ms, which gives
                // 11:20. An edited message is stamped one minute after it was sent, here 11:21.
                const int64_t at = now - int64_t(s.minutesAgo) * 60'000;
                m.createdAt = storage::fromEpochMs(at);
                if (s.edited) m.editedAt = storage::fromEpochMs(at + 60'000);
                if (s.deleted) m.deletedBy = storage::MessageDeletedBy::author;
                if (!s.replyTo.isEmpty()) {
                    const auto quoted = std::find_if(samples.begin(), samples.end(),
                                                     [&](const Sample& q) { return q.id == s.replyTo; });
                    m.replyTo = std::optional<QString>(s.replyTo);
                    m.quoteAuthorId = std::optional<QString>(quoted->sender);
                    m.quoteText = std::optional<QString>(texts[s.replyTo]);
                }
                storage::q::insertMessage(c, m, at);
            }
            return 0;
        });
        // The thread must not be built before the rows are committed, or it could start on an
        // empty conversation.
        QCoro::waitFor(filling);

        // Set before the thread exists, so even its first request for the account finds the gate
        // shut.
        scene->user.held = kind == Kind::loading;
        // Put straight into the set, with no change signalled, since nothing of this scene listens
        // yet.
        if (kind == Kind::blocked) scene->blocks.blocked.insert(peer);
        scene->screen.viewed = QStringLiteral("c1");
        std::optional<conversations::ConversationFacts> facts;
        // A loading chat is opened without known facts. The others get the same title as the
        // stored row, plus a member count for a group or the peer's id for a direct chat; that id
        // is the one the block list is asked about.
        if (kind != Kind::loading) {
            conversations::ConversationFacts known;
            known.isGroup = group;
            known.title = group ? (tr ? QStringLiteral("Yürüyüşçüler") : QStringLiteral("Hikers"))
                                : QStringLiteral("Ayşe Yılmaz");
            known.name = known.title;
            if (group)
                known.memberCount = 3;
            else
                known.peerId = peer;
            facts = known;
        }
        // The scope keeps to this scene's own fakes and is then handed over to the thread.
        auto scope = std::make_unique<ConversationScope>(
            *scene->db, scene->sends, scene->reads, scene->screen, scene->user, clock_, scene->blocks, scene->deletion,
            scene->members, ConversationOpening{QStringLiteral("c1"), facts});
        scene->thread =
            std::make_unique<ConversationThread>(*scene->db, std::move(scope), scene->window, scene->receipts, clock_);
        scene->parts = std::make_unique<ChatViewParts>(*scene->db, clock_);
        scene->outbox = std::make_unique<ConversationOutbox>(*scene->db, scene->parts->outbox, scene->thread->holder());
        // Built last, since it needs the holder, the outbox and the drafts. `verbs` is passed
        // twice and `attaching` three times because each implements several of the ports taken
        // here.
        scene->facade = std::make_unique<ChatViewFacade>(
            scene->thread->holder(), *scene->outbox, scene->parts->drafts, theme_, scene->shown, scene->navigation,
            scene->verbs, scene->verbs, scene->sources, scene->attaching, scene->attaching, scene->attaching,
            scene->clipboard, conversations::test::registeredConversationVerbs(theme_), clock_, wide_);
        // A parentless QObject returned from an invokable method would otherwise belong to the QML
        // engine, which could collect it while the scene's `unique_ptr` still owns it.
        QQmlEngine::setObjectOwnership(scene->facade.get(), QQmlEngine::CppOwnership);
        QObject* made = scene->facade.get();
        // Only the pointer moves; the scene stays at its heap address, so references to its
        // members and `made` remain valid.
        scenes_.push_back(std::move(scene));
        return made;
    }

    // The first two messages fall on the day before and the rest on the clock's own day. d3 and d4
    // are a minute apart, at 09:10 and 09:11, to form a run. d6 replies to d4, so it must come
    // after it.
    static std::vector<Sample> directSamples() {
        const QString ayse = QStringLiteral("u-ayse");
        const QString me = QStringLiteral("me");
        return {
            {"d1", ayse, 18 * 60 + 2, "Are we still on for the review tomorrow?", "Yarınki inceleme hâlâ geçerli mi?"},
            {"d2", me, 18 * 60, "Yes — 15:00, room 4.", "Evet — 15:00, 4 numaralı oda.", 3},
            {"d3", ayse, 170, "Great. The notes are at www.example.com/notes",
             "Harika. Notlar www.example.com/notes adresinde"},
            {"d4", ayse, 169,
             "Could you read the second part before we meet? It changed a lot since last week, and I'd like to hear "
             "what you think of the new plan.",
             "Görüşmeden önce ikinci bölümü okuyabilir misin? Geçen haftadan beri çok değişti ve yeni plan hakkında "
             "ne düşündüğünü duymak isterim."},
            {"d5", ayse, 150, "", "", 2, 0, {}, false, true},
            {"d6", me, 40, "Reading it now. The timeline looks much better.",
             "Şimdi okuyorum. Zaman çizelgesi çok daha iyi görünüyor.", 3, 0, "d4", true},
            {"d7", me, 2, "I'll bring the printouts.", "Çıktıları getiriyorum.", 4},
        };
    }

    static std::vector<Sample> groupSamples() {
        const QString ayse = QStringLiteral("u-ayse");
        const QString kemal = QStringLiteral("u-kemal");
        const QString me = QStringLiteral("me");
        messages::SystemNotice joined;
        joined.kind = messages::NoticeKind::addedBy;
        joined.args.insert(QStringLiteral("name"), QStringLiteral("Kemal Demir"));
        joined.args.insert(QStringLiteral("by"), QStringLiteral("Ayşe Yılmaz"));
        // One encoded notice serves both languages: it carries a kind and names rather than a
        // finished sentence.
        const QString notice = joined.encode();
        return {
            {"g0", ayse, 200, notice, notice, 2, 100},
            {"g1", ayse, 120, "Saturday's forecast looks good: sunny, 14°.",
             "Cumartesi için hava tahmini iyi: güneşli, 14°."},
            {"g2", ayse, 119, "Meet at the station at 8?", "Saat 8'de istasyonda buluşalım mı?"},
            {"g3", kemal, 95, "I'm in. I'll bring the map and something warm to drink.",
             "Ben varım. Haritayı ve sıcak bir şeyler getiririm."},
            {"g4", me, 60, "Count me in too.", "Beni de sayın.", 3},
            {"g5", kemal, 12, "Great — see you there.", "Harika — orada görüşürüz."},
        };
    }

    // Borrowed, so the theme controller must outlive the gallery.
    ThemeController& theme_;
    // Read when a scene is made, so it has to be set before `open`.
    bool wide_ = true;
    ManualClock clock_{0};
    // Oldest first. Declared after the clock that the scenes refer to.
    std::deque<std::unique_ptr<Scene>> scenes_;
};

}  // namespace kavru::chat::test
