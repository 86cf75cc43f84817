#include "shared/design/avatar_pictures.h"

#include "base/async/guarded_awaitable.h"
#include "base/async/spawn.h"
#include "core/media/bounded_image.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kavru {

AvatarPictures& AvatarPictures::shared() {
    static AvatarPictures pictures;
    return pictures;
}

std::optional<QImage> AvatarPictures::find(const QByteArray& bytes, QSize bounds) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.bounds == bounds && e.bytes == bytes; });
    if (it == entries_.end()) return std::nullopt;
    Entry used = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(used));
    return entries_.back().image;
}

void AvatarPictures::request(const QByteArray& bytes, QSize bounds, QObject* context,
                             std::function<void(const QImage&)> done) {
    const auto running = std::find_if(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return p.bounds == bounds && p.bytes == bytes; });
    if (running != pending_.end()) {
        running->waiters.push_back(Waiter{context, std::move(done)});
        return;
    }
    pending_.push_back(Pending{bytes, bounds, {Waiter{context, std::move(done)}}});
    // Started on the next turn, so `done` never runs inside this call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, guard = lifetime_.guard(), bytes, bounds] {
            if (guard.alive()) spawn(decode(bytes, bounds), "decode avatar picture");
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> AvatarPictures::decode(QByteArray bytes, QSize bounds) {
    const auto guard = lifetime_.guard();
    QFuture<QImage> decoding =
        QtConcurrent::run([bytes, bounds] { return media::decodeBoundedBytes(bytes, bounds, true); });
    const QImage image = co_await guarded(guard, std::move(decoding));
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.bounds == bounds && p.bytes == bytes; });
    if (it == pending_.end()) co_return;
    const std::vector<Waiter> waiters = std::move(it->waiters);
    pending_.erase(it);
    keep(bytes, bounds, image);
    for (const Waiter& w : waiters)
        if (w.context) w.done(image);
}

void AvatarPictures::keep(const QByteArray& bytes, QSize bounds, const QImage& image) {
    if (image.isNull()) return;
    entries_.push_back(Entry{bytes, bounds, image});
    bytes_ += image.sizeInBytes();
    // The newest stays even when it alone is over the budget.
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
        bytes_ -= entries_.front().image.sizeInBytes();
        entries_.erase(entries_.begin());
    }
}

}  // namespace kavru
