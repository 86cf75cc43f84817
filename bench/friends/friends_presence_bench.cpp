// The friends page with 1,000 friends while their presence changes 200
// times a second, on the offscreen platform with the software renderer: at
// 60 frames a second, three or four changes land before each frame. Each
// frame (events, then drawing) is timed; the friends' model must only
// change rows, never reset.
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_friends_presence_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/friends/friends_testbed.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace kavru;

constexpr int kFriends = 1000;
constexpr int kChangesPerSecond = 200;
constexpr int kFramesPerSecond = 60;

const char* kFriendsSceneQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Friends

Window {
    id: win
    color: Theme.colors.canvas
    required property FriendsPageFacade facade
    FriendsPage {
        anchors.fill: parent
        facade: win.facade
    }
}
)";

// Members are destroyed in reverse order, so the testbed goes first, while the engine that
// supplied its theme still exists. The theme pointer comes from the engine and is not deleted
// here.
struct FriendsBenchFixture {
    QQmlEngine engine;
    ThemeController* theme = nullptr;
    std::unique_ptr<friends::test::FriendsTestbed> testbed;

    FriendsBenchFixture() {
        kavru::test::configureAreasQmlEngine(engine);
        // The engine has to be configured first: the type lookup finds nothing until the module is
        // registered. The testbed then works on the same theme instance that the scene's bindings
        // read.
        theme = engine.singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        theme->setReducedMotion(true);
        testbed = std::make_unique<friends::test::FriendsTestbed>(*theme);
    }
};

// Built by the first benchmark run and shared by both widths, since it needs the application
// object that main's runner sets up.
std::unique_ptr<FriendsBenchFixture> g_friendsFixture;

// One page shown with every friend listed, then a second of changes per
// iteration.
void BM_FriendsPresenceChanges(benchmark::State& state) {
    if (!g_friendsFixture) g_friendsFixture = std::make_unique<FriendsBenchFixture>();
    FriendsBenchFixture& f = *g_friendsFixture;
    const int width = static_cast<int>(state.range(0));
    QObject* facade = f.testbed->newPage();
    QVariantList friends;
    for (int k = 0; k < kFriends; ++k)
        friends << QVariant(QStringList{QStringLiteral("friend-%1").arg(k), QStringLiteral("friend_%1").arg(k)});
    f.testbed->showLists(friends, {}, {});
    f.testbed->settleEmpty();
    auto* model = qobject_cast<QAbstractItemModel*>(facade->property("friends").value<QObject*>());
    if (!model) qFatal("no friends model");

    QQmlComponent component(&f.engine);
    component.setData(kFriendsSceneQml, QUrl(QStringLiteral("qrc:/bench/Friends.qml")));
    // The scene declares the facade as a required property, so it must be handed over at creation.
    // Without it creation fails, the cast gives null and the component's error is printed.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("facade"), QVariant::fromValue(facade)}})));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    window->resize(width, 860);
    window->show();
    // Five untimed frames take the first layout and the first drawing out of the measured times.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        window->grabWindow();
    }
    int resets = 0;
    // Connected only after the lists are filled, so a reset during the filling is not counted.
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model, [&resets] { ++resets; });

    static const char* const kStates[] = {"online", "away", "offline"};
    std::vector<double> frameMs;
    int change = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < kFramesPerSecond; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            // This frame's share of the second's changes.
            const int due =
                (frame + 1) * kChangesPerSecond / kFramesPerSecond - frame * kChangesPerSecond / kFramesPerSecond;
            // The share is a difference of running totals, so rounding never loses a change: frame
            // 0 gets 3 - 0 = 3, frame 1 gets 6 - 3 = 3, frame 2 gets 10 - 6 = 4, and sixty frames
            // add up to exactly 200.
            for (int i = 0; i < due; ++i, ++change) {
                // 7919 shares no factor with 1,000, so 1,000 successive changes touch each friend
                // once, in scattered rows: 0, 919, 838 and so on. Five iterations make exactly
                // those 1,000 changes.
                const int who = (change * 7919) % kFriends;
                f.testbed->presence(QStringLiteral("friend-%1").arg(who),
                                    QString::fromLatin1(kStates[(change / kFriends + who) % 3]));
            }
            QCoreApplication::processEvents();
            // Grabbing renders the scene at once, so the drawing falls inside the measured time.
            // Frames follow each other without waiting for a display.
            window->grabWindow();
            frameMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["rows"] = model->rowCount();
    state.counters["model_resets"] = resets;
    kavru::bench::reportFrameTimes(state, frameMs);
    // The window goes before the page is replaced, so no binding of the scene is left looking at
    // the old facade.
    window.reset();
    f.testbed->newPage();
    QCoreApplication::processEvents();
}
// A compact window's page and a wide one.
BENCHMARK(BM_FriendsPresenceChanges)->Arg(600)->Arg(1280)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_friendsFixture.reset(); });
}
