#pragma once

// Avatar pictures decoded for the screen: on a worker thread, no larger
// than the box they fill in device pixels (covering it), under the
// refusals of stored pictures (over 64 MiB or 100 megapixels). Every view
// of the same picture at the same size shares one decode: a second view
// asking while the first decode runs waits for it, and a later one finds
// the decoded copy at once. Decoded copies are kept up to a budget of
// pixels, the least recently used dropped first; failures are not kept.
// Event loop only.

#include "base/async/lifetime.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru {

class AvatarPictures {
public:
    static AvatarPictures& shared();
    explicit AvatarPictures(int64_t maxBytes = 24LL * 1024 * 1024) : maxBytes_(maxBytes) {}

    // The picture already decoded for `bounds`.
    std::optional<QImage> find(const QByteArray& bytes, QSize bounds);
    // Decodes the picture for `bounds` (once for every asker) and hands it
    // to `done` on a later turn of the loop, a null image when it cannot be
    // decoded; `done` is not called once `context` is gone.
    void request(const QByteArray& bytes, QSize bounds, QObject* context, std::function<void(const QImage&)> done);

    int64_t bytes() const { return bytes_; }

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    struct Pending {
        QByteArray bytes;
        QSize bounds;
        std::vector<Waiter> waiters;
    };
    struct Entry {
        QByteArray bytes;
        QSize bounds;
        QImage image;
    };
    QCoro::Task<void> decode(QByteArray bytes, QSize bounds);
    void keep(const QByteArray& bytes, QSize bounds, const QImage& image);

    std::vector<Entry> entries_;  // most recently used last
    std::vector<Pending> pending_;
    int64_t maxBytes_;
    int64_t bytes_ = 0;
    Lifetime lifetime_;
};

}  // namespace kavru
