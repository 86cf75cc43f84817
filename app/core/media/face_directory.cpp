#include "core/media/face_directory.h"

#include "base/async/event_loop.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/network/api_exception.h"
#include "core/storage/app_database.h"

namespace kavru::media {

namespace {

QString keyOf(FaceKind kind, const QString& id) {
    return faceKindWireName(kind) + u'|' + id;
}

std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString labelOf(const std::optional<QString>& displayName, const std::optional<QString>& username,
                const QString& userId) {
    if (auto d = trimmedOrNone(displayName)) return *d;
    if (auto u = trimmedOrNone(username)) return *u;
    return shortFaceLabel(userId);
}

}  // namespace

QString shortFaceLabel(const QString& userId) {
    return QStringLiteral("user ") + userId.left(8);
}

// One watched key: its last value and its watchers.
template <class T>
struct FaceDirectory::Entry {
    struct Watcher : detail::SubscriptionTarget {
        std::function<void(T)> onValue;
        bool live = true;
        std::function<void()> onCancel;
        void cancel() noexcept override {
            if (!live) return;
            live = false;
            if (onCancel) {
                auto f = std::move(onCancel);
                f();
            }
        }
        bool active() const noexcept override { return live; }
    };

    bool has = false;
    T value{};
    std::vector<std::shared_ptr<Watcher>> watchers;

