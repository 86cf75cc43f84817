// The entry point of the application library. The host calls it once on
// the main thread after it has made the main window and the QML engine and
// registered its plugins and channels. It shows the launch page, starts the
// start-up sequence once that page's first frame is shown, and returns; the
// sequence replaces the launch page with the root view when it has finished.

#include "app/composition.h"
#include "platform/media/qml_file_dialogs.h"
#include "app/host_link.h"
#include "app/qml_engine_setup.h"
#include "app/root_view.h"
#include "app/startup_sequence.h"
#include "base/async/spawn.h"
#include "base/channels/host_context.h"
#include "base/registry/service_registry.h"
#include "platform/window/qt_window_manager.h"
#include "shared/theme/theme_controller.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr int kRefusedContext = 10;
constexpr int kRootViewFailed = 11;

void report(const char* sentence) {
    std::fprintf(stderr, "kavru: %s\n", sentence);
}

// Test hook of the smoke test: with KAVRU_SMOKE_QUIT_MS set, the window
// closes that many milliseconds after the first frame.
void closeAfterFirstFrameIfAsked(QQuickView& window) {
    bool ok = false;
    const int quitMs = qEnvironmentVariableIntValue("KAVRU_SMOKE_QUIT_MS", &ok);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto fired = std::make_shared<bool>(false);
    *connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, connection, fired, ok, quitMs] {
            QObject::disconnect(*connection);
            if (std::exchange(*fired, true)) {
                return;
            }
            std::fprintf(stderr, "kavru: root view shown\n");
            if (ok && quitMs >= 0) {
                QTimer::singleShot(quitMs, &window, &QWindow::close);
            }
        });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kavru_app_main(const KavruHostContext* context) {
    if (!context || context->abi_version != KAVRU_HOST_CONTEXT_ABI_VERSION || !context->messenger ||
        context->messenger->abi_version != KAVRU_MESSENGER_ABI_VERSION) {
        report("the host and the application library do not match");
        return kRefusedContext;
    }
    auto* engine = qobject_cast<QQmlEngine*>(static_cast<QObject*>(context->qml_engine));
    auto* window = qobject_cast<QQuickView*>(static_cast<QObject*>(context->window));
    if (!engine || !window || window->engine() != engine) {
        report("the host handed over no usable window");
        return kRefusedContext;
    }

    kavru::setHostMessenger(context->messenger);
    kavru::prepareQmlEngine(*engine);

    closeAfterFirstFrameIfAsked(*window);
    QString error;
    if (!kavru::showLaunchPage(*window, error)) {
        std::fprintf(stderr, "kavru: the root view could not be built: %s\n", qPrintable(error));
        return kRootViewFailed;
    }

    // Everything the start makes lives until the process ends.
    kavru::ServiceRegistry& registry = kavru::serviceRegistry();
    std::shared_ptr<kavru::WindowManager> windowManager = std::make_shared<kavru::QtWindowManager>(*window);
    auto* view = new kavru::ProgramStartupView(*window, registry);
    auto* sequence = new kavru::StartupSequence(
        registry,
        [windowManager, window, engine](kavru::ServiceRegistry& r) {
            kavru::CompositionInputs inputs = kavru::programInputs(windowManager);
            inputs.fileDialogs = std::make_shared<kavru::QmlFileDialogs>(
                *window, *engine, [] { return kavru::programTheme().language(); });
            kavru::composeServices(r, std::move(inputs));
        },
        *windowManager, *view);
    // The start's first steps (the composition above all) run on this
    // thread without a pause: begun after the launch page's first frame,
    // they do not hold it back.
    view->afterFirstFrame([sequence] { kavru::spawn(sequence->run(), "start-up"); });
    return 0;
}
