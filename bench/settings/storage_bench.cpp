// The storage page over 10,000 stored files (a third of them held only
// here), from the page being made to the first rendered frame that shows
// its rows, on the offscreen platform with the software renderer. The
// files are read from the database's table as the program reads them,
// largest first; each iteration makes a fresh page over the same database.
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_settings_storage_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/time/manual_clock.h"
#include "core/storage/app_database.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"
#include "features/settings/storage_screen.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"

#include <QCoreApplication>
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

// Times the opening of a page over a table that is filled once. A shared fixture keeps the
// database, the engine and the theme, and TableMediaFiles hands the table's rows to the page's
// facade through a coroutine. Each iteration makes a facade and a window, then pumps events and
// grabs frames until the list item is visible, and drops both with the timing paused. A steady
// clock also records each opening as its own sample, because the percentiles need single values.
constexpr int kStoredFiles = 10000;
const int64_t kStorageNowMs = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch();

const char* kStorageSceneQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Settings

Window {
    id: win
    color: Theme.colors.canvas
    required property StorageBodyFacade facade
    StorageSettingsPage {
        anchors.fill: parent
        facade: win.facade
    }
}
)";

// The stored files, read as the program's media store reads them.
class TableMediaFiles final : public settings::StoredMediaFiles {
public:
    // Keeps only a reference, so the database must outlive this object.
    explicit TableMediaFiles(storage::AppDatabase& db) : db_(db) {}
    // The query runs as a job on the database and the coroutine resumes with the result. The page
    // therefore has to wait for its rows while the caller keeps processing events.
    QCoro::Task<std::vector<storage::MediaFile>> allFiles() override {
        const auto job = [](storage::Conn& c) {
            std::vector<storage::MediaFile> rows;
            // Every row is mapped into one vector, so the whole table is in memory at once,
            // already sorted by the query.
            c.select(QStringLiteral("SELECT * FROM media_files ORDER BY size_bytes DESC"), {},
                     [&rows](const storage::Statement& s) { rows.push_back(storage::MediaFile::map(s)); });
            return rows;
        };
        co_return co_await db_.run(job);
    }
    // Finishes at once and leaves the table alone, so each iteration reads the same rows.
    QCoro::Task<> removeFile(storage::MediaFile) override { co_return; }

private:
    storage::AppDatabase& db_;
};

void storeMediaFiles(storage::AppDatabase& db) {
    QCoro::waitFor(db.transaction([](storage::Conn& c) {
        for (int k = 0; k < kStoredFiles; ++k) {
            // True for k = 0, 3, 6 and on to 9999, which makes 3,334 files. Their last field stays
            // empty; the others get a time one day after the bench's now.
            const bool onlyHere = k % 3 == 0;
            // The files spread over 200 conversations, 50 in each. Sizes step by 7919 and wrap at
            // 5,000,000: k = 1 gives 8,919 bytes, and k = 632 wraps round to 5,808. No two sizes
            // are equal, because 7919 shares no factor with 5,000,000, so sorting by size gives
            // one fixed order.
            storage::MediaFile row{QStringLiteral("blob-%1").arg(k),
                                   QStringLiteral("conv-%1").arg(k % 200),
                                   QStringLiteral("m-%1").arg(k),
                                   QStringLiteral("Holiday photo number %1.jpg").arg(k),
                                   int64_t(1000 + (k * 7919) % 5'000'000),
                                   QDateTime::fromMSecsSinceEpoch(kStorageNowMs - int64_t(k) * 60'000, Qt::UTC),
                                   std::nullopt,
                                   onlyHere ? std::nullopt
                                            : std::optional<QDateTime>(
                                                  QDateTime::fromMSecsSinceEpoch(kStorageNowMs + 86'400'000, Qt::UTC))};
            storage::insertRow(c, storage::mediaFilesTable(), row.toColumns(), storage::InsertMode::UpdateOnConflict);
        }
        return 0;
    }));
}

// The files object refers to the database and is declared after it, so it is destroyed first. The
// engine is destroyed before both.
struct StorageFixture {
    QTemporaryDir dir;
    ManualClock clock{kStorageNowMs};
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    std::unique_ptr<TableMediaFiles> files;
    account::test::FakeNavigator navigator;
    QQmlEngine engine;
    ThemeController* theme = nullptr;

    StorageFixture() {
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        QCoro::waitFor(db->open());
        storeMediaFiles(*db);
        // Made only once the database exists, since it binds a reference to it.
        files = std::make_unique<TableMediaFiles>(*db);
        kavru::test::configureAreasQmlEngine(engine);
        theme = engine.singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        theme->setReducedMotion(true);
    }
};

// Empty until the first benchmark asks for it, because a QML engine needs a running Qt
// application.
std::unique_ptr<StorageFixture> g_storageFixture;

// The item of that name under `item`, through the visual children.
QQuickItem* storageItemNamed(QQuickItem* item, const QString& name) {
    // Depth first, and the first match wins. Visibility isn't looked at here, so a caller that
    // needs a shown item must test it; null means the item hasn't been created yet or isn't in
    // this tree.
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = storageItemNamed(child, name)) return found;
    return nullptr;
}

