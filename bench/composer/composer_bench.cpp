// Frame times of the composer and of a thread selection, on the offscreen
// platform with the software renderer: a keystroke into a field of 2,000
// characters holding 10 mention picks (the picks shift and the chips are
// painted again), and a selection dragged over 200 message rows.
//
// Run: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kavru_composer_bench

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "shared/composer/composer_controller.h"
#include "shared/composer/thread_selection.h"
#include "shared/theme/theme_controller.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const char* kSceneQml = R"(
import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Composer

Window {
    id: win
    width: 1280
    height: 860
    color: Theme.colors.canvas
    property alias controller: controller
    property alias field: composer.field
    property alias selection: area.selection
    property alias list: list
    ThreadSelectionArea {
        id: area
        width: parent.width
        height: 600
        list: list
        ListView {
            id: list
            anchors.fill: parent
            model: 200
            reuseItems: true
            delegate: MessageSelection {
                width: list.width
                selectionKey: "m" + index
                selection: area.selection
                text: "Message " + index + " with a few words of text that wrap on narrow windows"
            }
        }
    }
    DesignComposer {
        id: composer
        y: 620
        width: parent.width
        controller: ComposerController { id: controller; mayMentionEveryone: true }
        hint: "Message"
    }
}
)";

struct Fixture {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    kavru::ThemeController& theme() {
        return *engine.singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
    }

    Fixture() {
        kavru::test::configureAreasQmlEngine(engine);
        theme().setReducedMotion(true);
        QQmlComponent component(&engine);
        component.setData(kSceneQml, QUrl(QStringLiteral("qrc:/bench/Composer.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        window->show();
        frame();
    }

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

// A keystroke at the end of a 2,000-character field with 10 picks, to the
// next rendered frame.
void BM_ComposerKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    auto* controller = f.window->property("controller").value<kavru::ComposerController*>();
    auto* field = f.window->property("field").value<QQuickItem*>();
    QString text;
    std::vector<kavru::MentionPick> picks;
    while (text.size() < 2000) {
        if (picks.size() < 10 && text.size() % 200 == 0) {
            picks.push_back(
                {text.size(), 4, QStringLiteral("<@u%1>").arg(picks.size()), kavru::MentionRunKind::user, {}});
            text += QStringLiteral("@Ann ");
        } else {
            text += QStringLiteral("word ");
        }
    }
    std::vector<double> frameMs;
    for (auto _ : state) {
        state.PauseTiming();
        controller->restore(text, picks);
        field->forceActiveFocus();
        f.frame();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(f.window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(f.window.get(), &release);
        f.frame();
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["picks_kept"] = static_cast<double>(controller->picks().size());
    kavru::bench::reportFrameTimes(state, frameMs);
}
BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

// A selection's moving end walks over 200 rows (the list follows it), one
// row per frame.
void BM_SelectionDrag(benchmark::State& state) {
    Fixture& f = fixture();
    auto* selection = f.window->property("selection").value<kavru::ThreadSelection*>();
    auto* list = f.window->property("list").value<QQuickItem*>();
    QStringList keys;
    QStringList texts;
    for (int i = 0; i < 200; ++i) {
        keys << QStringLiteral("m%1").arg(i);
        texts << QStringLiteral("Message %1 with a few words of text that wrap on narrow windows").arg(i);
    }
    selection->setRows(keys, texts);
    selection->start(QStringLiteral("m0"), 3);
    int row = 0;
    std::vector<double> frameMs;
    for (auto _ : state) {
        row = (row + 1) % 200;
        const auto start = std::chrono::steady_clock::now();
        selection->extend(keys[row], 5);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 2));
        f.frame();
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    kavru::bench::reportFrameTimes(state, frameMs);
}
BENCHMARK(BM_SelectionDrag)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::gui, [] { g_fixture.reset(); });
}
