#pragma once

// The plain HTTP transport of attachment blobs over presigned bucket
// addresses. Nothing of the service's API client (base address, headers,
// token) is used. Only https addresses, or http to a loopback address, are
// followed; redirects are never followed; a transfer whose connection does
// not answer within 30 s, or that makes no progress for 60 s, fails; a
// body is never read past the length the caller expects.

#include "base/bytes/bytes.h"
#include "base/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace kavru::media {

// The bucket refused the presigned address (HTTP 403).
class BlobUrlExpired : public std::runtime_error {
public:
    BlobUrlExpired() : std::runtime_error("BlobUrlExpired: the signed URL was refused") {}
};

// Any other transfer failure.
class BlobTransferFailed : public std::runtime_error {
public:
    BlobTransferFailed(QString message, std::optional<int> status);
    const QString& message() const noexcept { return message_; }
    std::optional<int> status() const noexcept { return status_; }

private:
    QString message_;
    std::optional<int> status_;
};

// (bytes received so far, total bytes or -1 when the answer has no length)
using BlobProgress = std::function<void(int64_t, int64_t)>;

// Where a streamed GET body goes: piece by piece, in order, on the thread of
// the transport's loop. A sink that is full makes the transport wait (and
// the connection with it) instead of piling the body up in memory.
class BlobSink {
public:
    virtual ~BlobSink() = default;
    // How many bytes it takes now; 0 while it is full.
    virtual std::size_t room() = 0;
    // The next piece, no longer than room() answered. Throws to end the
    // transfer with that failure.
    virtual void take(Bytes piece) = 0;
    // Asked right after room() answered 0: `wake` runs on this thread once
    // there may be room again (or the sink has failed, so take() throws).
    virtual void whenRoom(std::function<void()> wake) = 0;
};

class BlobTransport {
public:
    virtual ~BlobTransport() = default;
    // Answers the bucket's ETag as received.
    virtual QCoro::Task<QString> put(QString address, Bytes body) = 0;
    // The whole body; fails when it would be longer than `maxBytes`.
    virtual QCoro::Task<Bytes> get(QString address, BlobProgress onProgress, int64_t maxBytes) = 0;

    // Path forms, for bodies too large to hold whole. The PUT body is
    // `length` bytes of the file from `offset`; a GET body is written to
    // `path` (0600), which appears only once the whole body arrived. These
    // forms read and write the files through the byte forms; the HTTP
    // transport streams them (a file's stretch from a thread of its own).
    virtual QCoro::Task<QString> putFile(QString address, QString path, int64_t offset, int64_t length);
    virtual QCoro::Task<void> getToFile(QString address, QString path, BlobProgress onProgress, int64_t maxBytes);
    // A GET body handed to `sink` as it arrives; the transfer's failures are
    // the byte form's, and whatever the sink throws ends it.
    virtual QCoro::Task<void> getInto(QString address, BlobSink& sink, BlobProgress onProgress, int64_t maxBytes);
};

struct BlobTransportLimits {
    int64_t connectMs = 30000;
    int64_t stallMs = 60000;
    int64_t errorBodyBytes = 65536;
};

// Whether the transport may use the address: https, or http to a loopback
// host; no user information.
bool isAllowedBlobAddress(const QString& address);

class HttpBlobTransport : public BlobTransport {
public:
    explicit HttpBlobTransport(Clock& clock, BlobTransportLimits limits = {});
    ~HttpBlobTransport() override;

    QCoro::Task<QString> put(QString address, Bytes body) override;
    QCoro::Task<Bytes> get(QString address, BlobProgress onProgress, int64_t maxBytes) override;
    QCoro::Task<QString> putFile(QString address, QString path, int64_t offset, int64_t length) override;
    QCoro::Task<void> getToFile(QString address, QString path, BlobProgress onProgress, int64_t maxBytes) override;
    QCoro::Task<void> getInto(QString address, BlobSink& sink, BlobProgress onProgress, int64_t maxBytes) override;

private:
    struct Exchange;
    // What one request sends and where its answer goes: a PUT body from
    // bytes; a GET body into memory or into a sink.
    struct Request {
        QByteArray method;
        QString address;
        Bytes body;
        int64_t bodyLength = 0;
        BlobProgress onProgress;
        int64_t maxBytes = 0;
        BlobSink* sink = nullptr;  // GET into this when set
        QString* etag = nullptr;
    };
    QCoro::Task<Bytes> exchange(Request request);
    // Moves what the reply holds into the body; false when that would pass
    // `maxBytes`.
    static bool takeBody(Exchange& e, int64_t maxBytes);

    Clock& clock_;
    BlobTransportLimits limits_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace kavru::media
