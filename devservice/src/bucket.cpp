/*
 * Serves signed GET and PUT requests from files in one flat folder and lets the owning service
 * check, join, copy and delete those files. Each connection gets an Exchange in exchanges_, and
 * socket signals move it along: onReadable gathers the head, onHead checks it and picks the
 * direction, then pumpGet sends a file or onBodyBytes stores one until finishPut reports it to the
 * host. Refusals and finished PUTs end in answer, and drop frees the exchange once the socket
 * disconnects. listen must succeed before address is used, because addresses carry the port. No
 * locks guard the shared state.
 */
#include "bucket.h"

#include "common.h"
#include "log.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <sodium.h>

#include <charconv>

namespace kavru::devservice {

namespace {

// Tested only while the blank line that ends the head has not been found.
constexpr qsizetype kMaxHead = 16 * 1024;
// The unit for reading a body off a socket or out of a file; assemble reads four at a time, 1 MiB.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kWriteWindow = 1024 * 1024;  // bytes queued on a socket before reading more of a file

// Refusing A to F gives an id one spelling, so an object has one file name and comparing object
// strings is enough to tell two apart.
bool lowerUuid(std::string_view s) {
    if (!isUuid(s)) return false;
    for (char c : s)
        if (c >= 'A' && c <= 'F') return false;
    return true;
}

// A 500 has no case of its own and goes out with the default phrase.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

QByteArray errorJson(const char* code, const char* message) {
    Json body = Json::object();
    body["message"] = message;
    body["code"] = code;
    body["details"] = Json::object();
    return QByteArray::fromStdString(body.dump());
}

}  // namespace

// The state of one connection, which carries a single request, since each final response says
// "Connection: close". The signal handlers hold a plain pointer to it, so it must stay in
// exchanges_ until drop.
struct Bucket::Exchange {
    // Turns null when Qt destroys the socket, so it is tested before use.
    QPointer<QTcpSocket> socket;
    // Head leads to Body for an accepted PUT, to Get for an accepted GET, and otherwise through
    // answer to Discard or Done. Body ends in answer too, Get in Done. The phase decides whether
    // arriving bytes are parsed, stored or thrown away.
    enum class Phase { Head, Body, Discard, Get, Done } phase = Phase::Head;
    QByteArray head;
    std::string method;
    std::string object;
    // -1 until a Content-Length header is read; answer then sees no body pending and closes
    // without waiting for one.
    int64_t contentLength = -1;
    // Body bytes taken off the socket, counted both when stored and when discarded.
    int64_t received = 0;
    std::unique_ptr<QFile> file;  // the body being written, or the body being sent
    // A part written in place: the upload whose joined file holds it.
    std::string joinedUpload;
    // The body's SHA-256 for its ETag, by OpenSSL (which uses the CPU's SHA
    // instructions; the portable one took a third of an upload's time).
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash{nullptr, EVP_MD_CTX_free};
    int64_t sent = 0;
    // -1 means no limit; 0 is a real limit that lets the headers out but no body.
    int64_t stopAt = -1;  // a stalled GET sends no byte past this
};

Bucket::Bucket(BucketHost& host, QString folder, QObject* parent)
    : QObject(parent), host_(host), folder_(std::move(folder)), secret_(crypto_auth_hmacsha256_KEYBYTES) {
    // A fresh key on each start means addresses signed by an earlier run no longer verify.
    crypto_auth_hmacsha256_keygen(secret_.data());
    QDir().mkpath(folder_);
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Bodies that were being written when the service stopped are useless.
    for (const QString& name : QDir(folder_).entryList({"tmp-*"}, QDir::Files)) QFile::remove(folder_ + "/" + name);
}

// The signals are disconnected before abort, because abort emits disconnected, and drop would then
// erase from exchanges_ while this loop walks it.
Bucket::~Bucket() {
    for (auto& [socket, x] : exchanges_) {
        if (x->phase == Exchange::Phase::Body) dropBody(*x);
        if (socket) {
            socket->disconnect(this);
            socket->abort();
        }
    }
    sodium_memzero(secret_.data(), secret_.size());
}

// Port 0 asks the system for a free port. On failure port_ keeps its value of 0.
quint16 Bucket::listen() {
    server_ = new QTcpServer(this);
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        logLine("the bucket cannot listen: " + server_->errorString().toStdString());
        return 0;
    }
    connect(server_, &QTcpServer::newConnection, this, &Bucket::onConnection);
    port_ = server_->serverPort();
    return port_;
}

