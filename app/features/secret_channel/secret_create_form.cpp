/*
 * Holds the state behind two screens that choose a secret channel's readers: the creation form and
 * the picker for an existing channel. The form loads the user's id and the server's members first;
 * owner, candidates, chips and counts are not stored but worked out from these and the picked ids
 * on each read, so one changed signal refreshes the whole view. Creating runs as a coroutine that
 * ends in done or in an error line. The picker calls no service: it works on the members handed to
 * it and answers through a signal.
 */
#include "features/secret_channel/secret_create_form.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/network/api_exception.h"
#include "core/network/refusal_texts.h"
#include "features/secret_channel/secret_channel_texts.h"
#include "shared/theme/theme_controller.h"

#include <QVariantMap>

namespace kavru::secret_channel {

namespace {
constexpr char kFullCode[] = "SECRET_CHANNEL_FULL";

// Rethrowing is the way to look inside an exception_ptr. The pointer must not be null; creating
// asks only after a failure was caught. An error that is not an ApiException counts as not full.
bool refusedAsFull(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.code() == QLatin1String(kFullCode);
    } catch (...) {
        return false;
    }
}
}  // namespace

// The count leaves out both the user and the owner. No owner name means that the user owns the
// server or that the owner is unknown. With owner Ada, a count of 0 names the user and Ada, and a
// count of 3 names the user, Ada and the text for 3 readers.
QString secretChannelSummaryLine(const AppLocalizations& texts, const std::optional<QString>& ownerName, int count) {
    const QString readers = kReaderCount.pick(texts, count);
    if (!ownerName) return count == 0 ? kSummaryYou.pick(texts) : kSummaryYouAnd.pick(texts).arg(readers);
    if (count == 0) return kSummaryYouAnd.pick(texts).arg(*ownerName);
    // Both values go in with one call, so a "%2" inside the owner's name is not taken for a
    // placeholder.
    return kSummaryYouOwnerAnd.pick(texts).arg(*ownerName, readers);
}

// ------------------------------------------------------------ creation

SecretCreateForm::SecretCreateForm(SecretChannelService& service, ThemeController& theme, QString serverId,
                                   QObject* parent)
    : QObject(parent), service_(service), theme_(theme), serverId_(std::move(serverId)) {
    connect(&theme_, &ThemeController::languageChanged, this, &SecretCreateForm::changed);
}

// Ends the lifetime before the members go, so that a load or creation still waiting leaves through
// OwnerGone and does not touch the destroyed form.
SecretCreateForm::~SecretCreateForm() {
    lifetime_.end();
}

const AppLocalizations& SecretCreateForm::texts() const {
    return lookupAppLocalizations(theme_.language());
}

void SecretCreateForm::load() {
    spawn(loading(), "secret channel form members");
}

QCoro::Task<> SecretCreateForm::loading() {
    const auto guard = lifetime_.guard();
    try {
        // The user's id is stored before the members are asked for, so it stays known even if the
        // second read fails.
        auto asking = guarded(guard, service_.ownUserId());
        me_ = co_await std::move(asking);
        auto listing = guarded(guard, service_.members(serverId_));
        members_ = co_await std::move(listing);
    } catch (const OwnerGone&) {
        co_return;
    } catch (...) {
        // The list stays empty: nobody can be picked yet.
    }
    emit changed();
}

std::optional<QString> SecretCreateForm::ownerId() const {
    return ownerOf(members_);
}

// False while either id is unknown. The user is then counted as a reader, which makes the limit
// stricter rather than looser until the load is through.
bool SecretCreateForm::userIsOwner() const {
    const auto owner = ownerId();
    return me_ && owner && *me_ == *owner;
}

// Empty both for an unknown owner and for a user who is the owner, so the chips, the pick line and
// the summary need just one check for whether to name somebody else.
std::optional<QString> SecretCreateForm::ownerName() const {
    const auto owner = ownerId();
    if (!owner || userIsOwner()) return std::nullopt;
    for (const auto& m : members_)
        if (m.userId == *owner) return memberLabel(m);
    return std::nullopt;
}

QString SecretCreateForm::stepTitle() const {
    return (step_ == 0 ? kStepReaders : kStepName).pick(texts());
}

// The user and the owner are left out because they read the channel without being picked. The
// search only hides rows: a picked member who does not match stays in chosen_ and is checked again
// once the query allows the row.
QVariantList SecretCreateForm::candidates() const {
    QStringList excluded;
    if (me_) excluded << *me_;
    if (const auto owner = ownerId()) excluded << *owner;
    QVariantList out;
    for (const auto& m : readerCandidates(members_, excluded)) {
        const QString label = memberLabel(m);
        if (!labelMatches(label, query_)) continue;
        out << QVariantMap{{QStringLiteral("id"), m.userId},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("checked"), chosen_.contains(m.userId)}};
    }
    return out;
}

QStringList SecretCreateForm::chips() const {
    QStringList out{kYouChip.pick(texts())};
    if (const auto owner = ownerName()) out << *owner;
    return out;
}

