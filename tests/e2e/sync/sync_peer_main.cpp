// One client of the end-to-end sync tests in a process of its own, so a test
// can kill it at any moment and start it again over the same data folder.
//
//   kavru_sync_peer <service> <folder> send <conversation> <count> <prefix>
//       starts, sends <prefix>-0 … <prefix>-<count-1>, printing "queued N"
//       after each stored send, then waits until the outbox is empty ("done").
//   kavru_sync_peer <service> <folder> receive <conversation>
//       starts and prints "received N" whenever the conversation's row count
//       changes, until killed.
#include "sync_client.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <variant>

using namespace kavru;
using namespace kavru::synce2e;

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int send(SyncClient& client, const QString& conv, int count, const QString& prefix) {
    for (int i = 0; i < count; ++i) {
        const auto result = client.send(conv, QStringLiteral("%1-%2").arg(prefix).arg(i));
        if (!std::holds_alternative<sync::MessageSendSuccess>(result)) {
            say(QStringLiteral("refused %1").arg(i));
            return 3;
        }
        say(QStringLiteral("queued %1").arg(i));
    }
    if (!waitFor([&] { return client.outboxCount() == 0; }, 60000)) {
        say(QStringLiteral("outbox stuck at %1").arg(client.outboxCount()));
        return 4;
    }
    say(QStringLiteral("done"));
    return 0;
}

int receive(SyncClient& client, const QString& conv) {
    size_t last = size_t(-1);
    for (;;) {
        const size_t n = client.messages(conv).size();
        if (n != last) {
            say(QStringLiteral("received %1").arg(n));
            last = n;
        }
        waitFor([] { return false; }, 50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: kavru_sync_peer <service> <folder> send|receive <conversation> [count prefix]\n");
        return 2;
    }
    try {
        SyncClient client(args[1], args[2]);
        client.open();
        client.start();
        say(QStringLiteral("started"));
        if (args[3] == QStringLiteral("send") && args.size() >= 7)
            return send(client, args[4], args[5].toInt(), args[6]);
        if (args[3] == QStringLiteral("receive")) return receive(client, args[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavru_sync_peer: %s\n", e.what());
        return 1;
    }
    return 2;
}