// Also the guard for pathOf: a name that passes holds only a fixed prefix, UUIDs, slashes and
// digits, so it cannot lead out of the folder.
bool Bucket::validObject(std::string_view object) {
    const size_t slash = object.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view first = object.substr(0, slash);
    const std::string_view rest = object.substr(slash + 1);
    if (first == "dm" || first == "com") return lowerUuid(rest);
    if (first != "upload") return false;
    const size_t second = rest.find('/');
    if (second == std::string_view::npos || !lowerUuid(rest.substr(0, second))) return false;
    const std::string_view number = rest.substr(second + 1);
    // No leading zero, so part 7 cannot also be stored as "07". Five digits at most keep the value
    // well inside an int; 10001 passes this line and fails the range test below.
    if (number.empty() || number.size() > 5 || number[0] == '0') return false;
    int n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    return ec == std::errc() && end == number.data() + number.size() && n >= 1 && n <= 10000;
}

// The newlines keep neighbouring fields apart: without them expiry 12 with generation 3 and expiry
// 1 with generation 23 would both end in "123". The generation is signed but not put in the
// address, so raising it makes each earlier signature fail.
std::string Bucket::signature(const std::string& method, const std::string& object, int64_t expSeconds,
                              int64_t generation) const {
    const std::string text =
        method + "\n" + object + "\n" + std::to_string(expSeconds) + "\n" + std::to_string(generation);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(), secret_.data());
    char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

std::string Bucket::address(const std::string& method, const std::string& object, int64_t expiresAtMs) const {
    // Rounds down to whole seconds, so an address may end up to 999 ms early: 12,999 ms gives
    // exp=12, which is refused from 12,000 ms on.
    const int64_t exp = expiresAtMs / 1000;
    return "http://127.0.0.1:" + std::to_string(port_) + "/_bucket/" + object + "?exp=" + std::to_string(exp) +
           "&sig=" + signature(method, object, exp, generation_);
}

// Recomputes the signature from the request's own method, object and expiry. An empty expiry,
// trailing characters or a number out of range fail before that. The expiry instant itself counts
// as expired.
bool Bucket::signatureValid(const std::string& method, const std::string& object, const std::string& exp,
                            const std::string& sig) const {
    int64_t expSeconds = 0;
    auto [end, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), expSeconds);
    if (exp.empty() || ec != std::errc() || end != exp.data() + exp.size()) return false;
    if (!constantTimeEqual(signature(method, object, expSeconds, generation_), sig)) return false;
    return host_.bucketNow() < expSeconds * 1000;
}

// Maps "upload/<uuid>/3" to "upload_<uuid>_3". Valid names contain no underscore, so two of them
// cannot share a file. The name is not checked here; callers must have passed it through
// validObject or built it from a checked id.
QString Bucket::pathOf(const std::string& object) const {
    QString name = QString::fromStdString(object);
    name.replace('/', '_');
    return folder_ + "/" + name;
}

bool Bucket::exists(const std::string& object) const {
    return validObject(object) && QFile::exists(pathOf(object));
}

int64_t Bucket::sizeOf(const std::string& object) const {
    if (!validObject(object)) return -1;
    QFileInfo info(pathOf(object));
    return info.exists() ? info.size() : -1;
}

// Returns an empty string for a malformed id; assemble and removeUpload stop on that before
// touching the disk.
QString Bucket::joinedPathOf(const std::string& uploadId) const {
    // "upload_<uuid>": no object's file has that name, and no address reaches it.
    return lowerUuid(uploadId) ? folder_ + "/upload_" + QString::fromStdString(uploadId) : QString();
}

void Bucket::remove(const std::string& object) {
    if (validObject(object)) QFile::remove(pathOf(object));
}

void Bucket::removeUpload(const std::string& uploadId, int64_t partCount) {
    const QString joined = joinedPathOf(uploadId);
    if (joined.isEmpty()) return;
    // Comes before the delete, so that no PUT goes on filling a file whose name is gone and then
    // reports its part as arrived. PUTs writing to a temporary file are left alone; finishPut asks
    // the host whether they are still wanted.
    refuseJoinedWriters(uploadId);
    QFile::remove(joined);
    for (int64_t n = 1; n <= partCount; ++n) remove("upload/" + uploadId + "/" + std::to_string(n));
}

