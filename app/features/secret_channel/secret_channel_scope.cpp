/*
 * Supplies a thread holder with the room facts of one secret channel, gathered from the database,
 * the signed-in account and the server's roster. The constructor fills in what the opening
 * arguments give; open() starts a single load that publishes the stored facts first, then watches
 * the moderator mark and asks for the roster. Each update writes facts_ or secret_ before
 * changed(), because listeners get no payload and read both structs again. The bloc at the end
 * builds the stored rows and the holder over the same scope.
 */
#include "features/secret_channel/secret_channel_scope.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/storage/queries.h"
#include "core/text/user_labels.h"
#include "features/secret_channel/secret_reader_limits.h"

namespace kavru::secret_channel {

QString SecretFacts::nameOf(const QString& userId) const {
    const auto found = names.constFind(userId);
    return found != names.constEnd() ? *found : shortUserLabel(userId);
}

QStringList SecretFacts::readerIds(const std::optional<QString>& self) const {
    QStringList out;
    for (const QString& id : readers)
        if (!self || id != *self) out << id;
    return out;
}

QStringList SecretFacts::readerNames(const std::optional<QString>& self) const {
    QStringList out;
    for (const QString& id : readerIds(self)) out << nameOf(id);
    return out;
}

// Readers without a handle are left out, so this list can be shorter than readerIds and its
// positions must not be matched against it.
QStringList SecretFacts::readerHandles(const std::optional<QString>& self) const {
    QStringList out;
    for (const QString& id : readerIds(self))
        if (const auto handle = handles.constFind(id); handle != handles.constEnd()) out << *handle;
    return out;
}

SecretChannelScope::SecretChannelScope(storage::AppDatabase& db, thread::ThreadSends& sends, SignedInDevice& account,
                                       SecretRoster& roster, SecretOnScreen& screen, SecretChannelOpening opening)
    : db_(db), sends_(sends), account_(account), roster_(roster), screen_(screen), opening_(std::move(opening)) {
    facts_.named = true;
    facts_.isGroup = true;
    facts_.composerName = opening_.channelName;
    // load() writes memberCount through facts_.header without testing it, so the header has to
    // exist from construction on.
    facts_.header =
        thread::RoomFacts::Header{opening_.channelName, opening_.channelName, true, std::nullopt, std::nullopt};
}

SecretChannelScope::~SecretChannelScope() {
    lifetime_.end();
    marksWatch_.cancel();
}

QCoro::Task<> SecretChannelScope::markSeen() {
    auto clearing = db_.run(storage::q::clearSecretChannelUnread, opening_.channelId);
    co_await std::move(clearing);
}

QCoro::Task<std::optional<int64_t>> SecretChannelScope::newestFrom(QString senderId) {
    auto finding = db_.run(storage::q::newestMessageFrom, opening_.channelId, std::move(senderId));
    const auto newest = co_await std::move(finding);
    if (!newest) co_return std::nullopt;
    co_return storage::toEpochMs(newest->createdAt);
}

Subscription SecretChannelScope::onFactsChange(std::function<void()> listener) {
    return changes_.listen([listener = std::move(listener)](int) { listener(); });
}

void SecretChannelScope::changed() {
    changes_.add(0);
}

void SecretChannelScope::open() {
    // exchange sets the flag and returns its old value, so a second call leaves before starting
    // another load.
    if (std::exchange(opened_, true)) return;
    spawn(load(), "secret channel load");
}

QCoro::Task<> SecretChannelScope::load() {
    const auto guard = lifetime_.guard();
    const QString id = opening_.channelId;
    auto asking = guarded(guard, account_.getUserId());
    auto reading = guarded(guard, db_.run(storage::q::cachedSecretChannelReaders, id));
    auto dating = guarded(guard, db_.run(storage::q::conversationPredatesDevice, id));
    // Results stay in locals until the reads are done; one that throws leaves facts_ and secret_
    // untouched and ready still false.
    const std::optional<QString> self = co_await std::move(asking);
    const std::optional<QStringList> readers = co_await std::move(reading);
    const bool predates = co_await std::move(dating);
    bool moderates = false;
    if (self) {
        auto checking = guarded(guard, db_.run(storage::q::moderates, id, *self));
        moderates = co_await std::move(checking);
    }
    facts_.known = true;
    facts_.ownUserId = self;
    facts_.moderates = moderates;
    facts_.predatesDevice = predates;
    secret_.ready = true;
    secret_.readers = readers.value_or(QStringList());
    // Must follow the readers: three cached readers give 2, and a missing list, stored as empty,
    // gives 0.
    facts_.header->memberCount = secret_.readerCount();
    // Published before the roster is asked for, so a slow or failing server doesn't hold back the
    // cached facts.
    changed();
    watchMarks();
    auto rostering = guarded(guard, loadRoster());
    co_await std::move(rostering);
}

void SecretChannelScope::watchMarks() {
    marksWatch_.cancel();
    if (!facts_.ownUserId) return;
    const QString id = opening_.channelId;
    const QString self = *facts_.ownUserId;
    const storage::Watch<bool> watch(
        &db_, {QStringLiteral("server_channels")},
        [id, self](storage::Conn& c) { return storage::q::moderates(c, id, self); }, true);
    marksWatch_ = watch.listen([this](bool moderates) {
        // A value equal to the one load() or an earlier round stored tells listeners nothing, so
        // it stops here.
        if (moderates == facts_.moderates) return;
        facts_.moderates = moderates;
        changed();
    });
}

QCoro::Task<> SecretChannelScope::loadRoster() {
    std::vector<ServerMember> members;
    try {
        auto listing = guarded(lifetime_, roster_.members(opening_.serverId));
        members = co_await std::move(listing);
    } catch (...) {
        // The names stay as they were (users go by their short labels), or
        // the room is gone.
        co_return;
    }
    QHash<QString, QString> names;
    QHash<QString, QString> handles;
    for (const auto& m : members) {
        names.insert(m.userId,
                     resolveUserName(m.displayName.value_or(QString()), m.userId, m.username.value_or(QString())));
        if (m.username && !m.username->isEmpty()) handles.insert(m.userId, *m.username);
    }
    // None listed: the held owner stays.
    if (const auto owner = ownerOf(members)) secret_.ownerId = owner;
    // Copied here because the labels take the moved map two lines down; moving first would leave
    // nothing to look up.
    secret_.names = names;
    secret_.handles = std::move(handles);
    facts_.labels.setLabels(std::move(names));
    changed();
}

// The parameter is empty once scope_ has taken it, so store_ and holder_ are built from scope_,
// which must stay declared before them.
SecretChannelBloc::SecretChannelBloc(storage::AppDatabase& db, std::unique_ptr<SecretChannelScope> scope,
                                     social::WindowStates& window, ReadReceiptToggleService& receipts, Clock& clock)
    : scope_(std::move(scope)), store_(db, scope_->roomId()), holder_(*scope_, store_, window, receipts, clock) {}

SecretChannelBloc::~SecretChannelBloc() {
    holder_.close();
}

}  // namespace kavru::secret_channel
