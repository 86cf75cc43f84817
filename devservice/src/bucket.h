// The blob bucket: a loopback HTTP listener of its own that keeps attachment
// bodies as files. Addresses are signed (HMAC-SHA256 over method, object,
// expiry and the address generation, with a secret made at start), so they
// carry no bearer token and no version header. Bodies are streamed to disk
// chunk by chunk and read back the same way; none is held whole in memory.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kavru::devservice {

// What the bucket asks of the service that owns the attachments' records.
class BucketHost {
public:
    // The service clock, in milliseconds since the epoch.
    virtual int64_t bucketNow() const = 0;
    // The largest body a PUT to `object` may carry; none when no upload waits there.
    virtual std::optional<int64_t> uploadLimit(const std::string& object) = 0;
    // A PUT finished with `size` bytes on disk; false when the upload is no
    // longer wanted (the bucket then removes the file and answers 404).
    virtual bool uploaded(const std::string& object, int64_t size, const std::string& etag) = 0;
    // Whether a GET of `object` may be answered now.
    virtual bool downloadable(const std::string& object) = 0;

protected:
    ~BucketHost() = default;
};

class Bucket : public QObject {
    Q_OBJECT
public:
    Bucket(BucketHost& host, QString folder, QObject* parent = nullptr);
    ~Bucket() override;

    // Listens on 127.0.0.1 on a free port; 0 on failure.
    quint16 listen();
    quint16 port() const { return port_; }

    // "dm/<uuid>", "com/<uuid>" or "upload/<uuid>/<part number>": the only
    // names the bucket stores (lower-case UUIDs; part numbers 1 to 10,000).
    static bool validObject(std::string_view object);

    // The signed address of `method` on `object`, valid until `expiresAtMs`.
    std::string address(const std::string& method, const std::string& object, int64_t expiresAtMs) const;
    // Every address given out so far stops working.
    void expireAllAddresses() { ++generation_; }

    bool exists(const std::string& object) const;
    int64_t sizeOf(const std::string& object) const;  // -1 when missing
    void remove(const std::string& object);
    // Flips one byte in the middle of a stored body.
    bool corrupt(const std::string& object);
    // Joins the parts, in order, into `object` and removes them.
    bool assemble(const std::vector<std::string>& parts, const std::string& object);
    bool copy(const std::string& from, const std::string& to);
    // The next `count` GETs (of `object`, or of any when empty) send
    // `afterBytes` bytes of the body and then nothing more.
    void stallGets(int64_t afterBytes, int64_t count, const std::string& object);

private:
    struct Exchange;
    void onConnection();
    void onReadable(Exchange& x);
    void onHead(Exchange& x);
    void onBodyBytes(Exchange& x, const char* data, qint64 n);
    void finishPut(Exchange& x);
    void pumpGet(Exchange& x);
    void answer(Exchange& x, int status, const QByteArray& extraHeaders = {}, const QByteArray& body = {});
    void drop(QTcpSocket* socket);
    bool signatureValid(const std::string& method, const std::string& object, const std::string& exp,
                        const std::string& sig) const;
    std::string signature(const std::string& method, const std::string& object, int64_t expSeconds,
                          int64_t generation) const;
    QString pathOf(const std::string& object) const;

    struct Stall {
        int64_t afterBytes = 0;
        int64_t remaining = 0;
        std::string object;
    };

    BucketHost& host_;
    QString folder_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::vector<uint8_t> secret_;
    int64_t generation_ = 0;
    std::unordered_map<QTcpSocket*, std::unique_ptr<Exchange>> exchanges_;
    Stall stall_;
};

}  // namespace kavru::devservice
