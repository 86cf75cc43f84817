#pragma once

// The forwarding fakes as the Qt Quick tests and the gallery drive them:
// "ForwardingScene" fills the stored lists, reads what was sent, and holds
// the fakes the registry hands to the "Forwarding" singleton.

#include "base/registry/service_registry.h"
#include "features/forwarding/forwarding_actions.h"
#include "features/forwarding/report_form.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/forwarding/forwarding_fakes.h"

#include <QObject>
#include <QVariantMap>

namespace kavru::forwarding::test {

class ForwardingScene final : public QObject {
    Q_OBJECT
public:
    // Puts the fakes in the registry under the ports the module reads.
    void registerIn(ServiceRegistry& registry) {
        const auto keep = [](auto* fake) {
            return [fake] { return std::shared_ptr<std::remove_pointer_t<decltype(fake)>>(fake, [](auto*) {}); };
        };
        if (registry.isRegistered<ForwardSends>()) return;
        registry.registerLazySingleton<ForwardSends>(keep(&sends));
        registry.registerLazySingleton<ForwardDownloads>(keep(&downloads));
        registry.registerLazySingleton<ForwardReads>(keep(&reads));
        registry.registerLazySingleton<StoredMessages>(keep(&messages));
        registry.registerLazySingleton<ReportSending>(keep(&reports));
        registry.registerLazySingleton<FeedbackSending>(keep(&feedback));
        if (!registry.isRegistered<account::Blocks>())
            registry.registerLazySingleton<account::Blocks>(
                [this] { return std::shared_ptr<account::Blocks>(&blocks, [](account::Blocks*) {}); });
    }

    // A stored list: `n` direct chats named "Friend 1"…, a nameless group of
    // three, "İstanbul" and "ıstakoz", two channels of "Makers" (one that
    // takes no files) and a secret channel.
    Q_INVOKABLE void fillLists(int n) {
        reads.stored.clear();
        for (int i = 1; i <= n; ++i) {
            storage::Conversation c;
            c.id = QStringLiteral("c-%1").arg(i);
            c.participantId = QStringLiteral("u-%1").arg(i);
            c.participantName = QStringLiteral("Friend %1").arg(i);
            c.convType = QStringLiteral("direct");
            reads.stored.push_back(c);
        }
        storage::Conversation group;
        group.id = QStringLiteral("c-group");
        group.participantId = QStringLiteral("u-1");
        group.memberCount = 3;
        group.convType = QStringLiteral("group");
        reads.stored.push_back(group);
        for (const auto& [id, name] : {std::pair{"c-ist", "İstanbul"}, std::pair{"c-isk", "ıstakoz"}}) {
            storage::Conversation c;
            c.id = QString::fromLatin1(id);
            c.participantId = QStringLiteral("u-") + c.id;
            c.participantName = QString::fromUtf8(name);
            c.convType = QStringLiteral("direct");
            reads.stored.push_back(c);
        }
        reads.destinations.clear();
        const auto dest = [](const char* id, const char* name, std::optional<QString> perms, bool secret) {
            storage::ForwardChannelDest d;
            d.channelId = QString::fromLatin1(id);
            d.serverId = QStringLiteral("s-makers");
            d.channelName = QString::fromLatin1(name);
            d.serverName = QStringLiteral("Makers");
            d.permissions = std::move(perms);
            d.isSecret = secret;
            return d;
        };
        reads.destinations.push_back(
            dest("ch-general", "general", QStringLiteral("send_messages,attach_files"), false));
        reads.destinations.push_back(dest("ch-news", "news", QStringLiteral("send_messages"), false));
        reads.destinations.push_back(dest("ch-plans", "plans", std::nullopt, true));
        reads.failConversations = false;
    }
    Q_INVOKABLE void failLists(bool fail) { reads.failConversations = fail; }

