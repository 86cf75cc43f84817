#pragma once

// One desktop notification per direct or group conversation, kept in step
// with the messages stored for it. The sync engine hands over every stored
// message to announce and every change (edit, delete, reaction); the click
// handling hands over typed replies and retries.
//
// Draws of one conversation never overlap: while one runs, further asks fold
// into one more draw after it, which reads the newest rows. Replies that fail
// are held (at most 32, oldest dropped first) for the retry notice; they
// belong to the session that held them and are dropped at its end, so a retry
// clicked after the next sign-in never sends as another user.

#include "base/async/lifetime.h"
#include "base/random/random_source.h"
#include "core/notification/notification_gateway.h"
#include "core/notification/notification_ports.h"
#include "core/notification/notification_presenter.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/inbound/intake_plan.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::notification {

// "body" and the optional second line of a two-line notification.
struct WindowsToastBody {
    QString body;
    std::optional<QString> subtitle;
    bool operator==(const WindowsToastBody&) const = default;
    QString toString() const;
};

// Fewer than 3 waiting: the older and the newer line; else the newest line
// and "+N more messages" with N = waiting − 1. None without lines.
std::optional<WindowsToastBody> buildWindowsToastBody(const AppLocalizations& texts, const QStringList& lines,
                                                      int64_t waiting);

// What a conversation's notification shows.
struct MessageToast {
    QString title;
    QString body;
    std::optional<QString> subtitle;
    QString picturePath;
    std::optional<QString> replyTo;
};

struct MessageNotifierDeps {
    TextsFn texts;
    platform::NotificationFacility& facility;
    storage::AppDatabase& db;
    SignedInDevice& session;
    NotificationPreviewToggleService& previews;
    ReadReceiptToggleService& readReceipts;
    MessageSendPort& sender;
    NotificationSocket& socket;
    RandomSource& random;
    // The current session generation (TokenStorage::sessionGeneration).
    std::function<int64_t()> sessionGeneration;
    // The picture cache's folder.
    QString avatarRoot;
};

class DesktopWsMessageNotifier final : public ConversationReplies, public sync::ConversationNotices {
public:
    static constexpr int kLines = 2;
    static constexpr std::size_t kHeldLimit = 32;

    explicit DesktopWsMessageNotifier(MessageNotifierDeps deps);

    QCoro::Task<void> showForStoredMessage(sync::InboundMessageStored stored) override;
    QCoro::Task<void> afterChange(QString conversationId, bool announce) override;
    QCoro::Task<void> handleReply(QString conversationId, QString text, std::optional<QString> replyTo) override;
    QCoro::Task<void> handleRetry(QString retryId) override;
    // The session ended: held replies are dropped.
    void endSession() { held_.clear(); }

    std::size_t heldCount() const { return held_.size(); }

private:
    struct Held {
        QString retryId;
        QString conversationId;
        std::optional<QString> replyTo;
        QString text;
        int64_t generation = 0;
    };
    struct Built {
        std::optional<MessageToast> toast;
        bool withheld = false;
    };
    struct Flight {
        bool rerun = false;
    };

    QCoro::Task<void> show(QString conversationId);
    QCoro::Task<void> drawOnce(QString conversationId);
    QCoro::Task<Built> toastOf(QString conversationId);
    QCoro::Task<void> sendAndRecover(QString conversationId, QString text, bool markRead,
                                     std::optional<QString> replyTo);
    QCoro::Task<void> emitReadForConversation(QString conversationId);
    void hold(Held entry);

    MessageNotifierDeps deps_;
    NotificationGateway gateway_;
    std::vector<Held> held_;  // oldest first
    std::map<QString, Flight> flights_;
    Lifetime lifetime_;
};

}  // namespace kavru::notification
