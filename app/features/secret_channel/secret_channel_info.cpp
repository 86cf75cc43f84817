/*
 * Holds the reader list of one secret channel and runs the user's changes to it, one at a time.
 * load() finds out who the user is and who the members are; labels, the owner and the offered
 * controls are computed from that on each read, so one changed() refreshes them together. Every
 * change goes through startChange and runChange, which own the busy flag, the error line and the
 * closing signal, while takeReaders, leaving and deleting do the actual work.
 */
#include "features/secret_channel/secret_channel_info.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/network/refusal_texts.h"
#include "core/text/user_labels.h"
#include "features/secret_channel/secret_channel_texts.h"
#include "shared/theme/theme_controller.h"

#include <QVariantMap>

namespace kavru::secret_channel {

// readers_ and isReader_ are read from opening_, not from the parameter, which is already moved
// from; this relies on opening_ being declared before them. A language change emits changed() so
// that the worded lines are read again.
SecretChannelInfo::SecretChannelInfo(SecretChannelService& service, ThemeController& theme, SecretInfoOpening opening,
                                     QObject* parent)
    : QObject(parent),
      service_(service),
      theme_(theme),
      opening_(std::move(opening)),
      readers_(opening_.readers),
      isReader_(opening_.isReader) {
    connect(&theme_, &ThemeController::languageChanged, this, &SecretChannelInfo::changed);
}

SecretChannelInfo::~SecretChannelInfo() {
    // Ended before the members are destroyed, so that guarded work still waiting stops with
    // OwnerGone instead of writing to them.
    lifetime_.end();
}

const AppLocalizations& SecretChannelInfo::texts() const {
    return lookupAppLocalizations(theme_.language());
}

QString SecretChannelInfo::failureLine(const std::exception_ptr& error) const {
    return apiFailureLine(texts(), error);
}

// May be called again after a failure: the failed state is dropped before the new read starts.
void SecretChannelInfo::load() {
    loading_ = true;
    failed_ = false;
    emit changed();
    spawn(readMembers(), "secret channel info members");
}

// Both answers are needed: if either request fails the whole load counts as failed, though me_ may
// already be set. OwnerGone returns without touching any field, since the object may no longer
// exist.
QCoro::Task<> SecretChannelInfo::readMembers() {
    const auto guard = lifetime_.guard();
    try {
        auto asking = guarded(guard, service_.ownUserId());
        me_ = co_await std::move(asking);
        auto listing = guarded(guard, service_.members(opening_.serverId));
        members_ = co_await std::move(listing);
    } catch (const OwnerGone&) {
        co_return;
    } catch (...) {
        loading_ = false;
        failed_ = true;
        emit changed();
        co_return;
    }
    loading_ = false;
    emit changed();
}

bool SecretChannelInfo::iAmOwner() const {
    const auto owner = ownerId();
    // Both must be known first; two empty optionals would compare equal and make an unknown user
    // the owner.
    return me_ && owner && *me_ == *owner;
}

// Falls back to a short form of the id for a reader who is not in the member list, or while that
// list isn't loaded.
QString SecretChannelInfo::labelOf(const QString& userId) const {
    for (const auto& m : members_)
        if (m.userId == userId) return memberLabel(m);
    return shortUserLabel(userId);
}

SecretInfoControls SecretChannelInfo::controls() const {
    return secretInfoControls(isReader_, opening_.manager, iAmOwner());
}

QString SecretChannelInfo::titleLine() const {
    return readerLine(texts(), chosenReaders(readers_, ownerId()));
}

QString SecretChannelInfo::countLine() const {
    return kOfFifty.pick(texts()).arg(chosenReaders(readers_, ownerId()));
}

QString SecretChannelInfo::sectionLine() const {
    return kReadersOfFifty.pick(texts()).arg(chosenReaders(readers_, ownerId()));
}

QString SecretChannelInfo::ownerLine() const {
    const auto owner = ownerId();
    if (!owner) return {};
    const QString label = labelOf(*owner);
    if (opening_.serverName.isEmpty()) return kOwnerSecretHere.pick(texts()).arg(label);
    // The two-argument arg() fills both places in one pass, so a "%1" inside a server name isn't
    // replaced by the label.
    return kOwnerSecretIn.pick(texts()).arg(opening_.serverName, label);
}

QVariantList SecretChannelInfo::rows() const {
    const auto owner = ownerId();
    // Whether removal is offered at all is the same for every row; the user's own row and the
    // owner's are still excluded one by one below.
    const bool mayRemove = controls().removeReaders;
    QVariantList out;
    auto row = [&](const QString& id) {
        const bool own = me_ && id == *me_;
        const bool isOwner = owner && id == *owner;
        return QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("label"), labelOf(id)},
                           {QStringLiteral("own"), own},
                           {QStringLiteral("owner"), isOwner},
                           {QStringLiteral("removable"), mayRemove && !own && !isOwner}};
    };
    // With owner b and readers a, b, c the rows come out as b, a, c. An owner who is not a reader
    // gets no row.
    if (owner && readers_.contains(*owner)) out << row(*owner);
    for (const QString& id : readers_)
        if (!owner || id != *owner) out << row(id);
    return out;
}

