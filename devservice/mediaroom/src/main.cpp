// kavru-mediaroom [--port N] [--test-control] [--departure-wait-ms N] [--control-stdin]
// The room token secret comes from the environment variable
// KAVRU_MEDIAROOM_SECRET (never from the command line, which other users of
// the machine can read). With --control-stdin, a line "token_secret <hex>"
// on the standard input replaces it and is answered "ok" once in force (the
// development service uses this when its test control sets a new secret). Listens on 127.0.0.1 and prints one line
// "kavru-mediaroom listening on 127.0.0.1:<port>" once ready; SIGTERM and
// SIGINT end it.
#include "room_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of a socket pair: the signal handler writes to index 1 and the event loop watches
// index 0. main fills the pair before it installs the handlers, so the handler does not see the -1
// values.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. It therefore writes a
// single byte and leaves the quitting to the notifier in main.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Hands back exit status 2, so that main can write "return usage(...)". Start-up failures such as
// a port in use end here too.
int usage(const char* why) {
    std::fprintf(stderr,
                 "kavru-mediaroom: %s\nusage: KAVRU_MEDIAROOM_SECRET=... kavru-mediaroom [--port N] "
                 "[--test-control] [--departure-wait-ms N]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kavru::mediaroom::ServerOptions options;
    int port = 7880;
    bool controlStdin = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        // A flag that comes last without its value fails this test and ends as an unknown
        // argument.
        if (a == "--port" && i + 1 < args.size()) {
            port = args[++i].toInt(&ok);
            // 0 is allowed: the system then picks a free port, and the ready line names the one it
            // picked.
            if (!ok || port < 0 || port > 65535) return usage("--port takes a number from 0 to 65535");
        } else if (a == "--departure-wait-ms" && i + 1 < args.size()) {
            options.departureWaitMs = args[++i].toInt(&ok);
            if (!ok || options.departureWaitMs < 0 || options.departureWaitMs > 600000)
                return usage("--departure-wait-ms takes a number from 0 to 600000");
        } else if (a == "--control-stdin") {
            controlStdin = true;
        } else if (a == "--test-control") {
            options.testControl = true;
        } else {
            return usage(("unknown argument " + a.toStdString()).c_str());
        }
    }
    const char* secret = std::getenv("KAVRU_MEDIAROOM_SECRET");
    if (!secret || !*secret) return usage("KAVRU_MEDIAROOM_SECRET names no token secret");
    // Copied before the variable is removed, because getenv points into the environment itself.
    options.tokenSecret = secret;
    ::unsetenv("KAVRU_MEDIAROOM_SECRET");

    // Has to come before the sigaction calls, or an early signal would find no descriptor to write
    // to.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return usage("cannot set up signal handling");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a connection that the other side has closed then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<kavru::mediaroom::RoomServer> server;
    try {
        server = std::make_unique<kavru::mediaroom::RoomServer>(options);
    } catch (const std::exception& e) {
        return usage(e.what());
    }
    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    if (controlStdin) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&] {
            char buffer[1024];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // 0 is end of input and a negative value an error. A closed input stays readable, so
            // the notifier is switched off before quitting.
            if (got <= 0) {
                // The service that started the room is gone.
                input->setEnabled(false);
                app.quit();
                return;
            }
            // One read can end in the middle of a line or bring several, so the unfinished rest
            // waits here for the next read.
            pending.append(buffer, got);
            // Bounds what a line without an end can occupy.
            if (pending.size() > 4096) pending.clear();
            for (int nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
                const QByteArray line = pending.left(nl).trimmed();
                pending.remove(0, nl + 1);
                const QByteArray prefix = "token_secret ";
                // "token_secret 6162" gives the two bytes "ab". A line with another prefix gives
                // nothing and is refused below.
                const QByteArray secret = line.startsWith(prefix) ? QByteArray::fromHex(line.mid(prefix.size())) : "";
                if (secret.isEmpty()) {
                    std::printf("refused: expected token_secret <hex>\n");
                } else {
                    server->setTokenSecret(secret.toStdString());
                    std::printf("ok\n");
                }
                // Standard output to a pipe is block buffered, so without the flush the other side
                // would wait for its answer.
                std::fflush(stdout);
            }
        });
    }
    const quint16 bound = server->listenLoopback(static_cast<quint16>(port));
    if (bound == 0) return usage("cannot listen on 127.0.0.1");
    std::printf("kavru-mediaroom listening on 127.0.0.1:%u\n", static_cast<unsigned>(bound));
    std::fflush(stdout);
    const int rc = app.exec();
    // Ends the rooms and their pipelines while the application object still exists.
    server.reset();
    return rc;
}
