/*
 * Runs start-up as one sequence in which each step relies on those before it: the hand-off comes
 * first so that a second start ends before it builds a window, and the host's channels are open
 * before the application library's entry runs. A failed registration, load or entry gives an exit
 * code and the event loop never starts. Later hand-overs arrive by signal and reach the
 * application through the links channel.
 */
#include "host/host_program.h"

#include "base/channels/host_context.h"
#include "base/channels/linked_messengers.h"
#include "host/app_library.h"
#include "host/registration.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QStandardPaths>

#include <cstdio>
#include <exception>

namespace kavru::host {

namespace {

void report(const QString& sentence) {
    std::fprintf(stderr, "kavru: cannot start: %s\n", qPrintable(sentence));
}

}  // namespace

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

HostProgram::HostProgram() = default;
HostProgram::~HostProgram() = default;

std::optional<int> HostProgram::start(const QStringList& arguments) {
    // A running program for this user and data folder takes our link.
    const QString socketPath = handoffSocketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"), dataFolder());
    const std::optional<QString> link = linkArgument(arguments);
    // A start without a link still hands over, as an empty string, which only brings the running
    // window to the front.
    if (handOver(socketPath, link.value_or(QString()))) return 0;
    // Failing to listen is not fatal: the program starts, but later starts cannot reach it.
    if (!handoff_.listen(socketPath))
        std::fprintf(stderr, "kavru: links opened while running cannot reach this window (no runtime folder)\n");
    connect(&handoff_, &HandoffServer::received, this, &HostProgram::onHandedOver);

    window_ = std::make_unique<MainWindow>();
    // Lives until the process ends: the application's channels may be torn
    // down after main returns.
    messengers_ = new LinkedMessengers();
    try {
        // A missing or repeated key in either table throws, which ends the start with code 4.
        registerAll(hostPlugins(), messengers_->host(), window_.get());
        registerAll(hostChannels(), messengers_->host(), window_.get());
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return kExitStartFailed;
    }
    links_ = std::make_unique<AppLinksChannel>(messengers_->host());
    // The application has not called "listen" yet, so this link is held and becomes part of the
    // answer to that call.
    if (link) links_->deliver(*link);

    const QString explicitPath = qEnvironmentVariable(kAppLibraryEnv);
    const QStringList candidates = appLibraryCandidates(explicitPath, QCoreApplication::applicationDirPath());
    AppLibrary library;
    QString error;
    if (!loadAppLibrary(candidates, !explicitPath.isEmpty(), library, error)) {
        report(error);
        return kExitNoAppLibrary;
    }

    // The context is a local of this function, so the pointer given to the entry is valid only
    // until start returns.
    const KavruHostContext context{
        KAVRU_HOST_CONTEXT_ABI_VERSION,
        static_cast<QObject*>(window_->engine()),
        static_cast<QObject*>(window_.get()),
        messengers_->app(),
    };
    const int started = library.entry(&context);
    if (started != 0) {
        report(QStringLiteral("the application library %1 failed to start (code %2).").arg(library.path).arg(started));
        // An exit status keeps only its low 8 bits, so 256 would read as success. Code 7 is passed
        // on as 7, while 256 and -1 both become 4.
        return started > 0 && started < 256 ? started : kExitStartFailed;
    }
    window_->show();
    return std::nullopt;
}

void HostProgram::onHandedOver(const QString& link) {
    // The signal is connected before the window and the links channel exist, hence both checks. An
    // empty link raises the window, and deliver then ignores it.
    if (window_) bringToFront(*window_);
    if (links_) links_->deliver(link);
    emit handedOver(link);
}

void bringToFront(QWindow& window) {
    // Only the minimised bit is cleared, so a maximised or full-screen window comes back as it
    // was.
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

int runHost(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The folders follow this name whatever the executable is called.
    QGuiApplication::setApplicationName(QStringLiteral("kavru"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kavru"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kavru"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // Built after the names are set, because start derives the socket path from the data folder.
    // Declared after app, it is also destroyed first, while the application object its window
    // needs still exists.
    HostProgram program;
    if (const std::optional<int> code = program.start(QGuiApplication::arguments())) return *code;
    return app.exec();
}

}  // namespace kavru::host