    void send(const std::shared_ptr<Watcher>& w, const T& v) {
        std::weak_ptr<Watcher> weak = w;
        postToThisThread([weak, v] {
            if (auto s = weak.lock(); s && s->live) s->onValue(v);
        });
    }
    void publish(const T& v) {
        if (has && value == v) return;
        has = true;
        value = v;
        for (const auto& w : watchers) send(w, v);
    }
};

template <class T, class Map>
static Subscription watchEntry(Map& map, const QString& key, std::function<void(T)> onValue, const LifetimeGuard& guard,
                               const std::function<void(bool isNew)>& start) {
    using E = typename Map::mapped_type::element_type;
    auto& slot = map[key];
    const bool isNew = !slot;
    if (!slot) slot = std::make_shared<E>();
    auto entry = slot;
    auto watcher = std::make_shared<typename E::Watcher>();
    watcher->onValue = std::move(onValue);
    std::weak_ptr<typename E::Watcher> weakWatcher = watcher;
    watcher->onCancel = [&map, key, entry, guard, weakWatcher] {
        if (!guard.alive()) return;
        auto& ws = entry->watchers;
        ws.erase(
            std::remove_if(ws.begin(), ws.end(), [&](const auto& w) { return w == weakWatcher.lock() || !w->live; }),
            ws.end());
        const auto it = map.find(key);
        if (ws.empty() && it != map.end() && it->second == entry) map.erase(it);
    };
    entry->watchers.push_back(watcher);
    if (entry->has) entry->send(watcher, entry->value);
    start(isNew);
    return Subscription(watcher);
}

FaceDirectory::FaceDirectory(storage::AppDatabase& db, FaceLookups& users, AvatarCache& avatars, Clock& clock)
    : db_(db), users_(users), avatars_(avatars), clock_(clock), startMs_(clock.nowMs()), eraseSeen_(db.wipeCount()) {}

void FaceDirectory::forgetIfErased() {
    if (db_.wipeCount() == eraseSeen_) return;
    eraseSeen_ = db_.wipeCount();
    const QSet<QString> wasDeleted = deleted_;
    stamps_.clear();
    names_.clear();
    deleted_.clear();
    for (const QString& id : wasDeleted) pushDeleted(id, false);
}

int64_t FaceDirectory::nextWrite(const QString& key) {
    lastWrite_[key] = ++written_;
    return written_;
}

void FaceDirectory::publishStamp(FaceKind kind, const QString& id, const std::optional<QString>& stamp) {
    forgetIfErased();
    const bool gone = kind == FaceKind::user && deleted_.contains(id);
    const std::optional<QString> value = gone ? std::nullopt : stamp;
    const QString key = keyOf(kind, id);
    stamps_[key] = value;
    if (const auto it = stampEntries_.find(key); it != stampEntries_.end()) it->second->publish(value);
}

void FaceDirectory::pushName(const QString& userId, const QString& label) {
    if (const auto it = nameEntries_.find(userId); it != nameEntries_.end()) it->second->publish(label);
}

void FaceDirectory::pushDeleted(const QString& userId, bool deleted) {
    if (const auto it = deletedEntries_.find(userId); it != deletedEntries_.end()) it->second->publish(deleted);
}

void FaceDirectory::publishName(const QString& userId, std::optional<QString> username,
                                std::optional<QString> displayName) {
    forgetIfErased();
    if (deleted_.contains(userId)) return;
    const Names known = names_.value(userId);
    username = trimmedOrNone(username);
    displayName = trimmedOrNone(displayName);
    if (!username) username = known.username;
    if (!displayName) displayName = known.displayName;
    if (!username && !displayName) return;
    names_[userId] = Names{displayName, username};
    pushName(userId, labelOf(displayName, username, userId));
}

QCoro::Task<void> FaceDirectory::upsertManyStamped(FaceKind kind, std::map<QString, std::optional<QString>> stamps,
                                                   std::map<QString, FaceNamesIn> names,
                                                   std::optional<int64_t> unlessWrittenSince) {
    const auto guard = lifetime_.guard();
    struct Item {
        QString id;
        std::optional<QString> stamp;
        std::optional<FaceNamesIn> names;
    };
    std::vector<Item> batch;
    for (const auto& [rawId, stamp] : stamps) {
        const QString id = rawId.trimmed();
        if (id.isEmpty()) continue;
        if (unlessWrittenSince && lastWrite_.value(keyOf(kind, id), 0) > *unlessWrittenSince) continue;
        std::optional<FaceNamesIn> n;
        if (const auto it = names.find(rawId); it != names.end()) n = it->second;
        batch.push_back({id, stamp, n});
    }
    if (batch.empty()) co_return;
    for (const auto& item : batch) nextWrite(keyOf(kind, item.id));
    const QString wire = faceKindWireName(kind);
    const auto job = [wire, batch](storage::Conn& c) {
        c.transaction([&](storage::Conn& t) {
            for (const auto& item : batch)
                storage::q::upsertFaceDirectoryRow(
                    t, wire, item.id, item.names ? item.names->displayName : std::nullopt, QStringLiteral("stamped"),
                    item.stamp, item.names ? item.names->username : std::nullopt, std::nullopt);
        });
    };
    co_await guarded(guard, db_.run(job));
    for (const auto& item : batch) {
        publishStamp(kind, item.id, item.stamp);
        if (item.names) publishName(item.id, item.names->username, item.names->displayName);
    }
}

QCoro::Task<void> FaceDirectory::upsertStamped(FaceKind kind, QString id, std::optional<QString> stamp,
                                               std::optional<QString> displayName, std::optional<QString> username) {
    std::map<QString, std::optional<QString>> stamps{{id, stamp}};
    std::map<QString, FaceNamesIn> names;
    if (displayName || username) names.emplace(id, FaceNamesIn{displayName, username});
    auto writing = upsertManyStamped(kind, std::move(stamps), std::move(names));
    co_await std::move(writing);
}

QCoro::Task<void> FaceDirectory::upsertMembers(std::vector<ConversationMember> members) {
    const auto guard = lifetime_.guard();
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, FaceNamesIn> names;
    std::vector<QString> gone;
    for (const auto& m : members) {
        if (m.deleted && !m.isBot) {
            gone.push_back(m.userId);
            continue;
        }
        stamps[m.userId] = m.avatar;
        names[m.userId] = FaceNamesIn{m.displayName, m.username};
    }
    auto writing = upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
    co_await guarded(guard, std::move(writing));
    for (const QString& id : gone) co_await guarded(guard, markDeleted(id));
}

QCoro::Task<void> FaceDirectory::upsertNames(QString userId, std::optional<QString> displayName,
                                             std::optional<QString> username) {
    const auto guard = lifetime_.guard();
    userId = userId.trimmed();
    if (userId.isEmpty()) co_return;
    auto writing = db_.run(storage::q::upsertFaceDirectoryNames, QStringLiteral("user"), userId, displayName, username);
    co_await guarded(guard, std::move(writing));
    publishName(userId, username, displayName);
}

QCoro::Task<void> FaceDirectory::setOwnNames(QString userId, std::optional<QString> displayName,
                                             std::optional<QString> username) {
    const auto guard = lifetime_.guard();
    userId = userId.trimmed();
    if (userId.isEmpty()) co_return;
    auto writing = db_.run(storage::q::setFaceDirectoryOwnNames, userId, displayName, username);
    co_await guarded(guard, std::move(writing));
    forgetIfErased();
    Names n;
    n.displayName = trimmedOrNone(displayName);
    n.username = trimmedOrNone(username);
    if (!n.username) n.username = names_.value(userId).username;
    names_[userId] = n;
    pushName(userId, labelOf(n.displayName, n.username, userId));
}

QCoro::Task<void> FaceDirectory::markDeleted(QString userId) {
    const auto guard = lifetime_.guard();
    userId = userId.trimmed();
    if (userId.isEmpty()) co_return;
    nextWrite(keyOf(FaceKind::user, userId));
    auto marking = db_.run(storage::q::markFaceDirectoryDeleted, userId);
    co_await guarded(guard, std::move(marking));
    forgetIfErased();
    deleted_.insert(userId);
    names_.remove(userId);
    pushDeleted(userId, true);
    publishStamp(FaceKind::user, userId, std::nullopt);
    pushName(userId, shortFaceLabel(userId));
    try {
        auto evicting = avatars_.evict(userId);
        co_await std::move(evicting);
    } catch (...) {}
}

QCoro::Task<bool> FaceDirectory::askDeleted(QString userId) {
    const auto guard = lifetime_.guard();
    userId = userId.trimmed();
    if (userId.isEmpty()) co_return false;
    std::optional<UserProfile> profile;
    try {
        auto fetching = users_.getUserById(userId);
        profile = co_await guarded(guard, std::move(fetching));
    } catch (const kavru::OwnerGone&) {
        throw;
    } catch (...) {
        co_return false;
    }
    if (!profile->isDeletedUser()) co_return false;
    co_await markDeleted(userId);
    co_return true;
}

QCoro::Task<bool> FaceDirectory::isDeleted(QString userId) {
    userId = userId.trimmed();
    if (userId.isEmpty()) co_return false;
    if (knownDeleted(userId)) co_return true;
    auto reading = rowFor(FaceKind::user, userId);
    const auto row = co_await std::move(reading);
    co_return row && row->deleted;
}

std::optional<QString> FaceDirectory::knownStamp(FaceKind kind, const QString& id) {
    forgetIfErased();
    return stamps_.value(keyOf(kind, id.trimmed()));
}

std::optional<QString> FaceDirectory::knownName(const QString& userId) {
    forgetIfErased();
    const QString id = userId.trimmed();
    const auto it = names_.constFind(id);
    if (it == names_.constEnd()) return std::nullopt;
    return labelOf(it->displayName, it->username, id);
}

std::optional<QString> FaceDirectory::knownHandle(const QString& userId) {
    forgetIfErased();
    return names_.value(userId.trimmed()).username;
}

bool FaceDirectory::knownDeleted(const QString& userId) {
    forgetIfErased();
    return deleted_.contains(userId.trimmed());
}

QCoro::Task<std::optional<storage::FaceRow>> FaceDirectory::rowFor(FaceKind kind, QString id) {
    const auto guard = lifetime_.guard();
    auto reading = db_.run(storage::q::faceDirectoryRow, faceKindWireName(kind), id);
    auto row = co_await std::move(reading);
    if (guard.alive() && kind == FaceKind::user && row && row->deleted) {
        forgetIfErased();
        deleted_.insert(id);
    }
    co_return row;
}

bool FaceDirectory::answered(const std::optional<storage::FaceRow>& row) const {
    if (!row) return false;
    if (row->source == QLatin1String("stamped")) return true;
    return row->lookedUpAt && *row->lookedUpAt >= startMs_;
}

Subscription FaceDirectory::watchStamp(FaceKind kind, const QString& rawId,
                                       std::function<void(std::optional<QString>)> onValue) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) {
        postToThisThread([onValue] { onValue(std::nullopt); });
        return {};
    }
    const auto guard = lifetime_.guard();
    return watchEntry<std::optional<QString>>(
        stampEntries_, keyOf(kind, id), std::move(onValue), guard,
        [this, kind, id](bool) { spawn(resolveAndPublish(kind, id), "face stamp"); });
}

