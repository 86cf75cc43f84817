// kavru-devservice [--port N] (--data DIR | --memory) [--test-control] [--minimum-app-version V]
//                  [--room-url URL | --no-media-room] [--socket-idle-seconds N] [--held-call-frames N]
//                  [--attachment-bytes-per-user N]
// Listens on 127.0.0.1 and prints one line "kavru-devservice listening on
// 127.0.0.1:<port>" once ready. SIGTERM and SIGINT end it cleanly. Unless a
// room address is given (or --no-media-room), it starts the loopback media
// room (kavru-mediaroom) on a free port with its own token secret and names
// that room in every room token answer.
#include "log.h"
#include "service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Index 1 is written by the signal handler and index 0 is watched by the event loop. It is global
// because a signal handler receives no context pointer.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte, since write is async-signal-safe and Qt calls and logging are
// not. The real shutdown work happens in the notifier's slot in main.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// The media room beside this program (or where KAVRU_MEDIAROOM_BIN says).
QString mediaRoomProgram() {
    const QString given = qEnvironmentVariable("KAVRU_MEDIAROOM_BIN");
    // A given path is returned without checking that it exists; a wrong one shows up later as a
    // failed start.
    if (!given.isEmpty()) return given;
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/mediaroom/kavru-mediaroom", dir + "/kavru-mediaroom"})
        if (QFile::exists(candidate)) return candidate;
    return {};
}

std::string hexOf(const std::string& bytes) {
    // sodium_bin2hex also writes a terminating NUL, so 32 bytes need 65 characters; the NUL is
    // then popped to leave 64.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.pop_back();
    return out;
}

// Starts the room with the secret in its environment and reads its port from
// its first line; 0 when it did not start.
quint16 startMediaRoom(QProcess& room, const std::string& secret, bool testControl) {
    const QString program = mediaRoomProgram();
    if (program.isEmpty()) return 0;
    // Starts from the current environment because setProcessEnvironment replaces the child's whole
    // environment. Passing the secret this way keeps it out of the argument list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVRU_MEDIAROOM_SECRET", QString::fromStdString(secret));
    room.setProcessEnvironment(env);
    // Port 0 lets the system pick a free port, which is why the port has to be read back from the
    // room's output.
    QStringList args{"--port", "0", "--control-stdin"};
    if (testControl) args << "--test-control";
    room.setProgram(program);
    room.setArguments(args);
    // Only stderr is forwarded; stdout stays piped so the listening line can be read here.
    room.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    room.start();
    if (!room.waitForStarted(5000)) return 0;
    QByteArray line;
    while (!line.contains('\n') && room.waitForReadyRead(10000)) line += room.readLine();
    const QByteArray prefix = "kavru-mediaroom listening on 127.0.0.1:";
    if (!line.startsWith(prefix)) return 0;
    // A line ending in ":41233" gives 41233. Text that is no number converts to 0, which the
    // caller treats as a failed start.
    return static_cast<quint16>(line.mid(prefix.size()).trimmed().toUInt());
}

// Returns exit code 2 for main to pass on, and serves startup failures as well as bad arguments.
int usage(const char* why) {
    std::fprintf(stderr,
                 "kavru-devservice: %s\nusage: kavru-devservice [--port N] (--data DIR | --memory) [--test-control] "
                 "[--minimum-app-version V] [--room-url URL | --no-media-room] [--socket-idle-seconds N] "
                 "[--held-call-frames N] [--attachment-bytes-per-user N]\n",
                 why);
    return 2;
}

}  // namespace

