/*
 * Feeds closures to an object living on a dedicated thread's event loop, which runs them in
 * posting order, and ends that loop through the same queue.
 */
#include "platform/media_room/media_thread.h"

namespace kavru::media_room {

MediaThread::MediaThread() : worker_(new QObject), home_(new QObject) {
    thread_.setObjectName(QStringLiteral("media"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

MediaThread::~MediaThread() {
    // Jobs run in order: the thread ends after the last one given.
    post([this] { thread_.quit(); });
    thread_.wait();
    delete worker_;
    delete home_;
}

void MediaThread::post(std::function<void()> work) {
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void MediaThread::runBlocking(std::function<void()> work) {
    // A blocking queued call to the current thread would deadlock, so the work runs directly,
    // ahead of jobs still queued.
    if (QThread::currentThread() == &thread_) {
        work();
        return;
    }
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::BlockingQueuedConnection);
}

}  // namespace kavru::media_room
