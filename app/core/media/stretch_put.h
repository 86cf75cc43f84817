#pragma once

// A PUT of a stretch of a file, sent by a thread of its own straight from the
// file to the connection in large pieces. The platform's HTTP client takes a
// body from the calling thread 16 KiB at a time, one hand-over between two
// threads per piece: a 100 MiB upload then waited on those hand-overs rather
// than on the connection, and kept the window's thread busy all along.
//
// The request is the one the platform's client sends for the transport
// (method, target, host, content type, content length, user agent); only
// "Connection: close" differs, since the connection serves this one request.
// The answer's head is read whole (at most 64 KiB); its body is read and
// dropped up to a bound, past which the answer counts as too long.

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace kavru::media {

class StretchPutWorker;

class StretchPut {
public:
    struct Answer {
        std::optional<int> status;  // the final answer's status, once its head came
        QByteArray etag;
        // Why the exchange ended without a whole answer, or with one that
        // broke a bound.
        std::optional<QString> failure;
    };

    // `fd` is a file open for reading, taken over; the body is its `length`
    // bytes from `offset`. `bodyBound` bounds the answer's body.
    StretchPut(QUrl url, int fd, int64_t offset, int64_t length, int64_t bodyBound);
    // Stops the exchange if it still runs and waits for its thread.
    ~StretchPut();
    StretchPut(const StretchPut&) = delete;
    StretchPut& operator=(const StretchPut&) = delete;

    // Starts the exchange. On the calling thread: `progress` runs whenever
    // the connection moved bytes either way, `done` once with the answer.
    void start(std::function<void()> progress, std::function<void(Answer)> done);
    // Ends the exchange with `why` as its failure, unless it already ended.
    void stop(const QString& why);

private:
    QUrl url_;
    int fd_;
    int64_t offset_;
    int64_t length_;
    int64_t bodyBound_;
    std::unique_ptr<QObject> context_;  // receives the thread's calls on the calling thread
    QThread* thread_ = nullptr;
    StretchPutWorker* worker_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // on the calling thread only
    std::shared_ptr<std::atomic<bool>> progressPending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kavru::media
