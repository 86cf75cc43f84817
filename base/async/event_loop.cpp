#include "base/async/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <deque>

namespace kavru {

void drainEvents(int maxRounds) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        return;
    }
    for (int round = 0; round < maxRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
            return;
        }
    }
}

void postToThisThread(std::function<void()> call) {
    QMetaObject::invokeMethod(detail::threadContext(), std::move(call), Qt::QueuedConnection);
}

namespace detail {

void resumeInOrder(std::vector<std::coroutine_handle<>> handles) {
    // Shallow nesting resumes at once (what callers expect of complete());
    // deeper than this, resumptions are handed to the outermost call.
    constexpr int kMaxDepth = 32;
    thread_local std::deque<std::coroutine_handle<>> deferred;
    thread_local int depth = 0;
    if (depth >= kMaxDepth) {
        deferred.insert(deferred.end(), handles.begin(), handles.end());
        return;
    }
    ++depth;
    // A QCoro task keeps its own exceptions, so resume() does not throw.
    for (auto handle : handles) {
        handle.resume();
    }
    if (depth == 1) {
        while (!deferred.empty()) {
            const auto next = deferred.front();
            deferred.pop_front();
            next.resume();
        }
    }
    --depth;
}

QObject* threadContext() {
    thread_local QPointer<QObject> context;
    if (!context) {
        auto* created = new QObject;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            created->setParent(app);
        } else {
            QObject::connect(QThread::currentThread(), &QThread::finished, created, &QObject::deleteLater,
                             Qt::DirectConnection);
        }
        context = created;
    }
    return context.data();
}

}  // namespace detail
}  // namespace kavru