// Works in two passes because answer can close a connection and drop then erases from exchanges_,
// which would break the first loop's iterator. The second pass looks each socket up again and
// skips those that have gone.
void Bucket::refuseJoinedWriters(const std::string& uploadId) {
    std::vector<QPointer<QTcpSocket>> writers;
    for (auto& [socket, x] : exchanges_)
        if (x->phase == Exchange::Phase::Body && x->joinedUpload == uploadId) writers.emplace_back(socket);
    for (const QPointer<QTcpSocket>& socket : writers) {
        const auto it = socket ? exchanges_.find(socket.data()) : exchanges_.end();
        if (it == exchanges_.end()) continue;
        dropBody(*it->second);
        answer(*it->second, 404, {}, errorJson("NOT_FOUND", "no upload waits at this address"));
    }
}

// Does nothing without an open file. The phase is left as it is, so the caller must follow with
// answer or give up the exchange.
void Bucket::dropBody(Exchange& x) {
    if (!x.file) return;
    x.file->close();
    // A stretch of a joined file that did not arrive whole is not recorded:
    // the next copy of that part overwrites it.
    if (x.joinedUpload.empty()) x.file->remove();
    x.file.reset();
}

// XOR with a nonzero value always changes the byte, and a second call restores it. The byte is at
// size / 2, so index 2 of a 5-byte body; an empty body gives false.
bool Bucket::corrupt(const std::string& object) {
    if (!validObject(object)) return false;
    QFile f(pathOf(object));
    if (!f.open(QIODevice::ReadWrite) || f.size() == 0) return false;
    const qint64 at = f.size() / 2;
    f.seek(at);
    char byte = 0;
    if (f.read(&byte, 1) != 1) return false;
    byte = static_cast<char>(byte ^ 0x5a);
    // The read moved the position on by one, so it has to go back before the write.
    f.seek(at);
    return f.write(&byte, 1) == 1;
}

// Overlays the parts that have files of their own onto the joined file, then renames it to the
// object. Part files are deleted only after the rename, so a failure on the way leaves them in
// place for another attempt.
bool Bucket::assemble(const std::string& uploadId, const std::vector<int64_t>& partOffsets, int64_t size,
                      const std::string& object) {
    const QString joinedPath = joinedPathOf(uploadId);
    if (!validObject(object) || joinedPath.isEmpty()) return false;
    // A copy still arriving in place is not one of the parts being joined.
    refuseJoinedWriters(uploadId);
    QFile joined(joinedPath);
    // ReadWrite keeps the stretches already written, and creates the file if there is none yet.
    if (!joined.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    std::vector<std::string> parts;
    QByteArray buffer;
    for (std::size_t i = 0; i < partOffsets.size(); ++i) {
        parts.push_back("upload/" + uploadId + "/" + std::to_string(i + 1));
        QFile in(pathOf(parts.back()));
        if (!in.exists()) {
            // Written in place: its stretch must be there.
            const int64_t end = i + 1 < partOffsets.size() ? partOffsets[i + 1] : size;
            // With offsets 0 and 100 and size 150, part 1 needs the file to reach 100 and part 2
            // needs it to reach 150.
            if (joined.size() < end) return false;
            continue;
        }
        // Sent again after its first copy: it replaces its stretch.
        if (!in.open(QIODevice::ReadOnly) || !joined.seek(partOffsets[i])) return false;
        while (!in.atEnd()) {
            buffer = in.read(kChunk * 4);
            if (buffer.isEmpty() || joined.write(buffer) != buffer.size()) return false;
        }
    }
    // Makes the length exact, so bytes beyond the agreed size do not end up in the object.
    if (joined.size() != size && !joined.resize(size)) return false;
    joined.close();
    const QString target = pathOf(object);
    // QFile::rename does not replace an existing file, so an older object must go first.
    QFile::remove(target);
    if (!QFile::rename(joinedPath, target)) return false;
    for (const std::string& part : parts) remove(part);
    return true;
}

bool Bucket::copy(const std::string& from, const std::string& to) {
    if (!validObject(from) || !validObject(to)) return false;
    // QFile::copy refuses to overwrite, so the old target is removed first.
    QFile::remove(pathOf(to));
    return QFile::copy(pathOf(from), pathOf(to));
}

// Replaces any earlier order; a count of 0 turns stalling off. GETs that are already stalled keep
// the limit they were given.
void Bucket::stallGets(int64_t afterBytes, int64_t count, const std::string& object) {
    stall_ = Stall{afterBytes, count, object};
}

void Bucket::onConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto x = std::make_unique<Exchange>();
        x->socket = socket;
        // Stays valid while the map grows, since the map owns the exchange through a pointer and
        // never moves the object itself.
        Exchange* raw = x.get();
        exchanges_[socket] = std::move(x);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadable(*raw); });
        // Each time the socket has sent something there may be room in the window, which is what
        // keeps a long download going.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw](qint64) {
            if (raw->phase == Exchange::Phase::Get) pumpGet(*raw);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void Bucket::drop(QTcpSocket* socket) {
    auto it = exchanges_.find(socket);
    if (it != exchanges_.end()) {
        Exchange& x = *it->second;
        if (x.phase == Exchange::Phase::Body) dropBody(x);  // a body that did not arrive whole is not kept
        exchanges_.erase(it);
    }
    socket->disconnect(this);
    // Deleted later because this runs inside the socket's own disconnected signal.
    socket->deleteLater();
}