// Sets up in a fixed order: arguments, data folder, signals, media room, service, then the event
// loop. The umask comes first so that files and folders created later are closed to group and
// others.
int main(int argc, char** argv) {
    ::umask(077);
    QCoreApplication app(argc, argv);
    using namespace kavru::devservice;

    int port = 8080;
    QString dataDir;
    bool memory = false;
    ServiceOptions options;
    bool roomGiven = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but stands last fails the size test here and in the
        // branches like it, and ends up as an unknown argument.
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
            roomGiven = true;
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
        } else if (a == "--no-media-room") {
            // Shares the flag with --room-url, so no room is started, but leaves options.roomUrl
            // as it was.
            roomGiven = true;
        } else if (a == "--test-control") {
            options.testControl = true;
        } else {
            return usage(("unknown argument " + a.toStdString()).c_str());
        }
    }
    // True when both or neither were given: with --memory and a folder it compares true with true,
    // with neither false with false. An empty --data value counts as not given.
    if (memory == !dataDir.isEmpty()) return usage("give exactly one of --data DIR and --memory");
    if (!memory) {
        QDir dir(dataDir);
        if (!dir.exists() && !QDir().mkpath(dataDir)) return usage("cannot create the data folder");
        // The umask covers only newly created folders, so this also narrows one that already
        // existed.
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        options.databasePath = dir.absoluteFilePath("devservice.sqlite").toStdString();
        options.blobFolder = dir.absoluteFilePath("blobs").toStdString();
    }

    // Must succeed before sigaction installs the handler, or an early signal would write to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return usage("cannot set up signal handling");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        // Takes the byte out, because the notifier would keep firing while unread data remains.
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
    // Without this, writing to a peer that has closed its end would kill the process; now the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    // The media room lives as long as the service; it takes its token secret
    // from its environment, and a new one from test control on its input.
    QProcess room;
    if (!roomGiven) {
        if (sodium_init() < 0) return usage("libsodium failed to initialise");
        std::string secret(32, '\0');
        randombytes_buf(secret.data(), secret.size());
        // The service and the room must hold the same secret, so the hex text is stored in the
        // options and handed to the child unchanged.
        options.roomTokenSecret = hexOf(secret);
        const quint16 roomPort = startMediaRoom(room, options.roomTokenSecret, options.testControl);
        // A failed start is not fatal: the service runs on with the room address already in the
        // options. The process may be alive without having announced a port, hence the kill.
        if (roomPort == 0) {
            logLine("the media room did not start; room tokens name " + options.roomUrl);
            if (room.state() != QProcess::NotRunning) room.kill();
        } else {
            options.roomUrl = "ws://127.0.0.1:" + std::to_string(roomPort);
            logLine("media room on " + options.roomUrl);
            // Holds `room` by reference, so the service must be gone before `room` is destroyed.
            // The call blocks its caller while it waits for the room's answer, and each wait is
            // limited to 2 seconds.
            options.onRoomTokenSecret = [&room](const std::string& next) {
                if (room.state() != QProcess::Running) return;
                room.write(QByteArray::fromStdString("token_secret " + hexOf(next) + "\n"));
                room.waitForBytesWritten(2000);
                // The room answers once the secret is in force.
                QByteArray answer;
                while (!answer.contains('\n') && room.waitForReadyRead(2000)) answer += room.readLine();
            };
        }
    }

    std::unique_ptr<Service> service;
    try {
        service = std::make_unique<Service>(options);
    } catch (const std::exception& e) {
        return usage(e.what());
    }
    const quint16 bound = service->listen(static_cast<quint16>(port));
    // Returning here also ends a started room, since QProcess kills a running child when it is
    // destroyed.
    if (bound == 0) return usage("cannot listen on 127.0.0.1");
    std::printf("kavru-devservice listening on 127.0.0.1:%u\n", static_cast<unsigned>(bound));
    // stdout is block-buffered when piped, so without the flush a parent process waiting for this
    // line might not see it.
    std::fflush(stdout);
    logLine(memory ? "storage in memory" : "storage in " + dataDir.toStdString());
    const int rc = app.exec();
    // Destroyed before the room is stopped, so the secret callback can't run against a room that
    // is shutting down.
    service.reset();
    if (room.state() != QProcess::NotRunning) {
        // Asks the room to end first and kills it only if it is still running after 5 seconds.
        room.terminate();
        if (!room.waitForFinished(5000)) room.kill();
    }
    return rc;
}
