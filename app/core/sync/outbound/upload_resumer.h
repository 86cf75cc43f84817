#pragma once

// `AttachmentUploadResumer`: after every connect, and once after the sweep
// of stale uploads at start, retries every pending attachment upload,
// oldest staged first. One resume at a time; a connect during a resume
// starts nothing.

#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/session/session_services.h"
#include "core/sync/outbound/send_result.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace kavru::sync {

class UploadResumePorts {
public:
    virtual ~UploadResumePorts() = default;
    virtual Subscription onConnected(std::function<void()> listener) = 0;
    // Drops uploads staged more than 7 days ago.
    virtual QCoro::Task<void> sweep() = 0;
    // Message ids of the pending uploads, oldest staged first.
    virtual QCoro::Task<QStringList> pendingUploads() = 0;
    virtual QCoro::Task<MessageSendResult> retryAttachment(QString messageId) = 0;
};

class AttachmentUploadResumer : public session::SessionService {
public:
    explicit AttachmentUploadResumer(UploadResumePorts& ports) : ports_(ports) {}
    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();
    QCoro::Task<void> resume();
    bool resuming() const { return running_; }

private:
    QCoro::Task<void> sweepThenResume();
    UploadResumePorts& ports_;
    Subscription connectedSub_;
    bool running_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
