// The bucket transport against a scripted HTTP server on the loopback.

#include "core/media/blob_transport.h"

#include "tests/support/loop_test.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace kavru::media {
namespace {

// How many of this process's open files are `path`.
int openCopiesOf(const QString& path) {
    // Linux lists a process's open files as links in this folder, each pointing to the full path
    // of its file. The path given must therefore be absolute and free of links itself, or nothing
    // matches.
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path) ++n;
    return n;
}

// Answers every request with the scripted raw answer; `hold` keeps the
// connection open after writing it (a stalled transfer); `early` answers as
// soon as the request's head came, and reads the body to its end before
// closing, as a bucket that refuses an upload does.
class ScriptedServer {
public:
    ScriptedServer() {
        // No port is given, so the system picks a free one; address() reads it back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may come in pieces of any size, so they are gathered until it is
                    // whole. The buffer is shared by all connections, which works as long as the
                    // requests come one after another.
                    received += socket->readAll();
                    const int end = received.indexOf("\r\n\r\n");
                    if (end < 0) return;
                    // Marked as answered, so that the later pieces of the same body do not bring a
                    // second answer, nor does its end.
                    if (early && !answered) {
                        socket->write(answer);
                        socket->flush();
                        answered = true;
                    }
                    const QByteArray head = received.left(end);
                    // Stays 0 for a request without the header, such as a GET, which is then whole
                    // at its blank line.
                    int length = 0;
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toInt();
                    // The 4 is the blank line's "\r\n\r\n". With a body of 10 bytes, the request
                    // is whole 14 bytes after the place where the head ends.
                    if (received.size() < end + 4 + length) return;
                    // Recorded before the answer is written. The tests of stalled transfers watch
                    // this list to learn that the whole request has arrived.
                    requests << received;
                    received.clear();
                    if (!answered) {
                        socket->write(answer);
                        socket->flush();
                    }
                    // Made ready for the next request, which may use the other way of answering.
                    answered = false;
                    // Closing waits until what was written has gone out, so the answer is not cut
                    // short. For an answer without a length, the close is also what ends the body.
                    if (!hold) socket->disconnectFromHost();
                });
            }
        });
    }
    QString address(const char* path = "/o/key") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QString::fromLatin1(path));
    }

    QTcpServer server;
    QByteArray answer;
    bool hold = false;
    bool early = false;
    bool answered = false;
    QByteArray received;
    QList<QByteArray> requests;
};

class BlobTransportTest : public kavru::test::LoopTest {
protected:
    ScriptedServer server;
    // Takes its time limits from the test's clock, so a stall of a minute passes by moving the
    // clock and not by waiting.
    HttpBlobTransport transport{clock};
};

TEST_F(BlobTransportTest, PutSendsOctetsAndAnswersTheEtag) {
    server.answer = "HTTP/1.1 200 OK\r\nETag: \"abc123\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const QString etag = runTask(transport.put(server.address(), bytesOf("blob bytes")));
    // The ETag is handed back as it came, with its quotes.
    EXPECT_EQ(etag, QStringLiteral("\"abc123\""));
    ASSERT_EQ(server.requests.size(), 1);
    // Header names may be written in either case, so the head is compared in lower case; the body
    // is compared as it was sent.
    const QByteArray request = server.requests[0].toLower();
    EXPECT_TRUE(request.startsWith("put /o/key http/1.1"));
    EXPECT_TRUE(request.contains("content-type: application/octet-stream"));
    EXPECT_TRUE(request.contains("content-length: 10"));
    EXPECT_FALSE(request.contains("authorization"));
    EXPECT_TRUE(server.requests[0].endsWith("blob bytes"));
}