// Head bytes are collected over as many reads as it takes, and the whole buffer is searched each
// time, so an end marker split between two reads is still found.
void Bucket::onReadable(Exchange& x) {
    QTcpSocket* socket = x.socket;
    if (!socket) return;
    if (x.phase == Exchange::Phase::Head) {
        x.head += socket->readAll();
        const qsizetype end = x.head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (x.head.size() > kMaxHead)
                answer(x, 431, {}, errorJson("HEAD_TOO_LARGE", "the request head is too large"));
            return;
        }
        // The same read may already hold the start of the body. It is copied out before the head
        // is cut and handed on below.
        const QByteArray rest = x.head.mid(end + 4);
        x.head.truncate(end);
        onHead(x);
        if (x.phase == Exchange::Phase::Body && !rest.isEmpty()) onBodyBytes(x, rest.constData(), rest.size());
        // The request was refused, but these bytes have already left the socket. Uncounted, they
        // would leave the exchange waiting for a body that has already come.
        if (x.phase == Exchange::Phase::Discard) {
            x.received += rest.size();
            if (x.received >= x.contentLength) socket->disconnectFromHost();
        }
        return;
    }
    if (x.phase == Exchange::Phase::Body) {
        // The phase is tested again on each turn because onBodyBytes may finish or refuse the PUT.
        while (x.phase == Exchange::Phase::Body && socket->bytesAvailable() > 0) {
            const QByteArray chunk = socket->read(kChunk);
            if (chunk.isEmpty()) break;
            onBodyBytes(x, chunk.constData(), chunk.size());
        }
        return;
    }
    const qint64 got = socket->readAll().size();  // nothing more is kept of a request that was answered
    if (x.phase == Exchange::Phase::Discard) {
        x.received += got;
        if (x.received >= x.contentLength) socket->disconnectFromHost();
    }
}