    // A stored thread of `count` messages in "c-1" ("m1"… oldest first),
    // the last one from "u-bob" known as "bob"; `photoAt` (1-based, 0 for
    // none) carries a committed photo.
    Q_INVOKABLE void fillThread(int count, int photoAt) {
        messages.thread.clear();
        for (int i = 1; i <= count; ++i) {
            storage::Message m;
            m.id = QStringLiteral("m%1").arg(i);
            m.conversationId = QStringLiteral("c-1");
            m.senderId = i == count ? QStringLiteral("u-bob") : QStringLiteral("u-ann");
            m.content = QStringLiteral("line %1").arg(i);
            m.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000 + i * 60000, Qt::UTC);
            m.status = 2;
            if (i == photoAt) {
                chat::v1::Attachment a;
                a.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
                a.set_filename("beach.jpg");
                a.set_storagekey("dm/beach");
                const std::string wire = a.SerializeAsString();
                m.attachment = std::vector<uint8_t>(wire.begin(), wire.end());
            }
            messages.thread.push_back(m);
        }
        messages.handles[QStringLiteral("u-bob")] = QStringLiteral("bob");
        messages.handles[QStringLiteral("u-ann")] = QStringLiteral("ann");
    }

    // A forward to three conversations held in its second leg, for the
    // gallery's progress line.
    Q_INVOKABLE QObject* stalledForward(QObject* actions) {
        auto* forwarding = qobject_cast<ForwardingActions*>(actions);
        if (!forwarding) return nullptr;
        sends.hanging.insert(QStringLiteral("c-2"));
        ForwardSource source;
        source.text = source.plainText = QStringLiteral("line 1");
        ForwardFlow* flow = forwarding->makeFlow(source, QStringLiteral("line 1"));
        for (const char* id : {"c-1", "c-2", "c-3"}) flow->picker()->selection()->toggle(QString::fromLatin1(id));
        flow->start();
        return flow;
    }

    Q_INVOKABLE QStringList sent() const { return sends.calls; }
    Q_INVOKABLE void refuse(const QString& target) { sends.refused.insert(target); }
    Q_INVOKABLE void holdChannelLegs(bool held) { held ? sends.holdChannelLegs() : sends.releaseChannelLegs(); }
    Q_INVOKABLE int downloadsMade() const { return downloads.storedCount + downloads.channelCount; }
    Q_INVOKABLE void reset() {
        sends = FakeSends();
        downloads = FakeDownloads();
        reports.sent.clear();
        reports.fail = false;
        feedback.sent.clear();
        feedback.fail = false;
    }

    // The last report as {reason, words, evidence (count), kind}.
    Q_INVOKABLE int reportCount() const { return static_cast<int>(reports.sent.size()); }
    Q_INVOKABLE QVariantMap lastReport() const {
        if (reports.sent.empty()) return {};
        const SentReport& r = reports.sent.back();
        return {{QStringLiteral("reason"), QString::fromLatin1(wireName(r.reason))},
                {QStringLiteral("words"), r.words},
                {QStringLiteral("evidence"), static_cast<int>(r.evidence.size())}};
    }
    Q_INVOKABLE void failReports(bool fail) { reports.fail = fail; }
    Q_INVOKABLE int feedbackCount() const { return static_cast<int>(feedback.sent.size()); }
    Q_INVOKABLE QString lastFeedbackWords() const {
        return feedback.sent.empty() ? QString() : feedback.sent.back().words;
    }
    Q_INVOKABLE void failFeedback(bool fail) { feedback.fail = fail; }
    Q_INVOKABLE bool blocked(const QString& userId) const { return blocks.isBlocked(userId); }
    Q_INVOKABLE int blocksWaiting() const { return static_cast<int>(blocks.pending.size()); }
    Q_INVOKABLE void answerBlock(bool ok) { blocks.answer(ok); }

    FakeSends sends;
    FakeDownloads downloads;
    FakeReads reads;
    FakeStoredMessages messages;
    FakeReportSending reports;
    FakeFeedbackSending feedback;
    account::test::FakeBlocks blocks;
};

}  // namespace kavru::forwarding::test