// The path forms: a PUT of a stretch of a file, and a GET into a file that
// appears only when the whole body arrived.
TEST_F(BlobTransportTest, FileFormsSendAStretchAndKeepOnlyWholeBodies) {
    QTemporaryDir dir;
    const QString source = dir.filePath("staged");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789abcdef");
    }
    server.answer = "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The numbers are the start and the length: 6 bytes from byte 4 of "0123456789abcdef" are
    // "456789".
    EXPECT_EQ(runTask(transport.putFile(server.address(), source, 4, 6)), QStringLiteral("\"e1\""));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].toLower().contains("content-length: 6"));
    EXPECT_TRUE(server.requests[0].endsWith("\r\n\r\n456789"));
    // Bytes 12 to 18 are asked of a file that has 16, so the stretch is refused and not sent
    // short.
    EXPECT_THROW(runTask(transport.putFile(server.address(), source, 12, 6)), std::runtime_error);

    const QString target = dir.filePath("incoming/blob");
    QDir().mkpath(dir.filePath("incoming"));
    server.answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsix by";
    // The limit equals the body's 6 bytes: a body that just fills it is accepted.
    runTask(transport.getToFile(server.address(), target, {}, 6));
    QFile got(target);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("six by"));
    // The received file can be read by its owner alone, not by the group or others.
    EXPECT_EQ(got.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    got.close();
    // Taken away so that the check of the empty folder below sees only what the failed download
    // leaves.
    QFile::remove(target);

    // Without a length nothing is announced, so the 36 bytes can be found too many for the limit
    // of 16 only while they are being read.
    server.answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789abcdefghijklmnopqrstuvwxyz";
    EXPECT_THROW(runTask(transport.getToFile(server.address(), target, {}, 16)), BlobTransferFailed);
    // Hidden files are counted too, so a partial file under a dot name would be noticed.
    EXPECT_TRUE(QDir(dir.filePath("incoming")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A stretch of a file large enough to take many pieces goes whole and in
// order, as the request the platform's client would send.
TEST_F(BlobTransportTest, ALargeFileStretchArrivesWholeAndInOrder) {
    QTemporaryDir dir;
    const QString source = dir.filePath("staged");
    QByteArray file(12 << 20, Qt::Uninitialized);
    // The second term changes the pattern every 2 KiB, so neighbouring blocks differ and a piece
    // that is swapped with the next, repeated or left out shows in the comparison.
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 131) ^ (i >> 11));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(file), file.size());
    }
    server.answer = "HTTP/1.1 200 OK\r\nETag: \"part-2\"\r\nContent-Length: 0\r\n\r\n";
    // Starts 7 bytes past 1 MiB and ends 12 bytes past 10 MiB, within the 12 MiB file, so neither
    // end falls on a round block boundary.
    const qint64 from = (1 << 20) + 7, length = (9 << 20) + 5;
    // The "%2F" in the query must go out as it is. Decoded to "/", it would no longer be the
    // address that was handed out.
    EXPECT_EQ(runTask(transport.putFile(server.address("/_bucket/upload/u/2?exp=9&sig=a%2Fb"), source, from, length)),
              QStringLiteral("\"part-2\""));
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests[0];
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QByteArray head = request.left(headEnd).toLower();
    EXPECT_TRUE(head.startsWith("put /_bucket/upload/u/2?exp=9&sig=a%2fb http/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains(QStringLiteral("\r\nhost: 127.0.0.1:%1").arg(server.server.serverPort()).toLatin1()));
    EXPECT_TRUE(head.contains("\r\ncontent-type: application/octet-stream"));
    EXPECT_TRUE(head.contains("\r\ncontent-length: " + QByteArray::number(length)));
    EXPECT_FALSE(head.contains("authorization"));
    EXPECT_TRUE(request.mid(headEnd + 4) == file.mid(from, length)) << "the stretch, whole and in order";
}

TEST_F(BlobTransportTest, FileStretchRefusalsAndFailures) {
    QTemporaryDir dir;
    const QString source = dir.filePath("staged");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300'000, 'x'));
    }
    // Listens only to be given a free port and closes again, so that a connection to that port is
    // refused.
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost);
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/o/key").arg(gone.serverPort());
    gone.close();
    struct Case {
        const char* name;
        QByteArray answer;
        bool early;
        std::optional<int> status;
        const char* message;         // nullptr: BlobUrlExpired; "": any text (the system's)
        const char* etag = nullptr;  // answered instead of a failure
    };
    // Only the 403 counts as an expired address. An answer that comes without an ETag or cannot be
    // read carries no status, while one that is too long keeps its 200. The interim 100 is
    // skipped, and the ETag "e2" is taken from the answer after it.
    const Case cases[] = {
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", false, 403, nullptr},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, 404, "the bucket refused the transfer"},
        {"refused before the body ended", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n", true, 413,
         "the bucket refused the transfer"},
        {"no etag", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, std::nullopt, "the bucket returned no ETag"},
        {"answer too long", "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: 70000\r\n\r\n" + QByteArray(70'000, 'a'),
         false, 200, "the bucket sent more than expected"},
        {"not an answer", "SPDY nonsense\r\n\r\n", false, std::nullopt, "the bucket's answer could not be read"},
        {"closed without an answer", "", false, std::nullopt, ""},
        {"an interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"e2\"\r\nContent-Length: 0\r\n\r\n", false,
         std::nullopt, nullptr, "\"e2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each upload, since the server looks at them when the request comes in.
        server.answer = c.answer;
        server.early = c.early;
        try {
            const QString etag = runTask(transport.putFile(server.address(), source, 0, 300'000));
            if (c.etag)
                EXPECT_EQ(etag, QString::fromLatin1(c.etag));
            else
                ADD_FAILURE() << "no failure";
        } catch (const BlobUrlExpired&) {
            // A null message stands both for an expired address and for the case that succeeds, so
            // the ETag is checked as well: the success must not end here.
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(c.etag, nullptr);
        } catch (const BlobTransferFailed& e) {
            // Checked first, as the next line reads through the pointer.
            ASSERT_NE(c.message, nullptr);
            if (*c.message)
                EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            else
                EXPECT_FALSE(e.message().isEmpty());
            EXPECT_EQ(e.status(), c.status);
        }
    }
    try {
        runTask(transport.putFile(nobody, source, 0, 10));
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_FALSE(e.message().isEmpty()) << "the connection was refused";
        EXPECT_EQ(e.status(), std::nullopt);
    }
    try {
        // Plain http to a host that is not the loopback is refused by its address, before any
        // connection; the message tells this apart from a failed connection.
        runTask(transport.putFile(QStringLiteral("http://bucket.example/o/k"), source, 0, 10));
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the address is not allowed"));
    }
    // The path is resolved first, because the system lists open files by their real path and the
    // temporary folder may be reached through a link. It comes last so as to cover the failed
    // uploads too.
    EXPECT_EQ(openCopiesOf(QFileInfo(source).canonicalFilePath()), 0) << "every upload let go of the file";
}

// A bucket that took the whole stretch and never answers: the upload fails
// on the clock, 60 s after the last byte moved.
TEST_F(BlobTransportTest, AStalledFileStretchFailsOnTheClock) {
    QTemporaryDir dir;
    const QString source = dir.filePath("staged");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2 << 20, 'y'));
    }
    // With an empty answer and the connection held open, the server takes the body and then stays
    // silent.
    server.answer = "";
    server.hold = true;
    // A QCoro task starts running when it is called, so the upload is already under way while the
    // clock is moved below.
    auto sending = transport.putFile(server.address(), source, 0, 2 << 20);
    auto stall = [&]() -> QCoro::Task<QString> {
        while (server.requests.isEmpty()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Real time, for the transport to notice that its last bytes have gone; the stall is
        // counted from there on the test's clock.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        // 59'999 ms is one short of the limit: the timer is still pending. The next millisecond
        // makes 60'000 and fires it.
        clock.advance(59999);
        EXPECT_TRUE(clock.pendingTimers() > 0);
        clock.advance(1);
        co_return co_await std::move(sending);
    };
    try {
        runTask(stall());
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the transfer stalled"));
        // No answer came, so there is no status to report.
        EXPECT_EQ(e.status(), std::nullopt);
    }
}

TEST_F(BlobTransportTest, RefusalsAndFailures) {
    struct Case {
        const char* name;
        QByteArray answer;
        bool put;
        std::optional<int> status;
        const char* message;  // nullptr: BlobUrlExpired
        bool hold = false;    // the server keeps the connection open
    };
    // The downloads are limited to 16 bytes. The announced 100 are refused from the head alone, as
    // the server sends no body and keeps the connection open; the 36 sent without a length are
    // refused while being read. A redirect counts as a refusal and keeps its 302.
    const Case cases[] = {
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!", false, 403, nullptr},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false, 404,
         "the bucket refused the transfer"},
        {"redirect not followed",
         "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false,
         302, "the bucket refused the transfer"},
        {"no etag", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true, std::nullopt,
         "the bucket returned no ETag"},
        {"announced too long", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", false, 200,
         "the bucket sent more than expected", true},
        {"sent too long", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789abcdefghijklmnopqrstuvwxyz", false,
         200, "the bucket sent more than expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer = c.answer;
        server.hold = c.hold;
        try {
            if (c.put)
                runTask(transport.put(server.address(), bytesOf("x")));
            else
                runTask(transport.get(server.address(), {}, 16));
            // Every case must throw, so getting here is the failure.
            ADD_FAILURE() << "no failure";
        } catch (const BlobUrlExpired&) {
            EXPECT_EQ(c.message, nullptr);
        } catch (const BlobTransferFailed& e) {
            ASSERT_NE(c.message, nullptr);
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            EXPECT_EQ(e.status(), c.status);
        }
    }
}

TEST_F(BlobTransportTest, GetReportsProgressWithOrWithoutALength) {
    for (const bool withLength : {true, false}) {
        server.answer = QByteArray("HTTP/1.1 200 OK\r\n") + (withLength ? "Content-Length: 6\r\n" : "") +
                        "Connection: close\r\n\r\nsix by";
        std::vector<std::pair<int64_t, int64_t>> progress;
        const Bytes body = runTask(transport.get(
            server.address(),
            [&](int64_t r, int64_t t) {
                progress.push_back({r, t});
            },
            6));
        EXPECT_EQ(body, bytesOf("six by"));
        ASSERT_FALSE(progress.empty());
        // The last report covers the whole body. The total is the announced length, or -1 when
        // there was none: (6, 6) and then (6, -1).
        EXPECT_EQ(progress.back(), std::make_pair(int64_t{6}, withLength ? int64_t{6} : int64_t{-1}));
    }
}

TEST_F(BlobTransportTest, AStalledTransferFailsOnTheClock) {
    // Announces 100 bytes, sends 11 and keeps the connection open, so the body can neither finish
    // nor be cut off by a close.
    server.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes";
    server.hold = true;
    // The clock may move only after the first bytes have come. Before the answer the shorter limit
    // of 30 s applies, and 59'999 ms would already be past it.
    bool gotBytes = false;
    auto fetching = transport.get(
        server.address(), [&](int64_t, int64_t) { gotBytes = true; }, 1000);
    auto stall = [&]() -> QCoro::Task<Bytes> {
        while (!gotBytes) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        clock.advance(59999);
        EXPECT_TRUE(clock.pendingTimers() > 0);
        clock.advance(1);
        co_return co_await std::move(fetching);
    };
    try {
        runTask(stall());
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the transfer stalled"));
    }
}

// A bucket that takes the request and never answers: 30 s on the clock
// (not the 60 s of a stalled body) and the transfer fails.
TEST_F(BlobTransportTest, AnAnswerThatNeverComesFailsAfterThirtySeconds) {
    server.answer = "";
    server.hold = true;
    // Lets the test see from outside whether the download has ended, without awaiting it.
    bool ended = false;
    auto fetch = [&]() -> QCoro::Task<QString> {
        try {
            // The failure is caught in here, so that it sets the flag and becomes the returned
            // text. A success returns an empty text, which fails the comparison at the end.
            auto getting = transport.get(server.address(), {}, 1000);
            co_await std::move(getting);
        } catch (const BlobTransferFailed& e) {
            ended = true;
            co_return e.message();
        }
        ended = true;
        co_return QString();
    };
    auto fetching = fetch();
    auto waiting = [&]() -> QCoro::Task<QString> {
        while (server.requests.isEmpty()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        clock.advance(29999);
        // Real time, for a failure that fired too early to reach the flag before it is checked.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(ended) << "still waiting just before 30 s";
        clock.advance(1);
        co_return co_await std::move(fetching);
    };
    EXPECT_EQ(runTask(waiting()), QStringLiteral("the transfer stalled"));
}

// An error answer is read and dropped up to 64 KiB: a short one is read to
// its end, a long one that never ends is cut off there and refused at once,
// without waiting for the rest or for the stall timer.
TEST_F(BlobTransportTest, ErrorBodiesAreReadOnlyUpToTheirBound) {
    struct Case {
        const char* name;
        int bodyBytes;
        bool endless;  // announces far more and keeps the connection open
    };
    // 60 KiB stays below the bound of 64 KiB and is read to its end. The other sends 100 KiB of an
    // announced 10 MiB, so it passes the bound while most of it is still to come.
    for (const Case& c : {Case{"short, whole", 60 * 1024, false}, Case{"endless", 100 * 1024, true}}) {
        SCOPED_TRACE(c.name);
        server.received.clear();
        server.answer = QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: ") +
                        QByteArray::number(c.endless ? 10 << 20 : c.bodyBytes) +
                        (c.endless ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + QByteArray(c.bodyBytes, 'e');
        server.hold = c.endless;
        try {
            // The clock is not moved here, so the stall timer cannot end the transfer. If the cut
            // did not, the limit of 10 real seconds would.
            runTask(transport.get(server.address(), {}, 1000), std::chrono::seconds(10));
            ADD_FAILURE() << "no failure";
        } catch (const BlobTransferFailed& e) {
            EXPECT_EQ(e.message(), QStringLiteral("the bucket refused the transfer"));
            EXPECT_EQ(e.status(), 404);
        }
        // Both ways of ending must take their timer off the clock.
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

// A sink that holds at most `capacity` bytes until a timer drains it; it
// may break after `breakAfter` bytes.
class SlowSink : public BlobSink {
public:
    // Compared before subtracting, since the sizes are unsigned and a full sink must answer 0 and
    // not wrap round to a huge number.
    std::size_t room() override { return held >= capacity ? 0 : capacity - held; }
    void take(Bytes piece) override {
        // The sink's side of the bargain: a piece may be no larger than the room just reported.
        EXPECT_LE(piece.size(), room());
        // 0 means that it does not break. The check comes before the bytes are kept, so `got`
        // stays within `breakAfter`.
        if (breakAfter && got.size() + piece.size() > breakAfter) throw std::runtime_error("the sink is broken");
        got.insert(got.end(), piece.begin(), piece.end());
        held += piece.size();
    }
    // The wake comes later from the event loop, not from within this call, and after the sink was
    // emptied, so the one woken finds the full room. The sink must live until the timer has fired.
    void whenRoom(std::function<void()> wake) override {
        ++waits;
        QTimer::singleShot(1, [this, wake] {
            held = 0;
            wake();
        });
    }
    // 256 KiB, so a body of 12 MiB fills the sink 48 times over.
    std::size_t capacity = 256u << 10;
    std::size_t breakAfter = 0;
    std::size_t held = 0;
    Bytes got;
    int waits = 0;
};

// A streamed body larger than what the reply may hold waits whenever its
// sink is full and arrives whole and in order; a sink that throws ends the
// transfer with its failure; a body longer than asked for is refused.
TEST_F(BlobTransportTest, AStreamedBodyWaitsForItsSinkAndArrivesWhole) {
    Bytes body(12u << 20);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>((i * 131) >> 7);
    const QByteArray raw(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()));
    const auto total = static_cast<int64_t>(body.size());
    server.answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(total) + "\r\nConnection: close\r\n\r\n" + raw;
    SlowSink sink;
    std::pair<int64_t, int64_t> last;
    runTask(transport.getInto(
        server.address(), sink,
        [&](int64_t r, int64_t t) {
            last = {r, t};
        },
        total));
    EXPECT_TRUE(sink.got == body);
    // Shows that the sink did fill up and hold back the transfer; whole bytes alone would not
    // prove it.
    EXPECT_GT(sink.waits, 0);
    EXPECT_EQ(last, std::make_pair(total, total));

    SlowSink broken;
    broken.breakAfter = 1u << 20;
    try {
        // The sink throws a plain runtime error; the transfer ends as BlobTransferFailed with the
        // same text.
        runTask(transport.getInto(server.address(), broken, {}, total));
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the sink is broken"));
    }
    EXPECT_LE(broken.got.size(), broken.breakAfter);

    // Sent without a length, as an announced one would be refused before the sink saw a byte. The
    // limit is one byte below the body, so only its very end is too much.
    server.answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + raw;
    SlowSink bounded;
    try {
        runTask(transport.getInto(server.address(), bounded, {}, total - 1));
        ADD_FAILURE() << "no failure";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the bucket sent more than expected"));
    }
    // The byte over the limit must not reach the sink.
    EXPECT_LT(static_cast<int64_t>(bounded.got.size()), total);
}

TEST(BlobAddresses, OnlyHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> rows[] = {
        {"https://bucket.example/o/k?sig=1", true},
        {"http://127.0.0.1:8080/_bucket/k", true},
        {"http://[::1]:8080/_bucket/k", true},
        {"http://localhost:8080/_bucket/k", true},
        {"http://bucket.example/o/k", false},
        {"http://10.0.0.1/o/k", false},
        {"file:///etc/passwd", false},
        {"ftp://bucket.example/k", false},
        {"https://user:pw@bucket.example/k", false},
        {"https:///k", false},
        {"not an address", false},
    };
    for (const auto& [address, ok] : rows) EXPECT_EQ(isAllowedBlobAddress(QString::fromLatin1(address)), ok) << address;
}

TEST_F(BlobTransportTest, RefusedAddressesSendNothing) {
    try {
        // The refusal has to come from the address and not from the size limit, so the message is
        // compared.
        runTask(transport.get(QStringLiteral("file:///etc/passwd"), {}, 1 << 20));
        ADD_FAILURE();
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the address is not allowed"));
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

}  // namespace
}  // namespace kavru::media
