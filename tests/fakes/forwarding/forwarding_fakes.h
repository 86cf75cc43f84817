#pragma once

// Fakes of the forwarding ports: they record what was asked of them and
// answer what the test set.

#include "base/async/completer.h"
#include "base/async/event_loop.h"
#include "core/media/transfer_failure.h"
#include "features/forwarding/forwarding_ports.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <utility>

namespace kavru::forwarding::test {

class FakeSends final : public ForwardSends {
public:
    // Every call as "op(target|text|...)" in call order.
    QStringList calls;
    // Targets whose leg is refused; targets whose leg throws; targets whose
    // leg never ends (the gallery's forward in progress).
    QSet<QString> refused;
    QSet<QString> throwing;
    QSet<QString> hanging;
    // Every leg answers on a later turn of the event loop, as the real
    // sends do, instead of at once.
    bool suspends = false;

    // Legs into channels wait until released (a forward held in such a leg).
    void holdChannelLegs() { channelGate_ = std::make_shared<Completer<void>>(); }
    void releaseChannelLegs() {
        if (auto gate = std::exchange(channelGate_, nullptr)) gate->complete();
    }

    QCoro::Task<sync::MessageSendResult> sendText(QString conversationId, QString text) override {
        if (hanging.contains(conversationId)) {
            auto waiting = never_.future();
            co_await std::move(waiting);
        }
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("sendText(%1|%2)").arg(conversationId, text), conversationId);
    }
    QCoro::Task<sync::MessageSendResult> textIntoChannel(QString channelId, QString text) override {
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("textIntoChannel(%1|%2)").arg(channelId, text), channelId);
    }
    QCoro::Task<sync::MessageSendResult> copiedAttachment(QString conversationId, chat::v1::Attachment attachment,
                                                          QString text) override {
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("copiedAttachment(%1|%2|%3)")
                             .arg(conversationId, QString::fromStdString(attachment.storagekey()), text),
                         conversationId);
    }
    QCoro::Task<sync::MessageSendResult> forwardAttachmentIntoChannel(QString text, QString channelId, Bytes bytes,
                                                                      QString serverId,
                                                                      chat::v1::Attachment source) override {
        if (auto gate = channelGate_) {
            auto released = gate->future();
            co_await std::move(released);
        }
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("forwardAttachmentIntoChannel(%1|%2|%3|%4)")
                             .arg(channelId, serverId, text, QString::number(bytes.size())),
                         channelId);
    }
    QCoro::Task<sync::MessageSendResult> channelAttachment(QString caption, QString destChannelId,
                                                           QString sourceChannelId, QString sourceStorageKey) override {
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("channelAttachment(%1|%2|%3|%4)")
                             .arg(destChannelId, sourceChannelId, sourceStorageKey, caption),
                         destChannelId);
    }
    QCoro::Task<sync::MessageSendResult> forwardAttachmentAcrossSurface(QString conversationId, QString fileName,
                                                                        QString text, Bytes bytes) override {
        auto later = laterTurn();
        co_await std::move(later);
        co_return answer(QStringLiteral("forwardAttachmentAcrossSurface(%1|%2|%3|%4)")
                             .arg(conversationId, fileName, text, QString::number(bytes.size())),
                         conversationId);
    }

private:
    QCoro::Task<> laterTurn() {
        if (!suspends) co_return;
        auto turn = std::make_shared<Completer<void>>();
        postToThisThread([turn] { turn->complete(); });
        auto waiting = turn->future();
        co_await std::move(waiting);
    }

    Completer<void> never_;
    std::shared_ptr<Completer<void>> channelGate_;
    sync::MessageSendResult answer(QString call, const QString& target) {
        calls << call;
        if (throwing.contains(target)) throw std::runtime_error("leg threw");
        if (refused.contains(target)) return sync::failure(sync::MessageSendFailureReason::unknown);
        return sync::MessageSendSuccess{};
    }
};

class FakeDownloads final : public ForwardDownloads {
public:
    int storedCount = 0;
    int channelCount = 0;
    bool fail = false;
    Bytes bytes = Bytes(7, 0x2a);

    QCoro::Task<Bytes> storedAttachment(chat::v1::Attachment, MediaOwner) override {
        ++storedCount;
        if (fail) throw media::AttachmentTransferFailure::of(media::AttachmentProblem::unavailable);
        co_return Bytes(bytes);
    }
    QCoro::Task<Bytes> channelAttachment(QString, QString, QString, int64_t, QString) override {
        ++channelCount;
        if (fail) throw std::runtime_error("gone");
        co_return Bytes(bytes);
    }
};

