#include "core/sync/outbound/upload_resumer.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

namespace kavru::sync {

QCoro::Task<> AttachmentUploadResumer::start() {
    if (connectedSub_.active()) co_return;
    connectedSub_ = ports_.onConnected([this] { spawn(resume(), "upload resume"); });
    spawn(sweepThenResume(), "upload sweep");
    co_return;
}

QCoro::Task<> AttachmentUploadResumer::stop() {
    dispose();
    co_return;
}

void AttachmentUploadResumer::dispose() {
    connectedSub_.cancel();
}

QCoro::Task<void> AttachmentUploadResumer::sweepThenResume() {
    const auto guard = lifetime_.guard();
    co_await guarded(guard, ports_.sweep());
    co_await resume();
}

QCoro::Task<void> AttachmentUploadResumer::resume() {
    if (running_) co_return;
    running_ = true;
    const auto guard = lifetime_.guard();
    try {
        const QStringList pending = co_await guarded(guard, ports_.pendingUploads());
        for (const auto& id : pending) {
            auto retry = ports_.retryAttachment(id);
            co_await guarded(guard, std::move(retry));  // the result is the message row's business
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
}

}  // namespace kavru::sync
