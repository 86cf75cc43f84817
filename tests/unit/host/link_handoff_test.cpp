// The single-instance hand-off: the socket's key, the link argument, and
// one line handed from a second start to the first.

#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "host/app_links_channel.h"
#include "host/link_handoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kavru::host {
namespace {

// Runs the loop until `done` or the cap (a bound, not a sleep).
template <class F>
bool spinUntil(F done, int capMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < capMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(LinkHandoffTest, TheSocketIsKeyedByUserAndDataFolder) {
    QTemporaryDir runtime;
    const QString a = handoffSocketPath(runtime.path(), "/home/u/.local/share/kavru");
    const QString b = handoffSocketPath(runtime.path(), "/tmp/device-b/data/kavru");
    EXPECT_TRUE(a.startsWith(runtime.path() + "/kavru-"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, handoffSocketPath(runtime.path(), "/home/u/.local/share/kavru/"));
    EXPECT_EQ(handoffSocketPath("", "/x"), "");
    EXPECT_EQ(handoffSocketPath(runtime.path() + "/missing", "/x"), "");
}

TEST(LinkHandoffTest, TheLinkIsTheFirstArgumentThatIsNoOption) {
    EXPECT_EQ(linkArgument({"kavru"}), std::nullopt);
    EXPECT_EQ(linkArgument({"kavru", "--verbose", "kavru://bot/helper", "x"}), "kavru://bot/helper");
    EXPECT_EQ(linkArgument({"kavru", ""}), std::nullopt);
}

TEST(LinkHandoffTest, OneLineReachesTheFirstProgramAndTooLongALineDoesNot) {
    QTemporaryDir runtime;
    const QString path = handoffSocketPath(runtime.path(), "/data");
    EXPECT_FALSE(handOver(path, "kavru://bot/a"));  // nobody listens yet

    HandoffServer server;
    ASSERT_TRUE(server.listen(path));
    QStringList received;
    QObject::connect(&server, &HandoffServer::received, [&](const QString& link) { received << link; });

    // The second start blocks on its socket: the first runs in this loop, so
    // hand over from a raw socket here and let the loop answer.
    auto send = [&](const QByteArray& bytes) {
        auto* socket = new QLocalSocket();
        socket->connectToServer(path);
        EXPECT_TRUE(socket->waitForConnected(2000));
        socket->write(bytes);
        socket->flush();
        return socket;
    };
    std::unique_ptr<QLocalSocket> first(send("kavru://bot/helper\n"));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), "kavru://bot/helper");

    std::unique_ptr<QLocalSocket> empty(send("\n"));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last(), "");

    std::unique_ptr<QLocalSocket> flood(send(QByteArray(kMaxHandoffLine + 100, 'a') + "\n"));
    EXPECT_TRUE(spinUntil([&] { return flood->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received.size(), 2);

    // A silent peer is dropped after the read limit.
    std::unique_ptr<QLocalSocket> silent(send(""));
    EXPECT_TRUE(spinUntil([&] { return silent->state() == QLocalSocket::UnconnectedState; }, kHandoffReadMs + 3000));
    EXPECT_EQ(received.size(), 2);
}

TEST(LinkHandoffTest, ADeadProgramsSocketIsReplaced) {
    QTemporaryDir runtime;
    const QString path = handoffSocketPath(runtime.path(), "/data");
    {
        // A socket bound by a program that is gone: the file stays.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        ASSERT_LT(static_cast<size_t>(p.size()), sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    EXPECT_FALSE(handOver(path, "kavru://bot/a"));
    HandoffServer server;
    ASSERT_TRUE(server.listen(path));
    QStringList received;
    QObject::connect(&server, &HandoffServer::received, [&](const QString& link) { received << link; });
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("kavru://bot/b\n");
    socket.flush();
    EXPECT_TRUE(spinUntil([&] { return received == QStringList{"kavru://bot/b"}; }));
}

TEST(AppLinksChannelTest, LinksWaitUntilTheApplicationListens) {
    LinkedMessengers link;
    AppLinksChannel host(link.host());
    host.deliver("kavru://bot/first");
    host.deliver("");  // a wish to come to the front carries no link
    MethodChannel app(QString::fromLatin1(kAppLinksChannel), link.app());
    QStringList later;
    app.setMethodCallHandler([&](const MethodCall& call) -> QVariant {
        if (call.method == QLatin1String("link")) later << call.arguments.toString();
        return {};
    });
    QVariant held;
    bool answered = false;
    auto listen = [&]() -> QCoro::Task<> {
        auto asking = app.invokeMethod("listen");
        held = co_await asking;
        answered = true;
    };
    auto running = listen();
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(held.toList(), QVariantList{"kavru://bot/first"});
    EXPECT_TRUE(host.listening());
    host.deliver("kavru://invite/ABC-1234");
    ASSERT_TRUE(spinUntil([&] { return !later.isEmpty(); }));
    EXPECT_EQ(later, QStringList{"kavru://invite/ABC-1234"});
}

}  // namespace
}  // namespace kavru::host
