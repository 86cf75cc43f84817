// Frame times of the real chat view scrolled from the newest message of a
// direct conversation holding 100,000 stored messages to its first one, on
// the offscreen platform with the software renderer. Each frame moves the
// thread a fixed distance towards older messages (a fast wheel flick) and
// renders; the thread window pages older rows in and drops newer ones on
// the way, inside the frames that see it happen. Counters: the frame-time
// percentiles, the frames of the whole scroll, and the delegates and rows
// the view held at most and at the end (bounded: flat however far it went).
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_chat_thread_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "tests/fakes/conversations/registered_verbs.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/settings/other_prefs.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "features/chat/chat_scope.h"
#include "features/chat/chat_view.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/chat/chat_fakes.h"
#include "tests/fakes/media_views/fake_media_platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kavru;

constexpr int kMessages = 100'000;
// Epoch milliseconds, as `storage::fromEpochMs` takes them. Being a constant, it gives the stored
// thread the same times on every run; the fixture's clock also starts here and is moved past the
// newest message once the thread is stored.
constexpr int64_t kFirstAtMs = 1'600'000'000'000;

// The root has to be a `Window`, because the fixture casts the created object to `QQuickWindow`.
// `facade` is a required property, so creation fails unless it is passed among the initial
// properties; setting it afterwards would be too late.
const char* kSceneQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Chat

Window {
    id: win
    width: 1000
    height: 860
    color: Theme.colors.canvas
    required property ChatViewFacade facade
    ChatView {
        anchors.fill: parent
        facade: win.facade
    }
}
)";

// Signs the bench in as "me", the same id `storeThread` writes as the sender of one side's
// messages. The two strings must stay equal for that side to count as the user's own.
class OwnUser final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

// Texts of ordinary lengths: a word, a line, a few wrapped lines, a link.
const std::array<const char*, 10> kTexts = {
    "ok",
    "See you at six.",
    "Did you get the notes from this morning? I put them in the shared folder.",
    "Yes, thanks!",
    "The train was late again, so I'll be there around quarter past. Order without me if you're hungry, "
    "I'll have whatever the special is today.",
    "www.example.com/menu",
    "haha",
    "Can you bring the charger back tomorrow?",
    "I read the draft twice. The second part is much clearer now, but the ending still rushes: the last two "
    "paragraphs say the same thing in different words, and the numbers in the table don't match the text "
    "above it. Otherwise good to go.",
    "👍",
};

// The stored thread: runs of one sender (1 to 5 messages), minutes apart
// inside a run, hours between some runs so that days change. Answers the
// time of the newest message.
int64_t storeThread(storage::AppDatabase& db) {
    int64_t at = kFirstAtMs;
    // One transaction covers the conversation and all its messages. `at` is captured by reference
    // and `waitFor` blocks until the coroutine is done, so the local is still alive while the
    // lambda runs and holds its final value afterwards.
    QCoro::waitFor(db.transaction([&at](storage::Conn& c) {
        auto conv = storage::ConversationsCompanion::insert(QStringLiteral("c1"), QStringLiteral("peer"));
        conv.convType = QStringLiteral("direct");
        conv.participantName = std::optional<QString>(QStringLiteral("Ada"));
        conv.memberCount = int64_t(2);
        storage::q::insertConversationIfAbsent(c, conv);
        // A small congruential generator with a fixed seed, so each run stores the same thread.
        // Unsigned overflow wraps by definition. The lowest bits of such a generator repeat after
        // very few draws, hence the shift before any `%` is taken. Adding, removing or reordering
        // a draw changes everything stored after it.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        bool mine = false;
        int runLeft = 0;
        for (int n = 0; n < kMessages; ++n) {
            // `runLeft` starts at 0, so the first message opens a run and flips `mine` to true. A
            // draw with remainder 2 gives a run of 3: the counter goes 3, 2, 1, 0 and the message
            // after that switches sender. Between runs the gap is six hours for one remainder in
            // eight, otherwise 1 to 30 minutes; within a run it is 5 to 94 seconds.
            if (runLeft == 0) {
                mine = !mine;
                runLeft = 1 + static_cast<int>(next() % 5);
                at += (next() % 8 == 0) ? int64_t(6) * 3'600'000 : int64_t(1 + next() % 30) * 60'000;
            } else {
                at += int64_t(5 + next() % 90) * 1000;
            }
            --runLeft;
            const QString text = QString::fromUtf8(kTexts[next() % kTexts.size()]);
            auto m = storage::MessagesCompanion::insert(QStringLiteral("m%1").arg(n), QStringLiteral("c1"),
                                                        mine ? QStringLiteral("me") : QStringLiteral("peer"), text, 0,
                                                        mine ? 3 : 2);
            m.createdAt = storage::fromEpochMs(at);
            storage::q::insertMessage(c, m, at);
        }
        return 0;
    }));
    // Each gap is positive, so the last value of `at` is also the greatest.
    return at;
}

