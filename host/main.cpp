// The host program: makes the application object and the main window,
// opens the messenger, registers the plugins and the host channels in their
// fixed order, then hands over to the application library. The process ends
// when its last window closes.

#include "base/channels/host_context.h"
#include "base/channels/linked_messengers.h"
#include "host/app_library.h"
#include "host/main_window.h"
#include "host/registration.h"

#include <QGuiApplication>
#include <QQmlEngine>

#include <cstdio>
#include <exception>

namespace {

constexpr int kExitNoAppLibrary = 3;
constexpr int kExitStartFailed = 4;

void report(const QString& sentence) {
    std::fprintf(stderr, "kavru: cannot start: %s\n", qPrintable(sentence));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kavru"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    kavru::host::MainWindow window;
    // Lives until the process ends: the application's channels may be torn
    // down after main returns.
    auto& messengers = *new kavru::LinkedMessengers();

    try {
        kavru::host::registerAll(kavru::host::hostPlugins(), messengers.host(), &window);
        kavru::host::registerAll(kavru::host::hostChannels(), messengers.host(), &window);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return kExitStartFailed;
    }

    const QString explicitPath = qEnvironmentVariable(kavru::host::kAppLibraryEnv);
    const QStringList candidates =
        kavru::host::appLibraryCandidates(explicitPath, QCoreApplication::applicationDirPath());
    kavru::host::AppLibrary library;
    QString error;
    if (!kavru::host::loadAppLibrary(candidates, !explicitPath.isEmpty(), library, error)) {
        report(error);
        return kExitNoAppLibrary;
    }

    const KavruHostContext context{
        KAVRU_HOST_CONTEXT_ABI_VERSION,
        static_cast<QObject*>(window.engine()),
        static_cast<QObject*>(&window),
        messengers.app(),
    };
    const int started = library.entry(&context);
    if (started != 0) {
        report(QStringLiteral("the application library %1 failed to start (code %2).").arg(library.path).arg(started));
        return started > 0 && started < 256 ? started : kExitStartFailed;
    }

    window.show();
    return app.exec();
}
