#pragma once

// Notifications of community-server channels. Text-channel messages, edits
// and deletions come straight from the socket; secret-channel messages and
// changes from the sync engine, which decrypts them. Per channel the
// listener keeps the newest two lines and a count of messages since the
// channel was last seen, decides by the channel's level and by mentions
// whether to notify, and shows one notification per channel. A reply typed
// into a text-channel notification is sent as a channel message; one that
// cannot go out is held for a retry.
//
// Everything it learns lives for one sign-in: `start` and `stop` clear it.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/random/random_source.h"
#include "core/notification/notification_gateway.h"
#include "core/notification/notification_ports.h"
#include "core/notification/notification_router.h"
#include "core/settings/other_prefs.h"
#include "core/session/session_services.h"
#include "core/settings/token_storage.h"
#include "core/messages/mention_tokens.h"
#include "core/network/socket_events.h"
#include "core/sync/inbound/inbound_hand_offs.h"

#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::notification {

// Records the names and pictures of a server's members in the face directory.
class MemberFaces {
public:
    virtual ~MemberFaces() = default;
    virtual QCoro::Task<void> record(std::vector<ServerMember> members) = 0;
};

// Whether a text-channel message notifies at a level.
bool channelMessageShouldNotify(const std::optional<messages::MentionIdentity>& identity, NotificationLevel level,
                                bool quotesMe, const QString& text);

struct ChannelListenerDeps {
    TextsFn texts;
    platform::NotificationFacility& facility;
    NotificationSocket& socket;
    SignedInDevice& session;
    CommunityDirectory& directory;
    storage::AppDatabase& db;
    NotificationPreviewToggleService& previews;
    NotificationRouter& router;
    WindowFocus& window;
    MemberFaces& faces;
    RandomSource& random;
    QString avatarRoot;
};

class DesktopChannelNotificationListener final : public ChannelReplies,
                                                 public sync::SecretChannelNotices,
                                                 public session::SessionService {
public:
    static constexpr std::size_t kLines = 2;
    static constexpr std::size_t kHeldLimit = 32;

    explicit DesktopChannelNotificationListener(ChannelListenerDeps deps);

    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> notifySecret(sync::SecretStoredMessage stored) override;
    QCoro::Task<void> secretChanged(QString channelId) override;
    void markChannelViewed(const QString& channelId);
    QCoro::Task<void> handleReply(QString channelId, QString text, std::optional<int64_t> replyTo) override;
    QCoro::Task<void> handleRetry(QString retryId) override;

    // Completes once no socket event is being handled.
    QCoro::Task<void> idle();
    // For tests and diagnostics.
    int64_t recordedCount(const QString& channelId) const;
    std::size_t heldCount() const { return held_.size(); }

private:
    struct Line {
        std::optional<QString> attachmentKind;
        std::optional<int64_t> messageId;
        std::optional<QString> rowId;
        QString senderId;
        QString text;
    };
    struct Shown {
        std::vector<Line> lines;
        int64_t waiting = 0;
        uint64_t draw = 0;
    };
    struct Entry {
        ChannelSummary channel;
        ServerSummary server;
    };
    using Index = std::map<QString, Entry>;
    struct Incoming {
        QString channelId;
        QString senderId;
        QString text;
        std::optional<QString> attachmentKind;
        std::optional<int64_t> messageId;
        std::optional<QString> rowId;
        bool secret = false;
        bool mentionsMe = false;
        bool quotesMe = false;
    };
    struct Content {
        QString title;
        QString body;
        QString subtitle;
        bool placeholder = false;
    };
    struct Held {
        QString retryId;
        QString channelId;
        std::optional<int64_t> replyTo;
        QString text;
    };
    enum class Rewrite { none, removed, replaced };

    void clearState();
    void settleOne();
    void onEvent(const CommunityEvent& event);
    QCoro::Task<void> notify(Incoming message);
    QCoro::Task<std::optional<Entry>> entryFor(QString channelId);
    QCoro::Task<std::shared_ptr<Index>> buildIndex();
    QCoro::Task<NotificationLevel> levelFor(QString channelId);
    QCoro::Task<QString> selfId();
    QCoro::Task<std::optional<std::vector<ServerMember>>> roster(QString serverId);
    QCoro::Task<messages::MentionIdentity> identity(QString serverId);
    QCoro::Task<QString> readable(QString serverId, QString text);
    QCoro::Task<QSet<QString>> botsAmong(QString serverId, QStringList senders);
    QCoro::Task<void> draw(QString channelId, Entry entry, bool replyable);
    QCoro::Task<Content> toastText(Entry entry, Shown shown);
    QCoro::Task<void> onLineChanged(QString channelId, int64_t messageId, std::optional<QString> newText);
    QCoro::Task<void> forgetEarlierToast(QString channelId);
    bool change(const QString& channelId, const std::function<bool(const Line&)>& match,
                const std::optional<QString>& newText);
    static Rewrite rewrite(std::vector<Line>& lines, const std::function<bool(const Line&)>& match,
                           const std::optional<QString>& newText);
    QCoro::Task<void> redraw(QString channelId, Entry entry);
    QCoro::Task<void> sendAndRecover(QString channelId, QString text, std::optional<int64_t> replyTo);

    ChannelListenerDeps deps_;
    NotificationGateway gateway_;
    uint64_t epoch_ = 0;  // rises at every start and stop
    std::shared_ptr<Index> index_;
    SingleFlight<std::shared_ptr<Index>> indexBuild_;
    std::map<QString, NotificationLevel> levels_;
    std::map<QString, std::vector<Line>> lines_;
    std::map<QString, int64_t> counts_;
    std::map<QString, Shown> shown_;
    std::set<int64_t> deleted_;
    std::map<QString, std::vector<ServerMember>> rosters_;
    QSet<QString> refetchKeys_;
    std::vector<Held> held_;
    std::optional<QString> self_;
    uint64_t draws_ = 0;
    int inFlight_ = 0;
    std::vector<Completer<void>> idleWaiters_;
    Subscription subscription_;
    Lifetime lifetime_;
};

}  // namespace kavru::notification