// Owns everything one scroll needs: a temporary database with the stored thread, fakes around it,
// and the real view in a window. Declaration order matters, since members are destroyed in
// reverse: the engine outlives the window, and `dir` goes last, so the folder is removed only
// after the database object is gone.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{kFirstAtMs};
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    kavru::chat::test::FakeChatSends sends;
    kavru::chat::test::FakeOnScreen screen;
    kavru::chat::test::FakeReadFrames reads;
    kavru::chat::test::FakeWindowStates windowStates;
    ReadReceiptToggleService receipts{keychain};
    OwnUser user;
    QQmlEngine engine;
    kavru::chat::NoPeerMarks marks;
    kavru::chat::NoGroupMembers members;
    kavru::chat::NoMessageVerbs verbs;
    kavru::chat::NoAttachmentSources sources;
    kavru::chat::NoAttaching attaching;
    kavru::chat::NoChatNavigation navigation;
    kavru::chat::ShownConversations shown;
    kavru::media_views::test::FakeMediaPlatform platform;
    kavru::media_views::ClipboardImages clipboard{platform};
    std::unique_ptr<kavru::chat::ConversationThread> opened;
    std::unique_ptr<kavru::chat::test::ChatViewParts> parts;
    std::unique_ptr<kavru::chat::ConversationOutbox> outbox;
    std::unique_ptr<kavru::chat::ChatViewFacade> facade;
    std::unique_ptr<QQuickWindow> window;
    // Points into the window's object tree and is not owned here; it dangles once `window` is
    // reset.
    QQuickItem* thread = nullptr;

    Fixture() {
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        QCoro::waitFor(db->open());
        // Today is the day of the newest message.
        clock.setNow(storeThread(*db) + 60'000);

        kavru::test::configureAreasQmlEngine(engine);
        // This is the engine's own singleton, the one the scene reads as `Theme`, so the setting
        // below reaches the view. The type id can be looked up only once the engine setup has
        // registered the type.
        auto& theme = *engine.singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        theme.setReducedMotion(true);
        screen.viewed = QStringLiteral("c1");
        conversations::ConversationFacts facts;
        facts.title = QStringLiteral("Ada");
        facts.name = facts.title;
        facts.peerId = QStringLiteral("peer");
        auto scope = std::make_unique<kavru::chat::ConversationScope>(
            *db, sends, reads, screen, user, clock, marks, marks, members,
            kavru::chat::ConversationOpening{QStringLiteral("c1"), facts});
        // Takes over the scope. The outbox and the facade below are both built on its `holder()`,
        // so it must exist before them and be released after them.
        opened =
            std::make_unique<kavru::chat::ConversationThread>(*db, std::move(scope), windowStates, receipts, clock);
        parts = std::make_unique<kavru::chat::test::ChatViewParts>(*db, clock);
        outbox = std::make_unique<kavru::chat::ConversationOutbox>(*db, parts->outbox, opened->holder());
        facade = std::make_unique<kavru::chat::ChatViewFacade>(
            opened->holder(), *outbox, parts->drafts, theme, shown, navigation, verbs, verbs, sources, attaching,
            attaching, attaching, clipboard, kavru::conversations::test::registeredConversationVerbs(theme), clock,
            true);
        // The `unique_ptr` owns the facade. Marking it as C++ owned keeps the QML garbage
        // collector from deleting it as well.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);

        QQmlComponent component(&engine);
        component.setData(kSceneQml, QUrl(QStringLiteral("qrc:/bench/ChatThread.qml")));
        // The cast gives null both when creation fails and when the root is not a window.
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("facade"), QVariant::fromValue(facade.get())}})));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        window->show();
        thread = window->findChild<QQuickItem*>(QStringLiteral("chat-thread"));
        if (!thread) qFatal("no chat thread");
        while (facade->loading() || facade->rows()->rowCount() == 0) frame();
        // The loop above ends as soon as the model has rows; one more frame gives the view a pass
        // of events and a render with those rows present before measuring starts.
        frame();
    }

    ~Fixture() {
        // The order runs from user to used: the scene refers to the facade, the facade to the
        // outbox and the holder, the outbox to the holder. Member order alone would never call
        // `close()`, which has to come while `opened` is still alive.
        window.reset();
        facade.reset();
        outbox.reset();
        if (opened) opened->holder().close();
        opened.reset();
    }

    void frame() {
        // Events come first, so rows that queued work delivers can appear in this same frame.
        // `grabWindow` then renders synchronously and its image is dropped; a measured frame
        // therefore includes the event work and the reading back of the picture.
        QCoreApplication::processEvents();
        window->grabWindow();
    }

    double contentY() const { return thread->property("contentY").toDouble(); }
    // A Qt list view may move its origin when rows are added above, so the top is wherever this
    // says, not 0.
    double originY() const { return thread->property("originY").toDouble(); }
    // Every delegate the list holds, shown or pooled for reuse.
    int delegates() const {
        // Counts the direct children of the content item, and gives 0 if there is none.
        auto* content = thread->property("contentItem").value<QQuickItem*>();
        return content ? static_cast<int>(content->childItems().size()) : 0;
    }
    // Rows in the model at this moment, which is the loaded window and not the whole stored
    // thread.
    int rows() const { return facade->rows()->rowCount(); }
};