// Reads the headers before judging the address, so a refusal knows how much body is coming: a PUT
// of 500 bytes with a bad signature goes to Discard until those 500 have arrived. The host is
// asked only once the signature has passed.
void Bucket::onHead(Exchange& x) {
    const QList<QByteArray> lines = x.head.split('\n');
    // Lines are split at the line feed; trimming takes off the carriage return.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        answer(x, 400, {}, errorJson("BAD_REQUEST", "not an HTTP/1.1 request"));
        return;
    }
    x.method = requestLine[0].toStdString();
    bool expectContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            if (!ok || n < 0) {
                answer(x, 400, {}, errorJson("BAD_REQUEST", "the content length is not a number"));
                return;
            }
            x.contentLength = n;
        } else if (name == "transfer-encoding") {
            answer(x, 411, {}, errorJson("LENGTH_REQUIRED", "bodies need a content length"));
            return;
        } else if (name == "expect" && value.toLower() == "100-continue") {
            expectContinue = true;
        }
    }
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QUrlQuery query(QString::fromLatin1(q < 0 ? QByteArray() : target.mid(q + 1)));
    const QByteArray prefix = "/_bucket/";
    if (!path.startsWith(prefix)) {
        answer(x, 404, {}, errorJson("NOT_FOUND", "no such object"));
        return;
    }
    x.object = path.mid(prefix.size()).toStdString();
    if (!validObject(x.object)) {
        answer(x, 404, {}, errorJson("NOT_FOUND", "no such object"));
        return;
    }
    if (x.method != "GET" && x.method != "PUT") {
        answer(x, 405, {}, errorJson("METHOD_NOT_ALLOWED", "the bucket takes GET and PUT"));
        return;
    }
    if (!signatureValid(x.method, x.object, query.queryItemValue("exp").toStdString(),
                        query.queryItemValue("sig").toStdString())) {
        answer(x, 403, {}, errorJson("ADDRESS_REFUSED", "the address is altered or has expired"));
        return;
    }
    if (x.method == "GET") {
        // Stays false if the host throws, so the client gets a 404 and the exception does not
        // escape into Qt's event loop.
        bool readable = false;
        try {
            readable = host_.downloadable(x.object);
        } catch (const std::exception& e) {
            logLine(std::string("looking up a blob failed: ") + e.what());
        }
        if (!readable || !exists(x.object)) {
            answer(x, 404, {}, errorJson("NOT_FOUND", "no such object"));
            return;
        }
        x.file = std::make_unique<QFile>(pathOf(x.object));
        if (!x.file->open(QIODevice::ReadOnly)) {
            answer(x, 404, {}, errorJson("NOT_FOUND", "no such object"));
            return;
        }
        if (stall_.remaining > 0 && (stall_.object.empty() || stall_.object == x.object)) {
            // Each matching GET uses up one stall from the order.
            --stall_.remaining;
            x.stopAt = stall_.afterBytes;
        }
        // Announces the full size even for a stalled GET, so the client goes on expecting the
        // missing bytes.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(x.file->size()) + "\r\nConnection: close\r\n\r\n";
        x.socket->write(head);
        x.phase = Exchange::Phase::Get;
        pumpGet(x);
        return;
    }
    // PUT
    std::optional<BucketHost::UploadSlot> slot;
    try {
        slot = host_.uploadSlot(x.object);
    } catch (const std::exception& e) {
        logLine(std::string("looking up an upload failed: ") + e.what());
    }
    if (!slot) {
        answer(x, 404, {}, errorJson("NOT_FOUND", "no upload waits at this address"));
        return;
    }
    if (x.contentLength < 0) {
        answer(x, 411, {}, errorJson("LENGTH_REQUIRED", "bodies need a content length"));
        return;
    }
    if (x.contentLength > slot->limit) {
        answer(x, 413, {}, errorJson("PAYLOAD_TOO_LARGE", "the body is longer than the upload was minted for"));
        return;
    }
    // The first copy of a part goes straight into its stretch of the joined
    // file, unless another copy is being written there now.
    if (slot->joinedAt) {
        // Skips the 7 characters of "upload/" and takes the 36 of the UUID, so the host may set
        // joinedAt only for upload parts.
        const std::string uploadId = x.object.substr(7, 36);
        bool stretchBusy = false;
        // Only a PUT of the same part blocks the stretch. Other parts of the upload can be written
        // at the same time, each through its own file handle and position.
        for (const auto& [socket, other] : exchanges_)
            stretchBusy = stretchBusy || (other.get() != &x && other->phase == Exchange::Phase::Body &&
                                          !other->joinedUpload.empty() && other->object == x.object);
        if (!stretchBusy) {
            auto joined = std::make_unique<QFile>(joinedPathOf(uploadId));
            // If opening or seeking fails, x.file stays empty and the body falls back to a
            // temporary file.
            if (joined->open(QIODevice::ReadWrite | QIODevice::Unbuffered) && joined->seek(*slot->joinedAt)) {
                x.file = std::move(joined);
                x.joinedUpload = uploadId;
            }
        }
    }
    if (!x.file) {
        // A body under a temporary name leaves the object's present file untouched until the new
        // one is whole.
        x.file = std::make_unique<QFile>(folder_ + "/tmp-" + QString::fromStdString(newUuid()));
        if (!x.file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            x.file.reset();
            answer(x, 500, {}, errorJson("INTERNAL", "the bucket cannot store the body"));
            return;
        }
    }
    x.hash.reset(EVP_MD_CTX_new());
    if (!x.hash || EVP_DigestInit_ex(x.hash.get(), EVP_sha256(), nullptr) != 1) {
        dropBody(x);
        answer(x, 500, {}, errorJson("INTERNAL", "the bucket cannot hash the body"));
        return;
    }
    x.phase = Exchange::Phase::Body;
    // Sent only after every check has passed, so a client that waits for it does not send a body
    // that would be refused.
    if (expectContinue) x.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // An empty body brings no bytes, so onBodyBytes would never be called to finish it.
    if (x.contentLength == 0) finishPut(x);
}

