#pragma once

// `SecretNotices`: applies "secret_readers" announcements to the cached
// secret channel — the stored reader list, sender-key renewal, forgotten
// device lists, reader notices in the thread, refetches and local clears.

#include "base/async/lifetime.h"
#include "base/time/clock.h"
#include "core/community/secret_reader_rules.h"

#include <QCoroTask>

#include <map>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::community {

struct NoticeName {
    QString label;  // display name, else user name, else the short label of the id
    bool deleted = false;
};

// What the notices need of the session, the sender keys, the channel list
// and the picture directory.
class SecretNoticePorts {
public:
    virtual ~SecretNoticePorts() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual void forgetDevicesOf(const QString& userId) = 0;
    virtual QCoro::Task<void> mustRenew(QString channelId) = 0;
    virtual QCoro::Task<void> refetchChannels(QString serverId) = 0;
    // Removes everything local of a channel (files, draft, rows, keys, counts).
    virtual QCoro::Task<void> clearChannel(QString channelId) = 0;
    // How many clears of the channel began so far: reader rows prepared
    // across a clear are dropped.
    virtual int64_t clearCount(const QString& channelId) const = 0;
    // Names of users, loading the server's roster or looking them up as needed.
    virtual QCoro::Task<std::map<QString, NoticeName>> namesOf(QString serverId, QStringList userIds) = 0;
};

class SecretNotices {
public:
    SecretNotices(storage::AppDatabase& db, SecretNoticePorts& ports, Clock& clock);

    QCoro::Task<void> apply(Json payload);

private:
    QCoro::Task<void> writeRows(SecretNotice notice, std::vector<SecretNoticeRow> rows);

    storage::AppDatabase& db_;
    SecretNoticePorts& ports_;
    Clock& clock_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