// From the newest message to the first, `state.range(0)` pixels a frame.
void BM_ThreadScrollOver100kMessages(benchmark::State& state) {
    const double step = static_cast<double>(state.range(0));
    std::vector<double> frameMs;
    int maxDelegates = 0;
    int maxRows = 0;
    int delegatesAtEnd = 0;
    int rowsAtEnd = 0;
    int delegatesHalfway = 0;
    bool reachedStart = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Built while timing is paused, so filling the database is not measured. It lives on the
        // heap so that `f.reset()` can tear it down inside the later pause.
        auto f = std::make_unique<Fixture>();
        frameMs.clear();
        frameMs.reserve(100'000);
        state.ResumeTiming();
        // The view waits at the top of what it holds for the next page; a
        // scroll that never reaches the first message stops here.
        constexpr int kMaxFrames = 400'000;
        int stillFrames = 0;
        while (static_cast<int>(frameMs.size()) < kMaxFrames) {
            const double top = f->originY();
            const double y = f->contentY();
            // Being at the top has two meanings. With `atStart()` true the scroll is complete;
            // otherwise an older page is still due, and the loop keeps rendering where it stands.
            // Those waiting frames are timed and counted too. More than 2000 of them in a row end
            // the scroll with `reached_start` at 0. The half pixel absorbs fractional positions.
            if (y <= top + 0.5) {
                if (f->facade->atStart()) {
                    reachedStart = true;
                    break;
                }
                if (++stillFrames > 2000) break;
            } else {
                stillFrames = 0;
            }
            const auto start = std::chrono::steady_clock::now();
            // Clamped so the last step does not overshoot: with the top at 0, a position of 100
            // and a step of 240, the result is 0 and not -140.
            f->thread->setProperty("contentY", std::max(top, y - step));
            f->frame();
            frameMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            maxDelegates = std::max(maxDelegates, f->delegates());
            maxRows = std::max(maxRows, f->rows());
            // Taken at exactly 5000 frames, wherever the scroll is by then; it stays 0 if the
            // scroll is shorter. Set beside the count at the end, it shows whether delegates pile
            // up.
            if (frameMs.size() == 5000) delegatesHalfway = f->delegates();
        }
        // Both values are read from the live view, so they must be taken before the fixture is
        // reset.
        delegatesAtEnd = f->delegates();
        rowsAtEnd = f->rows();
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frameMs.size());
    // At 0 the scroll gave up early, and the other counters describe only the part it covered.
    state.counters["reached_start"] = reachedStart ? 1 : 0;
    state.counters["delegates_max"] = maxDelegates;
    state.counters["delegates_at_5000"] = delegatesHalfway;
    state.counters["delegates_end"] = delegatesAtEnd;
    state.counters["rows_max"] = maxRows;
    state.counters["rows_end"] = rowsAtEnd;
    kavru::bench::reportFrameTimes(state, frameMs);
}
// The argument is the step in pixels per frame. A single iteration already makes the full scroll,
// and each further one would store the whole thread again.
BENCHMARK(BM_ThreadScrollOver100kMessages)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Asks for the gui application, since this bench opens a Qt Quick window.
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui);
}
