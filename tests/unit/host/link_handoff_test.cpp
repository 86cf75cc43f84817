// The single-instance hand-off: the socket's key, the link argument, and
// one line handed from a second start to the first.

#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "host/app_links_channel.h"
#include "host/host_program.h"
#include "host/link_handoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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

// The first program waits 2 s for the second's line: a line that arrives
// in pieces within the limit counts; one never finished is dropped when the
// limit ends, not before.
TEST(LinkHandoffTest, TheLineMustBeCompleteWithinTwoSeconds) {
    QTemporaryDir runtime;
    const QString path = handoffSocketPath(runtime.path(), "/data");
    HandoffServer server;
    ASSERT_TRUE(server.listen(path));
    QStringList received;
    QObject::connect(&server, &HandoffServer::received, [&](const QString& link) { received << link; });

    QLocalSocket slow;
    slow.connectToServer(path);
    ASSERT_TRUE(slow.waitForConnected(2000));
    slow.write("kavru://bot/");
    slow.flush();
    QElapsedTimer pause;
    pause.start();
    // A short pause: the point is two pieces, and a loaded machine must not
    // stretch it past the limit.
    spinUntil([&] { return pause.elapsed() >= 200; }, 200);
    ASSERT_EQ(slow.state(), QLocalSocket::ConnectedState);
    slow.write("slow\n");
    slow.flush();
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"kavru://bot/slow"});

    QLocalSocket unfinished;
    QElapsedTimer since;
    unfinished.connectToServer(path);
    ASSERT_TRUE(unfinished.waitForConnected(2000));
    since.start();
    unfinished.write("kavru://bot/never-ends");
    unfinished.flush();
    ASSERT_TRUE(spinUntil([&] { return unfinished.state() == QLocalSocket::UnconnectedState; }, kHandoffReadMs + 3000));
    EXPECT_GE(since.elapsed(), kHandoffReadMs - 100);
    EXPECT_EQ(received.size(), 1);
}

// A hand-over brings the first program's window back and to the front,
// from the taskbar or from behind another window.
TEST(LinkHandoffTest, AHandOverRaisesTheWindow) {
    QTemporaryDir runtime;
    const QString path = handoffSocketPath(runtime.path(), "/data");
    HandoffServer server;
    ASSERT_TRUE(server.listen(path));
    QWindow window;
    window.resize(640, 480);
    QObject::connect(&server, &HandoffServer::received, &window, [&] { bringToFront(window); });

    QWindow other;
    other.resize(200, 200);
    struct Case {
        const char* what;
        std::function<void()> away;
    };
    const Case cases[] = {
        {"minimised", [&] { window.showMinimized(); }},
        {"behind another window",
         [&] {
             window.show();
             other.show();
             other.requestActivate();
             spinUntil([&] { return other.isActive(); });
         }},
        {"hidden",
         [&] {
             window.hide();
             other.requestActivate();
             spinUntil([&] { return other.isActive(); });
         }},
    };
    for (const Case& c : cases) {
        c.away();
        ASSERT_FALSE(window.isActive()) << c.what;
        QLocalSocket second;
        second.connectToServer(path);
        ASSERT_TRUE(second.waitForConnected(2000)) << c.what;
        second.write("\n");  // no link: only a wish to come to the front
        second.flush();
        EXPECT_TRUE(spinUntil([&] { return window.isActive(); })) << c.what;
        EXPECT_TRUE(window.isVisible()) << c.what;
        EXPECT_FALSE(window.windowStates().testFlag(Qt::WindowMinimized)) << c.what;
    }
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
