// Frame times of a list of 10,000 design rows under a scripted fling, on
// the offscreen platform with the software renderer, and the cost of a
// theme switch on a shown list. Delegates are made lazily: the counters
// report how many exist at once and how many were made in all.
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_design_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "shared/theme/theme_controller.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const char* kListQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design

Window {
    id: win
    width: 1280
    height: 860
    color: Theme.colors.canvas
    property int created: 0
    property int alive: 0
    property alias list: list
    ListView {
        id: list
        anchors.fill: parent
        model: 10000
        cacheBuffer: 200
        reuseItems: true
        delegate: DesignRow {
            width: list.width
            dense: index % 2 === 0
            title: "Row " + index + " <b>not bold</b>"
            subtitle: index % 3 === 0 ? "" : "Subtitle " + index
            selected: index % 17 === 0
            Component.onCompleted: { ++win.created; ++win.alive }
            Component.onDestruction: --win.alive
            leading: Component { InitialsAvatar { name: "Ada Lovelace"; size: 32; presence: "online" } }
            trailing: Component { CountBadge { count: 12 } }
        }
    }
}
)";

struct Fixture {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* list = nullptr;

    // The theme the program's set-up made (the QML singleton "Theme").
    kavru::ThemeController& theme() {
        return *engine.singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
    }

    Fixture() {
        kavru::test::configureAreasQmlEngine(engine);
        theme().setReducedMotion(true);
        QQmlComponent component(&engine);
        component.setData(kListQml, QUrl(QStringLiteral("qrc:/bench/List.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        window->show();
        list = window->property("list").value<QQuickItem*>();
        frame();
    }

    // One rendered frame.
    void frame() {
        QCoreApplication::processEvents();
        window->grabWindow();
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// A fling: the list moves by a decelerating step per frame (starting at
// 120 px per frame), wrapping round at the end.
void BM_DesignRowListFling(benchmark::State& state) {
    Fixture& f = fixture();
    const double max = f.list->property("contentHeight").toDouble() - f.list->height();
    double y = 0;
    double velocity = 120;
    std::vector<double> frameMs;
    for (auto _ : state) {
        velocity = velocity > 8 ? velocity * 0.985 : 120;
        y += velocity;
        if (y > max || y < 0) y = 0;
        f.list->setProperty("contentY", y);
        const auto start = std::chrono::steady_clock::now();
        f.frame();
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    kavru::bench::reportFrameTimes(state, frameMs);
    state.counters["alive_delegates"] = f.window->property("alive").toInt();
    state.counters["created_delegates"] = f.window->property("created").toInt();
}
BENCHMARK(BM_DesignRowListFling)->Unit(benchmark::kMillisecond)->Iterations(600);

// A theme switch on the shown list: the palette changes through bindings;
// no delegate is made again.
void BM_ThemeSwitch(benchmark::State& state) {
    Fixture& f = fixture();
    kavru::ThemeController& theme = f.theme();
    const int createdBefore = f.window->property("created").toInt();
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        theme.setMode(dark ? kavru::AppearanceMode::dark : kavru::AppearanceMode::light);
        f.frame();
    }
    state.counters["delegates_made_by_switches"] = f.window->property("created").toInt() - createdBefore;
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_fixture.reset(); });
}
