#pragma once

// The one directory, for the life of the process, of user names and of the
// picture stamps of users, groups and servers. Facts live in
// `face_directory` and are mirrored in memory so screens get a value at
// once; changes are published to watchers of a key; users nothing listed
// are looked up from the service, at most four at a time and at most once
// per user per run. A per-key write counter orders slow reads against
// concurrent writes (the write wins).

#include "core/media/avatar_cache.h"
#include "core/media/face_reads.h"

#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/network/conversation_api.h"
#include "core/model/face_kind.h"
#include "core/network/user_api.h"
#include "core/storage/queries.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::media {

inline constexpr int kFaceLookupsAtOnce = 4;
inline constexpr int64_t kFaceLookupKeepMs = 2592000LL * 1000;  // 30 days

enum class FaceSource { stamped, lookup };

// What the directory asks of the service.
class FaceLookups {
public:
    virtual ~FaceLookups() = default;
    virtual QCoro::Task<UserProfile> getUserById(QString userId) = 0;
};

class ApiFaceLookups : public FaceLookups {
public:
    explicit ApiFaceLookups(std::shared_ptr<ApiClient> client) : api_(std::move(client)) {}
    QCoro::Task<UserProfile> getUserById(QString userId) override { co_return co_await api_.getUserById(userId); }

private:
    UserApi api_;
};

struct FaceNamesIn {
    std::optional<QString> displayName;
    std::optional<QString> username;
};

// "user " and the first eight characters of the id.
QString shortFaceLabel(const QString& userId);

class FaceDirectory final : public FaceReads {
public:
    FaceDirectory(storage::AppDatabase& db, FaceLookups& users, AvatarCache& avatars, Clock& clock);

    // Writers.
    QCoro::Task<void> upsertManyStamped(FaceKind kind, std::map<QString, std::optional<QString>> stamps,
                                        std::map<QString, FaceNamesIn> names = {},
                                        std::optional<int64_t> unlessWrittenSince = std::nullopt);
    QCoro::Task<void> upsertStamped(FaceKind kind, QString id, std::optional<QString> stamp,
                                    std::optional<QString> displayName = std::nullopt,
                                    std::optional<QString> username = std::nullopt);
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members);
    QCoro::Task<void> upsertNames(QString userId, std::optional<QString> displayName, std::optional<QString> username);
    QCoro::Task<void> setOwnNames(QString userId, std::optional<QString> displayName, std::optional<QString> username);
    QCoro::Task<void> markDeleted(QString userId);
    QCoro::Task<bool> askDeleted(QString userId);
    QCoro::Task<void> lookUpNow(QSet<QString> userIds);
    QCoro::Task<void> expireStaleLookups();
    int64_t written() const { return written_; }

    // Readers from memory.
    std::optional<QString> knownStamp(FaceKind kind, const QString& id) override;
    std::optional<QString> knownName(const QString& userId) override;
    std::optional<QString> knownHandle(const QString& userId) override;
    bool knownDeleted(const QString& userId) override;
    QCoro::Task<bool> isDeleted(QString userId) override;

    // Watchers: values arrive on later turns of the loop, in order; the
    // subscription ends the watch.
    Subscription watchStamp(FaceKind kind, const QString& id,
                            std::function<void(std::optional<QString>)> onValue) override;
    Subscription watchName(const QString& userId, std::function<void(QString)> onValue) override;
    Subscription watchDeleted(const QString& userId, std::function<void(bool)> onValue) override;

    // Lookups started (for tests and diagnostics).
    int lookupsStarted() const { return lookupsStarted_; }

private:
    template <class T>
    struct Entry;
    struct Names {
        std::optional<QString> displayName;
        std::optional<QString> username;
    };

    void forgetIfErased();
    void publishStamp(FaceKind kind, const QString& id, const std::optional<QString>& stamp);
    void publishName(const QString& userId, std::optional<QString> username, std::optional<QString> displayName);
    void pushName(const QString& userId, const QString& label);
    void pushDeleted(const QString& userId, bool deleted);
    int64_t nextWrite(const QString& key);
    QCoro::Task<void> resolveAndPublish(FaceKind kind, QString id);
    QCoro::Task<void> resolveAndPublishName(QString userId);
    QCoro::Task<std::optional<storage::FaceRow>> rowFor(FaceKind kind, QString id);
    bool answered(const std::optional<storage::FaceRow>& row) const;
    void schedule(const QString& userId);
    void drain();
    QCoro::Task<void> lookup(QString userId);
    QCoro::Task<void> writeLookup(QString userId, std::optional<UserProfile> profile);

    storage::AppDatabase& db_;
    FaceLookups& users_;
    AvatarCache& avatars_;
    Clock& clock_;
    int64_t startMs_;
    QHash<QString, std::optional<QString>> stamps_;
    QHash<QString, Names> names_;
    QSet<QString> deleted_;
    std::map<QString, std::shared_ptr<Entry<std::optional<QString>>>> stampEntries_;
    std::map<QString, std::shared_ptr<Entry<QString>>> nameEntries_;
    std::map<QString, std::shared_ptr<Entry<bool>>> deletedEntries_;
    int64_t written_ = 0;
    QHash<QString, int64_t> lastWrite_;
    int64_t eraseSeen_ = 0;
    std::deque<QString> queue_;
    QSet<QString> scheduled_;
    int running_ = 0;
    int lookupsStarted_ = 0;
    Lifetime lifetime_;
};

}  // namespace kavru::media