QString SecretCreateForm::pickLine() const {
    const auto owner = ownerName();
    return owner ? kPickWithOwner.pick(texts()).arg(*owner) : kPickOwnerSelf.pick(texts());
}

// For a user who is not the owner, 49 picked give 50, which still fits, and 50 picked give 51,
// which is full. The owner may pick all 50.
int SecretCreateForm::chosenCount() const {
    return creationReaderCount(static_cast<int>(chosen_.size()), userIsOwner());
}

bool SecretCreateForm::full() const {
    return overReaderLimit(chosenCount());
}

QString SecretCreateForm::countLine() const {
    return kChosenLine.pick(texts()).arg(chosenCount());
}

// Passes the bare number of picked members, not chosenCount, because the summary text already
// names the user separately.
QString SecretCreateForm::summary() const {
    return secretChannelSummaryLine(texts(), ownerName(), static_cast<int>(chosen_.size()));
}

void SecretCreateForm::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit changed();
}

void SecretCreateForm::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit changed();
}

// A pick beyond the limit is accepted here; full then turns true and the next step stays closed
// until somebody is unpicked. While busy the choice is frozen.
void SecretCreateForm::toggle(const QString& userId) {
    if (busy_) return;
    if (!chosen_.removeOne(userId)) chosen_ << userId;
    emit changed();
}

void SecretCreateForm::next() {
    if (!nextEnabled() || step_ != 0) return;
    // Clears what a refused creation left behind, such as the line shown after a full channel sent
    // the user back to the readers.
    errorLine_.clear();
    step_ = 1;
    emit changed();
}

void SecretCreateForm::back() {
    if (busy_ || step_ != 1) return;
    step_ = 0;
    emit changed();
}

// Works only from the name step. A name of blanks alone counts as missing and sends no request.
// busy_ is set before the coroutine starts, so a second press returns at the first check.
void SecretCreateForm::create() {
    if (busy_ || step_ != 1) return;
    const QString trimmed = name_.trimmed();
    if (trimmed.isEmpty()) {
        errorLine_ = kNameRequired.pick(texts());
        emit changed();
        return;
    }
    errorLine_.clear();
    busy_ = true;
    emit changed();
    spawn(creating(trimmed), "secret channel create");
}

// Takes the name by value, since the caller's local string is gone once the coroutine is
// suspended.
QCoro::Task<> SecretCreateForm::creating(QString name) {
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        auto making = guarded(guard, service_.create(serverId_, name, chosen_));
        co_await std::move(making);
    } catch (const OwnerGone&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // On success busy_ stays true, so toggle, back and a second create do nothing while the form
    // closes.
    if (!failure) {
        service_.refreshChannels(serverId_);
        emit done();
        co_return;
    }
    errorLine_ = apiFailureLine(texts(), failure);
    busy_ = false;
    // A full channel goes back to the readers, so that some can be unpicked.
    if (refusedAsFull(failure)) step_ = 0;
    emit changed();
}

// --------------------------------------------------------- add readers

SecretReaderPicker::SecretReaderPicker(std::vector<ServerMember> candidates, int alreadyChosen, ThemeController& theme,
                                       QObject* parent)
    : QObject(parent), candidates_(std::move(candidates)), alreadyChosen_(alreadyChosen), theme_(theme) {
    connect(&theme_, &ThemeController::languageChanged, this, &SecretReaderPicker::changed);
}

const AppLocalizations& SecretReaderPicker::texts() const {
    return lookupAppLocalizations(theme_.language());
}

// Unlike the creation form, this excludes nobody itself: whoever builds the picker decides who is
// in the list.
QVariantList SecretReaderPicker::candidates() const {
    QVariantList out;
    for (const auto& m : candidates_) {
        const QString label = memberLabel(m);
        if (!labelMatches(label, query_)) continue;
        out << QVariantMap{{QStringLiteral("id"), m.userId},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("checked"), chosen_.contains(m.userId)}};
    }
    return out;
}

// The outer loop runs over the picked ids, which gives picking order. The search query plays no
// part, so a picked member stays visible as a chip while the row is filtered out.
QVariantList SecretReaderPicker::chips() const {
    QVariantList out;
    for (const QString& id : chosen_)
        for (const auto& m : candidates_)
            if (m.userId == id)
                out << QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("label"), memberLabel(m)}};
    return out;
}

// Shows the total after adding: 47 present readers and 3 picked give 50, which may be added; a
// fourth gives 51 and closes canAdd.
QString SecretReaderPicker::countLine() const {
    return kAfterAdding.pick(texts()).arg(after());
}

QString SecretReaderPicker::addLabel() const {
    return kAddCount.pick(texts()).arg(chosen_.size());
}

void SecretReaderPicker::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit changed();
}

void SecretReaderPicker::toggle(const QString& userId) {
    if (!chosen_.removeOne(userId)) chosen_ << userId;
    emit changed();
}

// Checks canAdd again, so a call with nothing picked or with too many emits no answer.
void SecretReaderPicker::confirm() {
    if (canAdd()) emit answered(chosen_);
}

}  // namespace kavru::secret_channel
