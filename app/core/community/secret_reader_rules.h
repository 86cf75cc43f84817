#pragma once

// Secret-channel reader announcements ("secret_readers"): reading the
// notice, and the pure decision of what it changes locally.

#include "base/json/json.h"
#include "core/storage/queries.h"
#include "core/messages/system_notice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::community {

struct SecretNotice {
    QString channelId;
    QString serverId;
    int64_t revision = 0;
    std::optional<QStringList> readers;  // none: the channel is gone
    std::optional<QString> byUserId;

    // None for a payload that is not a notice.
    static std::optional<SecretNotice> fromJson(const Json& payload);
};

struct SecretNoticeLocalState {
    std::optional<QString> ownUserId;
    std::optional<QStringList> cachedReaders;  // none: the channel is not cached
    std::optional<int64_t> cachedRevision;
};

struct SecretNoticeRow {
    messages::NoticeKind kind;
    std::optional<QString> user;
    std::optional<QString> by;
    bool operator==(const SecretNoticeRow&) const = default;
};

struct SecretNoticeEffects {
    bool mustRenew = false;
    QStringList forget;
    bool clear = false;
    bool refetch = false;
    std::optional<QStringList> storeReaders;
    std::optional<int64_t> storeRevision;
    std::optional<bool> ownIsReader;
    std::vector<SecretNoticeRow> rows;
    bool operator==(const SecretNoticeEffects&) const = default;
};

SecretNoticeEffects handleSecretNotice(const SecretNotice& notice, const SecretNoticeLocalState& local);

// The notice of a row with its names filled in by `nameOf`.
messages::SystemNotice secretNoticeOf(const SecretNoticeRow& row, const std::function<QString(const QString&)>& nameOf);

}  // namespace kavru::community

namespace kavru::community {

// The channels to store after a fetch: a secret channel whose cached copy
// has a reader list keeps its cached readers, revision and reader flag and
// takes everything else from the fetch; every other channel is taken as
// fetched. Reader lists change only through "secret_readers" events.
std::vector<storage::CachedChannel> keepHeldReaderLists(const std::vector<storage::CachedChannel>& cached,
                                                        const std::vector<storage::CachedChannel>& fetched);

}  // namespace kavru::community
