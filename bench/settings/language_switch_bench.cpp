// A language switch over the conversation list of 1,000 stored
// conversations (twenty messages each), on the offscreen platform with the
// software renderer: from the switch to the first rendered frame whose
// header is in the new language, the compact page's list and the docked
// workspace's column, switching between English and Turkish. The service's
// listing is held, so the rows come from the stored table alone.
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_language_switch_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "features/conversations/conversation_list_screen.h"
#include "features/conversations/start_chat_screen.h"
#include "features/shell/content_panes.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/fakes/conversations/conversation_screens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace kavru;
using namespace kavru::conversations;

// Times a language change end to end, from the call on the theme controller to a grabbed frame.
// One fixture, built on first use, holds the seeded database, the fakes and the QML engine, and
// the runs at both widths share it. Each run builds its own list bloc, facade and window over that
// fixture, waits until rows are listed, then flips the language once per iteration and pumps
// events until a visible item carries the new title. The window and facade are dropped at the end
// of a run, while the fixture they were built on still stands.
constexpr int kSwitchConversations = 1000;
constexpr int kSwitchMessagesEach = 20;
// The date is taken as local time, so the number differs between time zones. The ages of the rows
// don't, since they and the manual clock both start from it.
const int64_t kSwitchNowMs = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch();

const char* kSwitchSceneQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Conversations

Window {
    id: win
    color: Theme.colors.canvas
    required property ConversationListFacade facade
    ConversationListPage {
        anchors.fill: parent
        facade: win.facade
    }
}
)";

// Direct and group conversations, the newest active a minute ago and each
// older one a quarter of an hour before the one above it.
void storeSwitchConversations(storage::AppDatabase& db) {
    // waitFor blocks until the transaction ends, so the rows are stored before the fixture goes
    // on.
    QCoro::waitFor(db.transaction([](storage::Conn& c) {
        for (int k = 0; k < kSwitchConversations; ++k) {
            const QString id = QStringLiteral("conv-%1").arg(k);
            // Every fourth conversation is a group (k = 3, 7, 11), 250 in all.
            const bool group = k % 4 == 3;
            const QString peer = QStringLiteral("user-%1").arg(k);
            auto row = storage::ConversationsCompanion::insert(id, group ? QString() : peer);
            row.convType = group ? QStringLiteral("group") : QStringLiteral("direct");
            if (group) {
                row.groupName = std::optional<QString>(QStringLiteral("Group number %1").arg(k));
                row.memberCount = int64_t(3 + k % 7);
            } else {
                row.participantName = std::optional<QString>(QStringLiteral("Person %1").arg(k));
            }
            // Only every fifth conversation can have unread messages: k = 5 gives 5 and k = 10
            // gives 10, but k = 65 gives 0, being a multiple of 13 as well.
            row.unreadCount = int64_t(k % 5 == 0 ? k % 13 : 0);
            const int64_t last = kSwitchNowMs - 60'000 - int64_t(k) * 15 * 60'000;
            row.lastMessageAt = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(last));
            storage::q::insertConversationIfAbsent(c, row);
            for (int i = 0; i < kSwitchMessagesEach; ++i) {
                // Messages 0, 3, 6 and so on up to 18 are sent by "me", seven of the twenty. The
                // newest, 19, comes from the peer.
                const bool mine = i % 3 == 0;
                auto m = storage::MessagesCompanion::insert(
                    QStringLiteral("m-%1-%2").arg(k).arg(i), id, mine ? QStringLiteral("me") : peer,
                    QStringLiteral("Message %1 of conversation %2, of an ordinary length for a preview line")
                        .arg(i)
                        .arg(k),
                    0, 2);
                // Message 19 falls exactly on the conversation's last activity and message 0 falls
                // 570 seconds before it. That is less than the 15 minutes between conversations,
                // so their spans never overlap.
                const int64_t at = last - int64_t(kSwitchMessagesEach - 1 - i) * 30'000;
                m.createdAt = storage::fromEpochMs(at);
                storage::q::insertMessage(c, m, at);
            }
        }
        return 0;
    }));
}

// Members are destroyed in reverse order: the engine goes before the fakes, and the database
// before the keychain, the clock and the temporary folder it was built with. Keep that order when
// adding a member.
struct SwitchFixture {
    QTemporaryDir dir;
    ManualClock clock{kSwitchNowMs};
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    conversations::test::FakeConversationDirectory directory;
    conversations::test::FakeSession session;
    conversations::test::FakeConversationFaces faces;
    conversations::test::FakeNavigation navigation;
    conversations::test::ScriptedUserLookup users;
    conversations::test::UnreachableConversationServices services;
    conversations::test::NoConversationRows rows;
    Stream<QString> blockLifts;
    PlaceholderPanes panes;
    QQmlEngine engine;
    ThemeController* theme = nullptr;