StorageFixture& storageFixture() {
    if (!g_storageFixture) g_storageFixture = std::make_unique<StorageFixture>();
    return *g_storageFixture;
}

// One opening of the page at `width` × 860: made, read, rows drawn.
void BM_StoragePageToFirstFrame(benchmark::State& state) {
    // Fetched before the timed loop, so filling the table is never part of an opening.
    StorageFixture& f = storageFixture();
    const int width = static_cast<int>(state.range(0));
    std::vector<double> openMs;
    std::vector<double> framesTaken;
    for (auto _ : state) {
        // The component gets its source with the timing paused; the measured span starts with the
        // facade.
        state.PauseTiming();
        QQmlComponent component(&f.engine);
        component.setData(kStorageSceneQml, QUrl(QStringLiteral("qrc:/bench/Storage.qml")));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        auto facade = std::make_unique<settings::StorageBodyFacade>(*f.files, f.clock, *f.theme, f.navigator);
        // The unique_ptr frees the facade, so the engine must not.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("facade"), QVariant::fromValue(facade.get())}})));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        window->resize(width, 860);
        window->show();
        int frames = 0;
        for (;;) {
            QCoreApplication::processEvents();
            window->grabWindow();
            // Counts passes of this loop, not grabs: a list that is visible on the first pass
            // counts as 1, though two frames are drawn.
            ++frames;
            // A frame drawn after the rows arrived, with the first one.
            if (storageItemNamed(window->contentItem(), QStringLiteral("storage_list")) &&
                storageItemNamed(window->contentItem(), QStringLiteral("storage_list"))->isVisible()) {
                // The check follows the grab, so the frame just drawn may be older than the rows.
                // This second grab draws them and is included in the time.
                window->grabWindow();
                break;
            }
        }
        openMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        framesTaken.push_back(frames);

        // Teardown is left out of the timing. The window goes first because its page still uses
        // the facade, and the queued events are delivered before the next opening.
        state.PauseTiming();
        window.reset();
        facade.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::sort(framesTaken.begin(), framesTaken.end());
    state.counters["frames_to_rows"] = kavru::bench::percentileOf(framesTaken, 0.5);
    // Sorted so that back() below is the slowest opening.
    std::sort(openMs.begin(), openMs.end());
    state.counters["open_p50_ms"] = kavru::bench::percentileOf(openMs, 0.50);
    state.counters["open_p95_ms"] = kavru::bench::percentileOf(openMs, 0.95);
    state.counters["open_max_ms"] = openMs.back();
}
// A compact window's page and a wide one.
BENCHMARK(BM_StoragePageToFirstFrame)->Arg(600)->Arg(1280)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

// The callback lets the runner drop the fixture, whose engine must not outlive the Qt application.
int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_storageFixture.reset(); });
}
