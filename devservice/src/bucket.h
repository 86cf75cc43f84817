// The blob bucket: a loopback HTTP listener of its own that keeps attachment
// bodies as files. Addresses are signed (HMAC-SHA256 over method, object,
// expiry and the address generation, with a secret made at start), so they
// carry no bearer token and no version header. Bodies are streamed to disk
// chunk by chunk and read back the same way; none is held whole in memory.
// The first whole copy of each part of a multipart upload is written straight
// into its stretch of the upload's joined file, so completing the upload
// renames that file instead of reading and writing every part again; a part
// sent again after it arrived once is kept in a file of its own until then.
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
    // Where a PUT to `object` goes: the largest body it may carry and, for a
    // part of which no whole copy has arrived yet, where its stretch starts
    // in the upload's joined file.
    struct UploadSlot {
        int64_t limit = 0;
        std::optional<int64_t> joinedAt;
    };
    // None when no upload waits there.
    virtual std::optional<UploadSlot> uploadSlot(const std::string& object) = 0;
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
    // Joins the parts of upload `uploadId`, in order, into `object` and
    // removes them. `partOffsets[i]` is where part i + 1 starts and `size`
    // the joined length. A PUT still writing into the joined file is refused.
    bool assemble(const std::string& uploadId, const std::vector<int64_t>& partOffsets, int64_t size,
                  const std::string& object);
    // Removes every part of upload `uploadId`: the joined file and the parts
    // numbered 1 to `partCount`. A PUT still writing into them is refused.
    void removeUpload(const std::string& uploadId, int64_t partCount);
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
    // Stops writing the body: a file of its own is removed, a stretch of a
    // joined file is left to whoever writes it next.
    void dropBody(Exchange& x);
    // Refuses every PUT writing into the joined file of `uploadId`.
    void refuseJoinedWriters(const std::string& uploadId);
    void pumpGet(Exchange& x);
    void answer(Exchange& x, int status, const QByteArray& extraHeaders = {}, const QByteArray& body = {});
    void drop(QTcpSocket* socket);
    bool signatureValid(const std::string& method, const std::string& object, const std::string& exp,
                        const std::string& sig) const;
    std::string signature(const std::string& method, const std::string& object, int64_t expSeconds,
                          int64_t generation) const;
    QString pathOf(const std::string& object) const;
    QString joinedPathOf(const std::string& uploadId) const;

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
