/*
 * Declares two abstract interfaces, one for the life of an uploaded attachment and one for channel
 * grants, each with an implementation that forwards its calls to an API object it owns. An upload
 * starts with mint; remintParts supplies new part URLs while it runs, and it ends in commit or
 * abandon. Arguments are taken by value because these are coroutines: a reference could dangle
 * once the call suspends.
 */
#pragma once

// What the media layer asks of the service about attachments: minting,
// parts, commits, abandons, grants and copies. The program's forms call
// the API classes; tests use fakes.

#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"

#include <QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::media {

class AttachmentService {
public:
    virtual ~AttachmentService() = default;
    // The upload manager passes the sealed sizes here, not the plaintext ones, and a thumbSize of
    // 0 when it has no thumbnail.
    virtual QCoro::Task<MintedAttachment> mint(QString kind, std::optional<QString> serverId, int64_t size,
                                               QString surface, int64_t thumbSize) = 0;
    // Part numbers count from 1.
    virtual QCoro::Task<MintedBlob> remintParts(QString attachmentId, std::vector<int64_t> partNumbers) = 0;
    // The upload manager takes the returned time as the attachment's expiry.
    virtual QCoro::Task<QDateTime> commit(QString attachmentId, std::vector<UploadedPart> parts) = 0;
    virtual QCoro::Task<void> abandon(QString attachmentId) = 0;
    virtual QCoro::Task<std::vector<GrantedBlob>> grant(QStringList storageKeys) = 0;
    virtual QCoro::Task<CopiedAttachment> copy(QString sourceKey, QString sourceThumbKey) = 0;
};

class ChannelAttachmentService {
public:
    virtual ~ChannelAttachmentService() = default;
    virtual QCoro::Task<std::vector<ChannelGrantedBlob>> grant(QString channelId, QStringList storageKeys) = 0;
};

class ApiAttachmentService : public AttachmentService {
public:
    explicit ApiAttachmentService(std::shared_ptr<ApiClient> client) : api_(std::move(client)) {}
    QCoro::Task<MintedAttachment> mint(QString kind, std::optional<QString> serverId, int64_t size, QString surface,
                                       int64_t thumbSize) override {
        // The parameters live in this coroutine's frame until the awaited call finishes, so
        // passing them on as they are is enough.
        co_return co_await api_.mint(kind, serverId, size, surface, thumbSize);
    }
    QCoro::Task<MintedBlob> remintParts(QString attachmentId, std::vector<int64_t> partNumbers) override {
        co_return co_await api_.remintParts(attachmentId, partNumbers);
    }
    QCoro::Task<QDateTime> commit(QString attachmentId, std::vector<UploadedPart> parts) override {
        co_return co_await api_.commit(attachmentId, parts);
    }
    QCoro::Task<void> abandon(QString attachmentId) override { co_await api_.abandon(attachmentId); }
    QCoro::Task<std::vector<GrantedBlob>> grant(QStringList storageKeys) override {
        co_return co_await api_.grant(storageKeys);
    }
    QCoro::Task<CopiedAttachment> copy(QString sourceKey, QString sourceThumbKey) override {
        co_return co_await api_.copy(sourceKey, sourceThumbKey);
    }

private:
    AttachmentApi api_;
};

class ApiChannelAttachmentService : public ChannelAttachmentService {
public:
    explicit ApiChannelAttachmentService(std::shared_ptr<ApiClient> client) : api_(std::move(client)) {}
    QCoro::Task<std::vector<ChannelGrantedBlob>> grant(QString channelId, QStringList storageKeys) override {
        co_return co_await api_.grant(channelId, storageKeys);
    }

private:
    ChannelAttachmentApi api_;
};

}  // namespace kavru::media
