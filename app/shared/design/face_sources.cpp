/*
 * Keeps a picture, a display name and a deletion mark current for the views, fed by a face
 * directory and an avatar cache. Setting an id, a kind or the services ends the old subscription,
 * takes what is already known at once, then subscribes for later changes. A new picture stamp
 * starts an asynchronous load, and a generation counter drops loads that have been overtaken. Both
 * sources share the deletion watch, which can change its mark silently while being re-aimed, so
 * the callers announce that themselves.
 */
#include "shared/design/face_sources.h"

#include "shared/design/engine_services.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "l10n/app_localizations.h"
#include "core/text/user_labels.h"
#include "shared/design/design_texts.h"

namespace kavru {

QString deletedAccountName(const QString& language) {
    return kDeletedAccountText.pick(language);
}

// Trims the id as DeletedUserWatch::watch does, so " 42 " and "42" get the same answer; a blank id
// or a null directory gives false.
bool isKnownDeletedUser(media::FaceReads* directory, const QString& userId) {
    const QString id = userId.trimmed();
    return directory && !id.isEmpty() && directory->knownDeleted(id);
}

// ---- DeletedUserWatch

void DeletedUserWatch::watch(media::FaceReads* directory, const QString& rawId, bool readsRow) {
    const QString id = rawId.trimmed();
    if (id == userId_ && subscription_.active()) return;
    userId_ = id;
    subscription_.cancel();
    // Set without calling onChange_, so a caller that shows the mark has to compare or notify
    // after watch() returns.
    deleted_ = directory && !id.isEmpty() && directory->knownDeleted(id);
    if (!directory || id.isEmpty()) return;
    subscription_ = directory->watchDeleted(id, [this](bool deleted) {
        // A delivery that repeats the mark taken above is dropped, so onChange_ runs on real
        // changes.
        if (deleted == deleted_) return;
        deleted_ = deleted;
        if (onChange_) onChange_(deleted);
    });
    // The read's result is discarded, because the answer is expected through watchDeleted; that is
    // why the subscription is made first. A user already known as deleted needs no read.
    if (readsRow && !deleted_) {
        auto guard = lifetime_.guard();
        spawn(
            [](media::FaceReads* d, QString userId, LifetimeGuard g) -> QCoro::Task<> {
                // The lambda captures nothing: its parameters are copied into the coroutine's
                // frame, while captures would be gone with the temporary lambda after the first
                // suspension.
                co_await d->isDeleted(userId);
                (void)g;
            }(directory, id, guard),
            "deleted user read");
    }
}

// ---- FaceSource

FaceSource::FaceSource(QObject* parent) : QObject(parent), watch_([this](bool) { emit deletedChanged(); }) {}

FaceSource::~FaceSource() {
    watch_.dispose();
}

void FaceSource::setServices(media::FaceReads* directory, media::AvatarReads* cache) {
    directory_ = directory;
    cache_ = cache;
    subscribe();
}

// ownerIdChanged is also the signal for changed services and a changed kind, so its listeners
// can't assume that the id differs.
void FaceSource::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    setServices(services ? services->faces() : nullptr, services ? services->avatars() : nullptr);
    emit ownerIdChanged();
}

void FaceSource::setOwnerId(const QString& id) {
    if (id == ownerId_) return;
    ownerId_ = id;
    emit ownerIdChanged();
    subscribe();
}

QString FaceSource::kindName() const {
    switch (kind_) {
    case FaceKind::group:
        return QStringLiteral("group");
    case FaceKind::server:
        return QStringLiteral("server");
    case FaceKind::user:
        break;
    }
    return QStringLiteral("user");
}

// Any name other than exactly "group" or "server" means user, including an empty one.
void FaceSource::setKindName(const QString& kind) {
    const FaceKind k = kind == QLatin1String("group")    ? FaceKind::group
                       : kind == QLatin1String("server") ? FaceKind::server
                                                         : FaceKind::user;
    if (k == kind_) return;
    kind_ = k;
    emit ownerIdChanged();
    subscribe();
}