    SwitchFixture() {
        // The shared pointer has an empty deleter because navigation is a member of this fixture;
        // a normal deleter would free it a second time.
        serviceRegistry().registerLazySingleton<ConversationNavigation>(
            [this] { return std::shared_ptr<ConversationNavigation>(&navigation, [](auto*) {}); });
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        QCoro::waitFor(db->open());
        storeSwitchConversations(*db);
        // The service never answers: only stored rows are shown.
        directory.hold = true;
        kavru::test::configureAreasQmlEngine(engine);
        // This is the instance that QML reads as Theme in the same engine, so a language set on it
        // from C++ reaches the bindings of the scene.
        theme = engine.singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        theme->setReducedMotion(true);
    }
};

// Held by pointer so that nothing is built during static initialisation, when there is no Qt
// application yet for the engine.
std::unique_ptr<SwitchFixture> g_switchFixture;

SwitchFixture& switchFixture() {
    if (!g_switchFixture) g_switchFixture = std::make_unique<SwitchFixture>();
    return *g_switchFixture;
}

// Whether an item under `item` shows `title` in its header.
bool switchShowsTitle(QQuickItem* item, const QString& title) {
    // An item without a title property yields an empty string and can't match. isVisible is also
    // false under a hidden parent, so a header on a hidden page doesn't count.
    if (item->isVisible() && item->property("title").toString() == title) return true;
    for (QQuickItem* child : item->childItems())
        if (switchShowsTitle(child, title)) return true;
    return false;
}

// The rows shown, then a switch per iteration, English and Turkish in turn.
void BM_LanguageSwitchToFrame(benchmark::State& state) {
    SwitchFixture& f = switchFixture();
    const int width = static_cast<int>(state.range(0));
    // Starting in English makes the first iteration, which goes to Turkish, a real change.
    f.theme->setLanguage(QStringLiteral("en"));
    auto list = std::make_unique<ConversationListBloc>(f.directory, f.session, *f.db, f.faces, f.blockLifts);
    ChatWorkspaceCubit workspace;
    shell::ContentPanes contentPanes;
    conversations::test::ConversationsSettingsDoor settings(f.navigation);
    auto facade = std::make_unique<ConversationListFacade>(
        *list, workspace, f.panes, f.navigation, contentPanes, *f.theme, f.clock,
        [](const QString& content, const AppLocalizations&) { return content; },
        std::make_unique<ConversationFlows>(*f.theme, f.users, f.services, f.rows, f.navigation), settings);
    // The unique_ptr owns the facade, so the QML engine must never delete it.
    QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
    QQmlComponent component(&f.engine);
    component.setData(kSwitchSceneQml, QUrl(QStringLiteral("qrc:/bench/LanguageSwitch.qml")));
    // The facade is a required property and has to be given at creation. If creation fails, or the
    // root isn't a window, the pointer is null and the run stops with the component's errors.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("facade"), QVariant::fromValue(facade.get())}})));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    window->resize(width, 860);
    window->show();
    QQuickItem* rows = nullptr;
    // Untimed warm-up: the first layout and the loading of the rows are over before a switch is
    // measured.
    while (!rows || rows->property("count").toInt() == 0) {
        QCoreApplication::processEvents();
        window->grabWindow();
        // More than one item may carry this name, so only a visible one is taken.
        for (auto* found : window->findChildren<QQuickItem*>(QStringLiteral("conversation-list")))
            if (found->isVisible()) rows = found;
    }
    const int listed = rows->property("count").toInt();

    std::vector<double> switchMs;
    bool turkish = false;
    for (auto _ : state) {
        turkish = !turkish;
        const QString title = turkish ? QStringLiteral("Sohbetler") : QStringLiteral("Chats");
        const auto start = std::chrono::steady_clock::now();
        f.theme->setLanguage(turkish ? QStringLiteral("tr") : QStringLiteral("en"));
        bool shown = false;
        for (int frames = 0; !shown; ++frames) {
            // A title that never appears ends the run here rather than looping for ever.
            if (frames == 1000) qFatal("the header never showed \"%s\"", qPrintable(title));
            QCoreApplication::processEvents();
            // The search comes before the grab, so the pass that finds the title also draws a
            // frame with it before the clock is read. The cost of walking the tree is part of the
            // time.
            shown = switchShowsTitle(window->contentItem(), title);
            window->grabWindow();
        }
        switchMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["listed"] = listed;
    // The maximum below is read with back(), which is right only after sorting.
    std::sort(switchMs.begin(), switchMs.end());
    state.counters["switch_p50_ms"] = kavru::bench::percentileOf(switchMs, 0.50);
    state.counters["switch_p95_ms"] = kavru::bench::percentileOf(switchMs, 0.95);
    state.counters["switch_max_ms"] = switchMs.back();

    // Teardown runs against the order of building: the window shows the facade, and the facade was
    // built on the list.
    window.reset();
    facade.reset();
    list->close();
    list.reset();
    // The next width starts from English with the queued events delivered.
    f.theme->setLanguage(QStringLiteral("en"));
    QCoreApplication::processEvents();
}
// The compact page and the docked workspace.
BENCHMARK(BM_LanguageSwitchToFrame)->Arg(600)->Arg(1280)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_switchFixture.reset(); });
}