QCoro::Task<void> FaceDirectory::resolveAndPublish(FaceKind kind, QString id) {
    const auto guard = lifetime_.guard();
    const QString key = keyOf(kind, id);
    const int64_t before = lastWrite_.value(key, 0);
    auto reading = rowFor(kind, id);
    const auto row = co_await guarded(guard, std::move(reading));
    auto hashing = db_.run(storage::q::avatarCacheHash, faceKindWireName(kind), id);
    const auto hash = co_await guarded(guard, std::move(hashing));
    if (lastWrite_.value(key, 0) != before) co_return;
    const bool isAnswered = answered(row);
    publishStamp(kind, id, isAnswered ? row->stamp : hash);
    if (!isAnswered && kind == FaceKind::user) schedule(id);
}

Subscription FaceDirectory::watchName(const QString& rawId, std::function<void(QString)> onValue) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) {
        postToThisThread([onValue] { onValue(QString()); });
        return {};
    }
    const auto guard = lifetime_.guard();
    return watchEntry<QString>(nameEntries_, id, std::move(onValue), guard,
                               [this, id](bool) { spawn(resolveAndPublishName(id), "face name"); });
}

QCoro::Task<void> FaceDirectory::resolveAndPublishName(QString userId) {
    const auto guard = lifetime_.guard();
    auto reading = rowFor(FaceKind::user, userId);
    const auto row = co_await guarded(guard, std::move(reading));
    forgetIfErased();
    const Names known = names_.value(userId);
    publishName(userId, known.username ? known.username : (row ? row->username : std::nullopt),
                known.displayName ? known.displayName : (row ? row->displayName : std::nullopt));
    if (!names_.contains(userId)) pushName(userId, shortFaceLabel(userId));
}

