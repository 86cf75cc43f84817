#include "features/forwarding/forwarder.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/media/transfer_failure.h"

namespace kavru::forwarding {

sync::MessageSendResult attachmentUnavailable() {
    const auto failure =
        media::AttachmentTransferFailure(media::AttachmentProblem::unavailable, media::AttachmentFailureKind::failed);
    return sync::MessageSendFailure{sync::MessageSendFailureReason::attachmentFailed, std::make_exception_ptr(failure),
                                    nullptr};
}

QCoro::Task<std::vector<ForwardOutcome>> Forwarder::forward(ForwardSource source, std::vector<ForwardTarget> targets,
                                                            std::function<void(int)> onProgress) {
    std::vector<ForwardOutcome> outcomes;
    outcomes.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        if (onProgress) onProgress(static_cast<int>(i) + 1);
        bool ok = false;
        try {
            auto running = leg(source, targets[i]);
            const sync::MessageSendResult result = co_await std::move(running);
            ok = sync::succeeded(result);
        } catch (const std::exception&) {
            log::warning("Forward", QStringLiteral("a leg failed: %1").arg(log::errorText(std::current_exception())));
        } catch (...) {
            log::warning("Forward", "a leg failed");
        }
        outcomes.push_back(ForwardOutcome{targets[i], ok});
    }
    co_return outcomes;
}

QCoro::Task<std::optional<Bytes>> Forwarder::recover(const ForwardSource& source) {
    if (recovered_) {
        const std::optional<Bytes> kept = *recovered_;  // `co_return *recovered_;` would move it out
        co_return kept;
    }
    std::optional<Bytes> bytes;
    try {
        if (source.attachment) {
            const MediaOwner owner = source.owner.value_or(MediaOwner{});
            auto fetching = downloads_.storedAttachment(*source.attachment, owner);
            bytes = co_await std::move(fetching);
        } else if (source.channelAttachment) {
            const ChannelAttachmentSource& from = *source.channelAttachment;
            auto fetching = downloads_.channelAttachment(from.channelId, from.descriptor.filename, from.messageId,
                                                         from.descriptor.size, from.descriptor.storageKey);
            bytes = co_await std::move(fetching);
        }
    } catch (...) {
        bytes.reset();
    }
    recovered_ = bytes;
    co_return bytes;
}

QCoro::Task<sync::MessageSendResult> Forwarder::leg(const ForwardSource& source, const ForwardTarget& target) {
    const QString text = source.textFor(target);
    if (source.attachment) {
        if (!target.isServerChannel()) {
            auto copying = sends_.copiedAttachment(target.id, *source.attachment, text);
            co_return co_await std::move(copying);
        }
        auto recovering = recover(source);
        std::optional<Bytes> bytes = co_await std::move(recovering);
        if (!bytes) co_return attachmentUnavailable();
        auto sending = sends_.forwardAttachmentIntoChannel(text, target.id, std::move(*bytes), *target.serverId,
                                                           *source.attachment);
        co_return co_await std::move(sending);
    }
    if (source.channelAttachment) {
        const ChannelAttachmentSource& from = *source.channelAttachment;
        if (target.isServerChannel()) {
            auto sending = sends_.channelAttachment(text, target.id, from.channelId, from.descriptor.storageKey);
            co_return co_await std::move(sending);
        }
        auto recovering = recover(source);
        std::optional<Bytes> bytes = co_await std::move(recovering);
        if (!bytes) co_return attachmentUnavailable();
        auto sending =
            sends_.forwardAttachmentAcrossSurface(target.id, from.descriptor.filename, text, std::move(*bytes));
        co_return co_await std::move(sending);
    }
    if (target.isServerChannel()) {
        auto sending = sends_.textIntoChannel(target.id, text);
        co_return co_await std::move(sending);
    }
    auto sending = sends_.sendText(target.id, text);
    co_return co_await std::move(sending);
}

}  // namespace kavru::forwarding
