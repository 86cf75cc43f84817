#pragma once

// Sending a server's invite link to friends from the invite view: the
// stored friends who are not in the server yet, ordered by presence and
// filtered by a search, each with "Send" (once per list) that posts the link
// as an ordinary direct message.

#include <QObject>
#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/social/presence_stores.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/send_result.h"
#endif

#include <QHash>
#include <QSet>

#include <exception>
#include <optional>
#include <vector>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// Where the friends and the members come from and where the link goes.
class InviteFriends {
public:
    virtual ~InviteFriends() = default;
    // Every stored friend, by username, then user id. Failures are thrown.
    virtual QCoro::Task<std::vector<storage::Friend>> all() = 0;
    // The user ids of every member of the server (the whole roster).
    // Failures are thrown.
    virtual QCoro::Task<QSet<QString>> memberIds(QString serverId) = 0;
    // `text` alone as a direct message to the user, the conversation made
    // first when there is none; never throws.
    virtual QCoro::Task<sync::MessageSendResult> send(QString userId, QString text) = 0;
};

class SendToFriendsFacade final : public QObject {
    Q_OBJECT
    // "loading", "failed" (the failure line), "empty" (no friend outside
    // the server) or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    // The shown friends: [{userId, label, dot ("online", "away",
    // "offline"), word, send ("", "sending", "sent")}].
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    // Reads the friends and the server's members once. Every reference must
    // outlive the facade.
    SendToFriendsFacade(InviteFriends& friends, social::FriendPresenceStore& presence, ThemeController& theme,
                        QString serverId, QString link, QObject* parent = nullptr);
    ~SendToFriendsFacade() override;

    QString phase() const;
    QString failure() const;
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QVariantList rows() const;

    // Sends the link to the friend unless it is being sent or was sent by
    // this list; a failure is toasted and the friend may be sent to again.
    Q_INVOKABLE void send(const QString& userId);

signals:
    void changed();
    void toast(const QString& text, bool failure);

private:
    enum class SendState { sending, sent };
    QCoro::Task<> load();
    QCoro::Task<> runSend(QString userId);
    QString labelOf(const QString& userId) const;

    InviteFriends& friends_;
    social::FriendPresenceStore& presence_;
    ThemeController& theme_;
    QString serverId_;
    QString link_;
    std::optional<std::vector<storage::Friend>> shown_;
    std::exception_ptr error_;
    QString query_;
    QHash<QString, SendState> sends_;
    Subscription presenceSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