QString SecretChannelInfo::removeQuestion(const QString& userId) const {
    return kRemoveQuestion.pick(texts()).arg(labelOf(userId), opening_.channelName);
}

QString SecretChannelInfo::leaveQuestion() const {
    return kLeaveQuestion.pick(texts()).arg(opening_.channelName);
}

QString SecretChannelInfo::deleteQuestion() const {
    return kDeleteQuestion.pick(texts()).arg(opening_.channelName);
}

QObject* SecretChannelInfo::readerPicker() {
    // Each call makes a new picker. The old one is deleted only once control is back in the event
    // loop, and the QPointer turns null if it went some other way.
    if (picker_) picker_->deleteLater();
    QStringList excluded = readers_;
    // The owner is never a candidate, even when absent from the reader list.
    if (const auto owner = ownerId()) excluded << *owner;
    picker_ =
        new SecretReaderPicker(readerCandidates(members_, excluded), chosenReaders(readers_, ownerId()), theme_, this);
    connect(picker_, &SecretReaderPicker::answered, this, &SecretChannelInfo::addReaders);
    return picker_;
}

void SecretChannelInfo::addMyself() {
    // Does nothing until load() has learned the user's id.
    if (me_) addReaders({*me_});
}

void SecretChannelInfo::addReaders(const QStringList& userIds) {
    if (userIds.isEmpty()) return;
    // The ids are captured by value because the task may outlive the caller's list.
    startChange("secret channel add readers", [this, userIds](LifetimeGuard guard) {
        return takeReaders(std::move(guard), service_.addReaders(opening_.channelId, userIds));
    });
}

void SecretChannelInfo::remove(const QString& userId) {
    if (userId.isEmpty()) return;
    startChange("secret channel remove reader", [this, userId](LifetimeGuard guard) {
        return takeReaders(std::move(guard), service_.removeReader(opening_.channelId, userId));
    });
}

void SecretChannelInfo::leave() {
    startChange("secret channel leave", [this](LifetimeGuard guard) { return leaving(std::move(guard)); });
}

void SecretChannelInfo::deleteChannel() {
    startChange("secret channel delete", [this](LifetimeGuard guard) { return deleting(std::move(guard)); });
}

void SecretChannelInfo::startChange(const char* what, Change change) {
    if (busy_) return;
    // Set before the task is spawned, so a second request is dropped, not queued, from this moment
    // on.
    busy_ = true;
    emit changed();
    spawn(runChange(std::move(change)), what);
}

// The change is a by-value parameter, so the captures of its lambda live in this frame until the
// task is finished.
QCoro::Task<> SecretChannelInfo::runChange(Change change) {
    const auto guard = lifetime_.guard();
    try {
        auto running = guarded(guard, change(guard));
        if (!co_await std::move(running)) {
            // Left or deleted: the info closes, still busy.
            emit gone();
            co_return;
        }
        // Cleared on success only: an earlier error line stays up while the next attempt runs.
        error_.clear();
    } catch (const OwnerGone&) {
        co_return;
    } catch (...) {
        // Refused: what is shown (and stored) stays as it was.
        error_ = failureLine(std::current_exception());
    }
    busy_ = false;
    emit changed();
}

QCoro::Task<bool> SecretChannelInfo::takeReaders(LifetimeGuard guard, QCoro::Task<QStringList> answer) {
    auto answering = guarded(guard, std::move(answer));
    // The service's list replaces the shown one wholesale.
    readers_ = co_await std::move(answering);
    // Recomputed from the new list, so adding oneself or being removed switches the offered
    // controls. An unknown user counts as not a reader.
    isReader_ = me_ && readers_.contains(*me_);
    service_.refreshChannels(opening_.serverId);
    co_return true;
}

QCoro::Task<bool> SecretChannelInfo::leaving(LifetimeGuard guard) {
    // The service is given "me" in place of an id, so leaving doesn't depend on me_ being loaded.
    auto removing = guarded(guard, service_.removeReader(opening_.channelId, QStringLiteral("me")));
    co_await std::move(removing);
    // Only now, once the service let the user go, the local copy is cleared;
    // the channel goes from the screens even when that could not be done now.
    try {
        auto clearing = guarded(guard, service_.clearLocally(opening_.channelId));
        co_await std::move(clearing);
    } catch (const OwnerGone&) {
        // Rethrown so that runChange stops silently; swallowing it here would let it emit gone()
        // on a destroyed object.
        throw;
    } catch (...) {}
    // False makes runChange emit gone() and leave busy_ set.
    co_return false;
}

// A refusal is thrown past this method to runChange, which shows it and keeps the info open.
QCoro::Task<bool> SecretChannelInfo::deleting(LifetimeGuard guard) {
    auto deleting = guarded(guard, service_.deleteChannel(opening_.channelId));
    co_await std::move(deleting);
    // The channel list's next sync clears the local copy.
    co_return false;
}

}  // namespace kavru::secret_channel