void FaceSource::subscribe() {
    stamps_.cancel();
    // Outdates a load still running for the former owner. If it started as generation 4, this
    // makes the counter 5, and its result is dropped when it returns.
    ++generation_;
    media::FaceReads* dir = directory();
    media::AvatarReads* avatarCache = cache();
    // Start from the bytes the cache already holds for the stamp the
    // directory already knows.
    std::optional<QByteArray> remembered;
    if (dir && avatarCache && !ownerId_.isEmpty())
        remembered = avatarCache->peekBytes(kind_, ownerId_, dir->knownStamp(kind_, ownerId_));
    // With nothing remembered this is empty, which clears the former owner's picture at once
    // instead of leaving it up until the new load ends.
    const QByteArray start = remembered.value_or(QByteArray());
    if (start != bytes_) {
        bytes_ = start;
        emit bytesChanged();
    }
    // Needed because watch() sets the mark without a callback; moving from a deleted user to a
    // group has to be announced here.
    const bool wasDeleted = watch_.deleted();
    // Only users have a deletion mark. The null directory and empty id reset the watch to false
    // for groups and servers.
    if (kind_ == FaceKind::user)
        watch_.watch(dir, ownerId_, false);
    else
        watch_.watch(nullptr, QString(), false);
    if (wasDeleted != watch_.deleted()) emit deletedChanged();
    // Comes last, so a load started by a delivered stamp gets a generation newer than the one set
    // above.
    if (dir && !ownerId_.isEmpty())
        stamps_ = dir->watchStamp(kind_, ownerId_, [this](const std::optional<QString>& s) { onStamp(s); });
}

void FaceSource::onStamp(const std::optional<QString>& stamp) {
    media::AvatarReads* avatarCache = cache();
    if (!avatarCache) return;
    // Each stamp takes a new number, so with two loads running the later stamp wins, whichever
    // finishes first.
    const uint64_t g = ++generation_;
    auto guard = lifetime_.guard();
    spawn(
        [](FaceSource* self, media::AvatarReads* c, FaceKind kind, QString id, std::optional<QString> s, uint64_t gen,
           LifetimeGuard alive) -> QCoro::Task<> {
            std::optional<QByteArray> bytes = co_await guarded(alive, c->bytesFor(kind, id, s));
            if (gen != self->generation_) co_return;  // a newer load
            self->apply(std::move(bytes));
        }(this, avatarCache, kind_, ownerId_, stamp, g, guard),
        "avatar load");
}

// No bytes and empty bytes both end as an empty array. A new stamp with an unchanged picture sends
// no signal.
void FaceSource::apply(std::optional<QByteArray> bytes) {
    const QByteArray next = bytes.value_or(QByteArray());
    if (next == bytes_) return;
    bytes_ = next;
    emit bytesChanged();
}

// ---- UserNameSource

UserNameSource::UserNameSource(QObject* parent) : QObject(parent), watch_([this](bool) { emit nameChanged(); }) {}

void UserNameSource::setDirectory(media::FaceReads* directory) {
    directory_ = directory;
    subscribe();
}

void UserNameSource::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    setDirectory(services ? services->faces() : nullptr);
    emit nameChanged();
}

QString UserNameSource::resolve(const std::optional<QString>& known) const {
    // A directory name equal to the short label made from the id counts as no name, so the
    // caller's fallback is preferred. This reads userId_, which has to be set before resolving.
    if (known && !known->isEmpty() && *known != shortUserLabel(userId_)) return *known;
    return fallback_;
}

void UserNameSource::setUserId(const QString& id) {
    if (id == userId_) return;
    userId_ = id;
    subscribe();
}

void UserNameSource::setFallbackName(const QString& name) {
    if (name == fallback_) return;
    fallback_ = name;
    // lastKnown_ holds the directory's unfiltered answer, so a new fallback can be weighed against
    // it without asking again.
    resolved_ = resolve(lastKnown_);
    emit nameChanged();
}

void UserNameSource::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit nameChanged();
}

// The deletion mark outranks any name. resolved_ is still kept up to date behind it and shows
// again if the mark is lifted.
QString UserNameSource::name() const {
    return deleted() ? deletedAccountName(language_) : resolved_;
}

void UserNameSource::subscribe() {
    names_.cancel();
    media::FaceReads* dir = directory();
    lastKnown_ = dir && !userId_.isEmpty() ? dir->knownName(userId_) : std::nullopt;
    resolved_ = resolve(lastKnown_);
    watch_.watch(dir, userId_, false);
    if (dir && !userId_.isEmpty()) {
        names_ = dir->watchName(userId_, [this](const QString& received) {
            lastKnown_ = received;
            const QString next = resolve(received);
            if (next == resolved_) return;
            resolved_ = next;
            emit nameChanged();
        });
    }
    // Sent even if the name is the same, since the watch may have changed its mark without a
    // callback.
    emit nameChanged();
}

// QML calls this before it assigns the item's properties, so the services are in place when the
// owner id arrives and setOwnerId subscribes with them.
void FaceSource::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

void UserNameSource::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru
