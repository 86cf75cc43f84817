/*
 * Runs the real HTTP client over loopback sockets, so the bytes on the wire and the failures of a
 * real connection are tested and not a scripted transport. A small server on the same event loop
 * records raw requests and plays back canned replies. Client and server both advance only while
 * run() or pumpUntil() processes events, so nothing here may block the thread.
 */
#include "core/network/api_client.h"
#include "core/network/user_api.h"
#include "network_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::run;

// Answers each request with the next canned answer and keeps the raw requests.
class ScriptedHttpServer {
public:
    // Port 0 lets the system choose a free port, which base() reads back later. The handlers
    // capture this, so the object must stay where it was built. EXPECT is used because the ASSERT
    // macros return from the function, which a constructor does not allow.
    explicit ScriptedHttpServer(std::vector<QByteArray> answers) : answers_(std::move(answers)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A request may arrive in several pieces, so each connection collects its bytes
                // here until one is whole. The handler shares ownership, which keeps the buffer
                // alive after this loop ends.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    // Lower case makes the header search independent of spelling; the recorded
                    // bytes still come from the untouched buffer.
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    // 15 is the length of "content-length:", and trimmed() removes the space
                    // before the number. A request without that header, such as a GET, has length
                    // 0 and is whole at the blank line.
                    const int length =
                        at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    requests.push_back(buffer->left(end + 4 + length));
                    buffer->remove(0, end + 4 + length);
                    // The request is already counted, so the first one takes index 0. Later
                    // requests repeat the last answer: with two answers, a third request gives
                    // min(3, 2) - 1 = 1. The list must not be empty.
                    socket->write(answers_.at(std::min(requests.size(), answers_.size()) - 1));
                    socket->flush();
                    // Closes after the pending bytes are written, in line with the "Connection:
                    // close" that answer() sends.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    std::vector<QByteArray> requests;

private:
    QTcpServer server_;
    std::vector<QByteArray> answers_;
};

// Content-Length counts the bytes of the body, so the client knows where the reply ends.
QByteArray answer(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpLoopback, RequestsAndRefusalsOverRealSockets) {
    ScriptedHttpServer server(
        {answer(200, R"({"user_id":"a/b"})"), answer(403, R"({"code":"FORBIDDEN","message":"no","details":{"x":1}})")});
    auto tokens = std::make_shared<test::FakeTokens>();
    tokens->access = QStringLiteral("tok");
    auto http = buildApiHttpClient(
        tokens, [](std::optional<QString>) -> QCoro::Task<> { co_return; }, ApiClientHooks{}, server.base());
    auto api = std::make_shared<ApiClient>(http);
    // The id sent and the id in the reply differ on purpose: the slash and space must arrive
    // encoded as a%2Fb%20c, while the profile takes its id from the reply.
    const UserProfile p = run(UserApi(api).getUserById(QStringLiteral("a/b c")));
    EXPECT_EQ(p.userId, QStringLiteral("a/b"));
    // An ASSERT, because the next line indexes into the vector.
    ASSERT_EQ(server.requests.size(), 1u);
    const QByteArray& request = server.requests[0];
    EXPECT_TRUE(request.startsWith("GET /v1/users/a%2Fb%20c HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("Authorization: Bearer tok\r\n"));
    EXPECT_TRUE(request.contains("X-Kavru-App-Version: 1.0.9\r\n"));
    EXPECT_TRUE(request.contains("Accept-Language: en\r\n"));
    try {
        run(api->post(QStringLiteral("/v1/x"), Json{{"a", 1}}));
        FAIL();
    } catch (const HttpFailure& f) {
        // Stops here if no error is attached, since the checks below dereference it.
        ASSERT_TRUE(f.error());
        EXPECT_EQ(f.error()->status(), 403);
        EXPECT_EQ(f.error()->code(), QStringLiteral("FORBIDDEN"));
        EXPECT_EQ(f.error()->details(), (Json{{"x", 1}}));
        EXPECT_EQ(f.message(), QStringLiteral("no"));
    }
    // The body must be compact JSON straight after the blank line that ends the headers.
    EXPECT_TRUE(server.requests[1].endsWith("\r\n\r\n{\"a\":1}"));
    EXPECT_TRUE(server.requests[1].contains("Content-Type: application/json\r\n"));
}

TEST(HttpLoopback, NoServerIsAFailureWithoutStatus) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // Read before close(), because a server that no longer listens reports port 0. Listening and
    // closing again yields a port where nothing answers.
    const quint16 port = probe.serverPort();
    probe.close();
    auto tokens = std::make_shared<test::FakeTokens>();
    auto http = buildApiHttpClient(
        tokens, [](std::optional<QString>) -> QCoro::Task<> { co_return; }, ApiClientHooks{},
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    try {
        run(ApiClient(http).get(QStringLiteral("/v1/friends")));
        FAIL();
    } catch (const HttpFailure& f) {
        ASSERT_TRUE(f.error());
        // With no reply there is no status to report, so callers must test for one before using
        // it.
        EXPECT_FALSE(f.error()->status());
        EXPECT_FALSE(f.response());
    }
}

TEST(HttpLoopback, CancelledRequestFails) {
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto tokens = std::make_shared<test::FakeTokens>();
    auto http = buildApiHttpClient(
        tokens, [](std::optional<QString>) -> QCoro::Task<> { co_return; }, ApiClientHooks{},
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    HttpRequest r;
    r.path = QStringLiteral("/v1/slow");
    // The handle is shared, so the test can still cancel after send() has been given the request.
    r.cancel = std::make_shared<CancelHandle>();
    // QCoro starts a task when it is called, so the request is under way before run() waits for
    // it.
    auto task = ApiClient(http).send(r);
    ASSERT_TRUE(test::pumpUntil([&] { return silent.hasPendingConnections() || silent.isListening(); }));
    r.cancel->cancel();
    try {
        run(std::move(task));
        FAIL();
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::cancelled);
    }
}

}  // namespace
}  // namespace kavru