Subscription FaceDirectory::watchDeleted(const QString& rawId, std::function<void(bool)> onValue) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) {
        postToThisThread([onValue] { onValue(false); });
        return {};
    }
    const auto guard = lifetime_.guard();
    return watchEntry<bool>(deletedEntries_, id, std::move(onValue), guard, [this, id](bool) {
        const auto& entry = deletedEntries_.at(id);
        if (!entry->has) entry->publish(knownDeleted(id));
    });
}

void FaceDirectory::schedule(const QString& userId) {
    if (scheduled_.contains(userId)) return;
    scheduled_.insert(userId);
    queue_.push_back(userId);
    drain();
}

void FaceDirectory::drain() {
    while (running_ < kFaceLookupsAtOnce && !queue_.empty()) {
        const QString id = queue_.front();
        queue_.pop_front();
        ++running_;
        ++lookupsStarted_;
        auto run = [](FaceDirectory* self, QString id, LifetimeGuard guard) -> QCoro::Task<void> {
            try {
                auto looking = self->lookup(id);
                co_await guarded(guard, std::move(looking));
            } catch (const kavru::OwnerGone&) {
                throw;
            } catch (...) {}
            --self->running_;
            self->drain();
        };
        spawn(run(this, id, lifetime_.guard()), "face lookup");
    }
}

QCoro::Task<void> FaceDirectory::lookup(QString userId) {
    const auto guard = lifetime_.guard();
    auto reading = rowFor(FaceKind::user, userId);
    const auto row = co_await guarded(guard, std::move(reading));
    if (answered(row)) co_return;
    std::optional<UserProfile> profile;
    bool notFoundWithCode = false;
    try {
        auto fetching = users_.getUserById(userId);
        profile = co_await guarded(guard, std::move(fetching));
    } catch (const kavru::OwnerGone&) {
        throw;
    } catch (...) {
        const auto refusal = apiExceptionOf(std::current_exception());
        notFoundWithCode = refusal && refusal->status() == 404 && refusal->code();
        if (!notFoundWithCode) co_return;
    }
    if (profile && profile->isDeletedUser()) {
        co_await markDeleted(userId);
        co_return;
    }
    co_await writeLookup(userId, profile);
}

QCoro::Task<void> FaceDirectory::writeLookup(QString userId, std::optional<UserProfile> profile) {
    const auto guard = lifetime_.guard();
    auto reading = rowFor(FaceKind::user, userId);
    const auto row = co_await guarded(guard, std::move(reading));
    if (answered(row)) co_return;
    nextWrite(keyOf(FaceKind::user, userId));
    const std::optional<QString> stamp = profile ? profile->avatar : std::nullopt;
    const std::optional<QString> username = profile ? profile->username : std::nullopt;
    const std::optional<QString> displayName = profile ? profile->displayName : std::nullopt;
    auto writing = db_.run(storage::q::upsertFaceDirectoryRow, QStringLiteral("user"), userId, displayName,
                           QStringLiteral("lookup"), stamp, username, clock_.nowMs());
    co_await guarded(guard, std::move(writing));
    publishStamp(FaceKind::user, userId, stamp);
    publishName(userId, username, displayName);
}

QCoro::Task<void> FaceDirectory::lookUpNow(QSet<QString> userIds) {
    const auto guard = lifetime_.guard();
    QStringList ids;
    for (const QString& raw : userIds) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !ids.contains(id)) ids << id;
    }
    for (const QString& id : ids) {
        try {
            auto reading = rowFor(FaceKind::user, id);
            const auto row = co_await guarded(guard, std::move(reading));
            if (row && (row->username || row->displayName || row->deleted)) continue;
            if (!row || row->source != QLatin1String("stamped")) {
                auto looking = lookup(id);
                co_await guarded(guard, std::move(looking));
                continue;
            }
            auto fetching = users_.getUserById(id);
            const UserProfile profile = co_await guarded(guard, std::move(fetching));
            if (profile.isDeletedUser()) {
                co_await guarded(guard, markDeleted(id));
            } else {
                co_await guarded(guard, upsertNames(id, profile.displayName, profile.username));
            }
        } catch (const kavru::OwnerGone&) {
            throw;
        } catch (...) {}
    }
}

QCoro::Task<void> FaceDirectory::expireStaleLookups() {
    auto deleting = db_.run(storage::q::deleteFaceDirectoryLookupsBefore, clock_.nowMs() - kFaceLookupKeepMs);
    co_await std::move(deleting);
}

}  // namespace kavru::media
