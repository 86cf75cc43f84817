// The conversation list over 1,000 stored conversations (twenty messages
// each), from the page being made to the first rendered frame that shows
// its rows, on the offscreen platform with the software renderer: the
// compact page's list and the docked workspace's column. The service's
// listing is held, so the rows come from the stored table alone. Each
// iteration makes a fresh list holder over the same database. Besides the
// times to the rows, the time per opening spent in the event loop and in
// drawing frames (polish, delegates, the software renderer and the grab).
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_conversation_list_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "tests/fakes/conversations/registered_verbs.h"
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

#include <time.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace kavru;
using namespace kavru::conversations;

constexpr int kConversations = 1000;
constexpr int kMessagesEach = 20;
const int64_t kNowMs = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch();

const char* kSceneQml = R"(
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
void storeConversations(storage::AppDatabase& db) {
    QCoro::waitFor(db.transaction([](storage::Conn& c) {
        for (int k = 0; k < kConversations; ++k) {
            const QString id = QStringLiteral("conv-%1").arg(k);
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
            row.unreadCount = int64_t(k % 5 == 0 ? k % 13 : 0);
            const int64_t last = kNowMs - 60'000 - int64_t(k) * 15 * 60'000;
            row.lastMessageAt = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(last));
            storage::q::insertConversationIfAbsent(c, row);
            for (int i = 0; i < kMessagesEach; ++i) {
                const bool mine = i % 3 == 0;
                auto m = storage::MessagesCompanion::insert(
                    QStringLiteral("m-%1-%2").arg(k).arg(i), id, mine ? QStringLiteral("me") : peer,
                    QStringLiteral("Message %1 of conversation %2, of an ordinary length for a preview line")
                        .arg(i)
                        .arg(k),
                    0, 2);
                const int64_t at = last - int64_t(kMessagesEach - 1 - i) * 30'000;
                m.createdAt = storage::fromEpochMs(at);
                storage::q::insertMessage(c, m, at);
            }
        }
        return 0;
    }));
}

struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{kNowMs};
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

    Fixture() {
        serviceRegistry().registerLazySingleton<ConversationNavigation>(
            [this] { return std::shared_ptr<ConversationNavigation>(&navigation, [](auto*) {}); });
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        QCoro::waitFor(db->open());
        storeConversations(*db);
        // The service never answers: only stored rows are shown.
        directory.hold = true;
        kavru::test::configureAreasQmlEngine(engine);
        theme = engine.singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        theme->setReducedMotion(true);
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

double g_eventsMs = 0, g_drawMs = 0;

// The UI thread's own CPU time: unlike the wall times, the other programs
// of a busy machine do not stretch it.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e6;
}
void frame(QQuickWindow& window) {
    const auto t0 = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    const auto t1 = std::chrono::steady_clock::now();
    window.grabWindow();
    g_eventsMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    g_drawMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
}