// Needs the Body phase, with file and hash ready. Bytes past the announced length are ignored:
// with length 10, 8 received and 5 arriving, 2 are stored and 3 dropped.
void Bucket::onBodyBytes(Exchange& x, const char* data, qint64 n) {
    const qint64 take = std::min<qint64>(n, x.contentLength - x.received);
    if (take > 0) {
        if (x.file->write(data, take) != take) {
            dropBody(x);
            answer(x, 500, {}, errorJson("INTERNAL", "the bucket cannot store the body"));
            return;
        }
        EVP_DigestUpdate(x.hash.get(), data, static_cast<std::size_t>(take));
        x.received += take;
    }
    if (x.received == x.contentLength) finishPut(x);
}

// Puts the file in its final place before telling the host, so the object can be read as soon as
// it is recorded. The ETag is 64 hex digits in double quotes.
void Bucket::finishPut(Exchange& x) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(x.hash.get(), digest, &digestLength);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    const std::string etag = std::string("\"") + hex + "\"";
    x.file->close();
    // The name must be taken before the file object is released.
    const QString temp = x.file->fileName();
    x.file.reset();
    const QString target = pathOf(x.object);
    // The newest whole copy of a part is the one joined: a copy of its own
    // that arrived while this one was written in place gives way to it.
    QFile::remove(target);
    // A body written in place has no temporary file to move, so the rename is skipped.
    if (x.joinedUpload.empty() && !QFile::rename(temp, target)) {
        QFile::remove(temp);
        answer(x, 500, {}, errorJson("INTERNAL", "the bucket cannot store the body"));
        return;
    }
    // An exception from the host counts as not wanted: a body with its own file is then deleted,
    // while a stretch in the joined file stays and can be overwritten.
    bool wanted = false;
    try {
        wanted = host_.uploaded(x.object, x.received, etag);
    } catch (const std::exception& e) {
        logLine(std::string("recording an upload failed: ") + e.what());
    }
    if (!wanted) {
        if (x.joinedUpload.empty()) QFile::remove(target);
        answer(x, 404, {}, errorJson("NOT_FOUND", "no upload waits at this address"));
        return;
    }
    answer(x, 200, "ETag: " + QByteArray::fromStdString(etag) + "\r\n");
}

// Called once by onHead and then on each bytesWritten. It queues chunks until 1 MiB is waiting, so
// memory stays bounded for a slow client: the queue ends less than one chunk above that.
void Bucket::pumpGet(Exchange& x) {
    QTcpSocket* socket = x.socket;
    if (!socket || !x.file) return;
    while (socket->bytesToWrite() < kWriteWindow) {
        qint64 want = kChunk;
        // With a stop at 300 KiB the first read takes 256 KiB and the second 44 KiB; then nothing
        // is left to want, and the connection stays open and silent.
        if (x.stopAt >= 0) want = std::min<qint64>(want, x.stopAt - x.sent);
        if (want <= 0) return;  // stalled: the rest never comes
        const QByteArray chunk = x.file->read(want);
        if (chunk.isEmpty()) {
            x.file.reset();
            x.phase = Exchange::Phase::Done;
            // Closes only after the queued bytes have been sent.
            socket->disconnectFromHost();
            return;
        }
        socket->write(chunk);
        x.sent += chunk.size();
    }
}

// Sends the single final response of a request and sets the phase that follows. Each line in
// extraHeaders must bring its own line ending, as finishPut does for the ETag.
void Bucket::answer(Exchange& x, int status, const QByteArray& extraHeaders, const QByteArray& body) {
    // A refusal goes at once; a body still on its way is read and dropped
    // before the connection closes, so the client sees the answer rather than
    // a reset connection.
    const bool bodyPending = x.contentLength > x.received;
    x.phase = bodyPending ? Exchange::Phase::Discard : Exchange::Phase::Done;
    QTcpSocket* socket = x.socket;
    if (!socket) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n" + extraHeaders;
    if (!body.isEmpty()) out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    if (!bodyPending) socket->disconnectFromHost();
}

}  // namespace kavru::devservice