class FakeReads final : public ForwardReads {
public:
    std::vector<storage::Conversation> stored;
    std::map<QString, storage::FaceNames> names;
    std::vector<storage::CachedServer> cachedServers;
    QSet<QString> withChannels;
    std::vector<storage::ForwardChannelDest> destinations;
    QHash<QString, std::vector<ListedChannel>> listings;  // absent: the request fails
    bool failConversations = false;
    QStringList listed;  // servers asked of the service

    QCoro::Task<std::vector<storage::Conversation>> conversations() override {
        if (failConversations) throw std::runtime_error("database closed");
        co_return std::vector<storage::Conversation>(stored);
    }
    QCoro::Task<std::map<QString, storage::FaceNames>> userNames(QStringList ids) override {
        std::map<QString, storage::FaceNames> out;
        for (const QString& id : ids)
            if (auto it = names.find(id); it != names.end()) out[id] = it->second;
        co_return out;
    }
    QCoro::Task<std::vector<storage::CachedServer>> servers() override {
        co_return std::vector<storage::CachedServer>(cachedServers);
    }
    QCoro::Task<QSet<QString>> serversWithChannels() override { co_return QSet<QString>(withChannels); }
    QCoro::Task<std::vector<storage::ForwardChannelDest>> channelDestinations() override {
        co_return std::vector<storage::ForwardChannelDest>(destinations);
    }
    QCoro::Task<std::vector<ListedChannel>> listChannels(QString serverId) override {
        listed << serverId;
        if (!listings.contains(serverId)) throw std::runtime_error("refused");
        co_return listings.value(serverId);
    }
};

class FakeStoredMessages final : public StoredMessages {
public:
    std::vector<storage::Message> thread;  // oldest first
    QHash<QString, QString> handles;
    QHash<QString, QString> labels;

    QCoro::Task<std::optional<storage::Message>> message(QString messageId) override {
        for (const storage::Message& m : thread)
            if (m.id == messageId) co_return m;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<std::vector<storage::Message>>> rowsBefore(QString conversationId, QString messageId,
                                                                         int count) override {
        std::vector<storage::Message> inConversation;
        for (const storage::Message& m : thread)
            if (m.conversationId == conversationId) inConversation.push_back(m);
        for (size_t i = 0; i < inConversation.size(); ++i) {
            if (inConversation[i].id != messageId) continue;
            const size_t from = i > static_cast<size_t>(count) ? i - count : 0;
            co_return std::vector<storage::Message>(inConversation.begin() + from, inConversation.begin() + i + 1);
        }
        co_return std::nullopt;
    }
    std::optional<QString> knownHandle(const QString& userId) override {
        return handles.contains(userId) ? std::optional<QString>(handles.value(userId)) : std::nullopt;
    }
    std::optional<QString> knownName(const QString& userId) override {
        return labels.contains(userId) ? std::optional<QString>(labels.value(userId)) : std::nullopt;
    }
};

struct SentReport {
    ReportTarget target;
    std::vector<ReportEvidenceItem> evidence;
    ReportReason reason;
    QString words;
};

class FakeReportSending final : public ReportSending {
public:
    std::vector<SentReport> sent;
    bool fail = false;
    // When set, a report waits for it before answering.
    std::optional<Completer<void>> gate;
    QCoro::Task<> report(ReportTarget target, std::vector<ReportEvidenceItem> evidence, ReportReason reason,
                         QString words) override {
        if (gate) {
            auto waiting = gate->future();
            co_await std::move(waiting);
        }
        if (fail) throw std::runtime_error("refused");
        sent.push_back(SentReport{std::move(target), std::move(evidence), reason, std::move(words)});
        co_return;
    }
};

struct SentFeedback {
    FeedbackType type;
    QString words;
    FeedbackOrigin origin;
};

class FakeFeedbackSending final : public FeedbackSending {
public:
    std::vector<SentFeedback> sent;
    bool fail = false;
    QCoro::Task<> send(FeedbackType type, QString words, FeedbackOrigin origin) override {
        if (fail) throw std::runtime_error("refused");
        sent.push_back(SentFeedback{type, std::move(words), std::move(origin)});
        co_return;
    }
};

}  // namespace kavru::forwarding::test