// One opening of the list at `width` × 860: made, loaded, rows drawn.
void BM_ConversationListToFirstFrame(benchmark::State& state) {
    Fixture& f = fixture();
    const int width = static_cast<int>(state.range(0));
    std::vector<double> openMs;
    std::vector<double> framesTaken;
    // When the holder turned ready (its rows in the model), and how long the
    // frame that made the rows' delegates took.
    std::vector<double> readyMs;
    std::vector<double> rowsFrameMs;
    std::vector<double> rowsFrameCpuMs;
    std::vector<double> createCpuMs;
    int shownRows = 0;
    int listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<ConversationListBloc>(f.directory, f.session, *f.db, f.faces, f.blockLifts);
        ChatWorkspaceCubit workspace;
        shell::ContentPanes contentPanes;
        conversations::test::ConversationsSettingsDoor settings(f.navigation);
        auto facade = std::make_unique<ConversationListFacade>(
            *list, workspace, f.panes, f.navigation, contentPanes, *f.theme, f.clock,
            [](const QString& content, const AppLocalizations&) { return content; },
            std::make_unique<ConversationFlows>(*f.theme, f.users, f.services, f.rows, f.navigation),
            conversations::test::registeredConversationVerbs(*f.theme), settings);
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        QQmlComponent component(&f.engine);
        if (qEnvironmentVariableIsSet("KAVRU_BENCH_SCENE"))
            component.loadUrl(QUrl::fromLocalFile(qEnvironmentVariable("KAVRU_BENCH_SCENE")));
        else
            component.setData(kSceneQml, QUrl(QStringLiteral("qrc:/bench/ConversationList.qml")));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const double createCpuStart = threadCpuMs();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("facade"), QVariant::fromValue(facade.get())}})));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        createCpuMs.push_back(threadCpuMs() - createCpuStart);
        window->resize(width, 860);
        window->show();
        double readyAt = -1;
        QObject::connect(facade.get(), &StateFacade::stateChanged, facade.get(), [&] {
            if (readyAt < 0 && facade->status() == QLatin1String("ready")) {
                readyAt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
        });
        QQuickItem* rows = nullptr;
        int frames = 0;
        double lastFrameMs = 0;
        double lastFrameCpuMs = 0;
        for (;;) {
            const auto frameStart = std::chrono::steady_clock::now();
            const double frameCpuStart = threadCpuMs();
            frame(*window);
            lastFrameMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            lastFrameCpuMs = threadCpuMs() - frameCpuStart;
            ++frames;
            // The compact page's list and the workspace's column: the one shown.
            if (!rows || !rows->isVisible()) {
                for (auto* list : window->findChildren<QQuickItem*>(QStringLiteral("conversation-list")))
                    if (list->isVisible()) rows = list;
            }
            if (rows && rows->isVisible() && rows->property("count").toInt() > 0) {
                // A frame drawn after the rows arrived, with their delegates.
                auto* content = rows->property("contentItem").value<QQuickItem*>();
                if (content && !content->childItems().isEmpty()) break;
            }
        }
        readyMs.push_back(readyAt);
        rowsFrameMs.push_back(lastFrameMs);
        rowsFrameCpuMs.push_back(lastFrameCpuMs);
        openMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        framesTaken.push_back(frames);
        listed = rows->property("count").toInt();
        shownRows = static_cast<int>(rows->property("contentItem").value<QQuickItem*>()->childItems().size());

        state.PauseTiming();
        window.reset();
        facade.reset();
        list->close();
        list.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["events_ms_per_open"] = g_eventsMs / state.iterations();
    state.counters["draw_ms_per_open"] = g_drawMs / state.iterations();
    g_eventsMs = g_drawMs = 0;
    state.counters["listed"] = listed;
    state.counters["delegates"] = shownRows;
    std::sort(framesTaken.begin(), framesTaken.end());
    state.counters["frames_to_rows"] = kavru::bench::percentileOf(framesTaken, 0.5);
    std::sort(openMs.begin(), openMs.end());
    state.counters["open_p50_ms"] = kavru::bench::percentileOf(openMs, 0.50);
    state.counters["open_p95_ms"] = kavru::bench::percentileOf(openMs, 0.95);
    state.counters["open_max_ms"] = openMs.back();
    std::sort(readyMs.begin(), readyMs.end());
    state.counters["ready_p50_ms"] = kavru::bench::percentileOf(readyMs, 0.50);
    std::sort(rowsFrameMs.begin(), rowsFrameMs.end());
    state.counters["rows_frame_p50_ms"] = kavru::bench::percentileOf(rowsFrameMs, 0.50);
    std::sort(rowsFrameCpuMs.begin(), rowsFrameCpuMs.end());
    state.counters["rows_frame_cpu_p50_ms"] = kavru::bench::percentileOf(rowsFrameCpuMs, 0.50);
    // The least is the nearest to a quiet machine's figure.
    state.counters["rows_frame_cpu_min_ms"] = rowsFrameCpuMs.front();
    std::sort(createCpuMs.begin(), createCpuMs.end());
    state.counters["create_cpu_p50_ms"] = kavru::bench::percentileOf(createCpuMs, 0.50);
}
// The compact page and the docked workspace.
// KAVRU_BENCH_OPENINGS: another number of openings.
BENCHMARK(BM_ConversationListToFirstFrame)
    ->Arg(600)
    ->Arg(1280)
    ->Iterations(qEnvironmentVariableIsSet("KAVRU_BENCH_OPENINGS")
                     ? qEnvironmentVariableIntValue("KAVRU_BENCH_OPENINGS")
                     : 30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_fixture.reset(); });
}
