// kavru-devservice [--port N] (--data DIR | --memory) [--test-control] [--minimum-app-version V] [--room-url URL]
//                  [--socket-idle-seconds N] [--held-call-frames N] [--attachment-bytes-per-user N]
// Listens on 127.0.0.1 and prints one line "kavru-devservice listening on
// 127.0.0.1:<port>" once ready. SIGTERM and SIGINT end it cleanly.
#include "log.h"
#include "service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "kavru-devservice: %s\nusage: kavru-devservice [--port N] (--data DIR | --memory) [--test-control] "
                 "[--minimum-app-version V] [--room-url URL] [--socket-idle-seconds N] [--held-call-frames N] "
                 "[--attachment-bytes-per-user N]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(077);
    QCoreApplication app(argc, argv);
    using namespace kavru::devservice;

    int port = 8080;
    QString dataDir;
    bool memory = false;
    ServiceOptions options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--port" && i + 1 < args.size()) {
            bool ok = false;
            port = args[++i].toInt(&ok);
            if (!ok || port < 0 || port > 65535) return usage("--port takes a number from 0 to 65535");
        } else if (a == "--data" && i + 1 < args.size()) {
            dataDir = args[++i];
        } else if (a == "--memory") {
            memory = true;
        } else if (a == "--minimum-app-version" && i + 1 < args.size()) {
            options.minimumAppVersion = args[++i].toStdString();
        } else if (a == "--room-url" && i + 1 < args.size()) {
            options.roomUrl = args[++i].toStdString();
        } else if (a == "--socket-idle-seconds" && i + 1 < args.size()) {
            bool ok = false;
            const qlonglong v = args[++i].toLongLong(&ok);
            if (!ok || v < 1 || v > 3600) return usage("--socket-idle-seconds takes a number from 1 to 3600");
            options.socketIdleMs = v * 1000;
        } else if (a == "--held-call-frames" && i + 1 < args.size()) {
            bool ok = false;
            const qlonglong v = args[++i].toLongLong(&ok);
            if (!ok || v < 1 || v > 1000) return usage("--held-call-frames takes a number from 1 to 1000");
            options.heldFramesPerDevice = v;
        } else if (a == "--attachment-bytes-per-user" && i + 1 < args.size()) {
            bool ok = false;
            const qlonglong v = args[++i].toLongLong(&ok);
            if (!ok || v < 1) return usage("--attachment-bytes-per-user takes a positive number");
            options.attachmentBytesPerUser = v;
        } else if (a == "--test-control") {
            options.testControl = true;
        } else {
            return usage(("unknown argument " + a.toStdString()).c_str());
        }
    }
    if (memory == !dataDir.isEmpty()) return usage("give exactly one of --data DIR and --memory");
    if (!memory) {
        QDir dir(dataDir);
        if (!dir.exists() && !QDir().mkpath(dataDir)) return usage("cannot create the data folder");
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        options.databasePath = dir.absoluteFilePath("devservice.sqlite").toStdString();
        options.blobFolder = dir.absoluteFilePath("blobs").toStdString();
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return usage("cannot set up signal handling");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        logLine("stopping");
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Service> service;
    try {
        service = std::make_unique<Service>(options);
    } catch (const std::exception& e) {
        return usage(e.what());
    }
    const quint16 bound = service->listen(static_cast<quint16>(port));
    if (bound == 0) return usage("cannot listen on 127.0.0.1");
    std::printf("kavru-devservice listening on 127.0.0.1:%u\n", static_cast<unsigned>(bound));
    std::fflush(stdout);
    logLine(memory ? "storage in memory" : "storage in " + dataDir.toStdString());
    const int rc = app.exec();
    service.reset();
    return rc;
}
