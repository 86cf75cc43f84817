/*
 * Decides what a conversation's row and header offer, and carries those actions out. The plain
 * functions at the top hold the rules and take their input as arguments. ConversationVerbs feeds
 * them the peer's state from the block list and the face directory, plus the texts of the theme's
 * current language, and returns strings, numbers and flags to QML. It caches no answers: a query
 * reads afresh, and revision_ with changed() tells bindings when to ask again. Calls run as a
 * coroutine that reports back through a JS callback, while pages open through the navigation and
 * group creation ports.
 */
#include "features/conversations/conversation_verbs.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/text/user_labels.h"
#include "features/account/block_actions.h"
#include "features/conversations/conversation_rows.h"
#include "features/conversations/conversations_ports.h"
#include "l10n/app_localizations.h"
#include "core/media/face_reads.h"
#include "shared/design/face_sources.h"
#include "shared/theme/theme_controller.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace kavru::conversations {

// The order of the push_backs is the menu order. A blocked peer with a known id gets viewProfile
// and block: the call goes but block stays, since the same verb serves to unblock. A deleted peer
// is left with viewProfile alone.
std::vector<ConversationVerb> conversationVerbs(bool isGroup, const QString& peerId, const PeerFacts& peer) {
    if (isGroup) return {ConversationVerb::groupInfo};
    std::vector<ConversationVerb> verbs{ConversationVerb::viewProfile};
    if (!peer.deleted && !peer.blocked) verbs.push_back(ConversationVerb::call);
    if (!peerId.isEmpty() && !peer.deleted) verbs.push_back(ConversationVerb::block);
    return verbs;
}

QString verbKey(ConversationVerb verb) {
    switch (verb) {
    case ConversationVerb::groupInfo:
        return QStringLiteral("row-group-info");
    case ConversationVerb::viewProfile:
        return QStringLiteral("row-view-profile");
    case ConversationVerb::call:
        return QStringLiteral("row-call");
    case ConversationVerb::block:
        return QStringLiteral("row-block");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that
    // checks switch coverage can point out a new verb that has no key yet.
    return {};
}

bool offersCallButtons(bool isGroup, const PeerFacts& peer) {
    return !isGroup && !peer.deleted && !peer.blocked;
}

// A count of 0 is still a count: a group with 0 members gets 64, and only an absent count gives
// 56.
int conversationHeaderHeight(bool dense, bool isGroup, std::optional<int64_t> memberCount) {
    if (dense) return 48;
    return isGroup && !memberCount ? 56 : 64;
}

QString conversationHeaderSubtitle(bool isGroup, std::optional<int64_t> memberCount, const QString& presenceWord,
                                   const AppLocalizations& texts) {
    if (isGroup) return memberCount ? conversations::memberCountText(*memberCount, texts) : QString();
    return presenceWord;
}

// Both values are trimmed before they are compared, so name " ana " with handle "ana" gives
// "@ana". The comparison is case-sensitive: name "Ana" with handle "ana" gives "Ana". Absent and
// blank values are treated alike.
QString blockLabelFor(const std::optional<QString>& knownName, const std::optional<QString>& knownHandle,
                      const QString& peerId) {
    const QString name = knownName.value_or(QString()).trimmed();
    const QString handle = knownHandle.value_or(QString()).trimmed();
    // The directory names a user without a display name by their username.
    if (!name.isEmpty() && name != handle) return name;
    if (!handle.isEmpty()) return u'@' + handle;
    return shortUserLabel(peerId);
}

ConversationVerbs::ConversationVerbs(ThemeController& theme, media::FaceReads* faces, account::Blocks& blocks,
                                     CallPlacing& calls, const FrameEncryption& encryption,
                                     ConversationNavigation& navigation, GroupCreation& groupCreation, QObject* parent)
    : QObject(parent),
      theme_(theme),
      faces_(faces),
      blocks_(blocks),
      calls_(calls),
      encryption_(encryption),
      navigation_(navigation),
      groupCreation_(groupCreation) {
    // Its screen owns it; the views only read it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // The count rises before the signal, so a binding that re-reads revision on changed() sees a
    // new value.
    blockChanges_ = blocks_.watch([this] {
        ++revision_;
        emit changed();
    });
    // Subtitles, counts and tooltips are built in the theme's language, so a language change must
    // make bindings ask again too. With this object as context, the connection ends when it is
    // destroyed.
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        ++revision_;
        emit changed();
    });
}

ConversationVerbs::~ConversationVerbs() = default;

// An empty id is not looked up and gives both facts as false; conversationVerbs then still offers
// a call, but no block.
PeerFacts ConversationVerbs::peerFacts(const QString& peerId) const {
    PeerFacts peer;
    peer.deleted = !peerId.isEmpty() && isKnownDeletedUser(faces_, peerId);
    peer.blocked = !peerId.isEmpty() && blocks_.isBlocked(peerId);
    return peer;
}

QStringList ConversationVerbs::actionKeys(bool isGroup, const QString& peerId) const {
    QStringList keys;
    for (ConversationVerb verb : conversationVerbs(isGroup, peerId, peerFacts(peerId))) keys << verbKey(verb);
    return keys;
}

bool ConversationVerbs::offersCalls(bool isGroup, const QString& peerId) const {
    return offersCallButtons(isGroup, peerFacts(peerId));
}

bool ConversationVerbs::peerBlocked(const QString& peerId) const {
    return peerFacts(peerId).blocked;
}

// QML passes a plain int, so a negative count stands for none: for a group that is not dense, -1
// gives 56 and 0 gives 64.
int ConversationVerbs::headerHeight(bool dense, bool isGroup, int memberCount) const {
    return conversationHeaderHeight(dense, isGroup,
                                    memberCount < 0 ? std::nullopt : std::optional<int64_t>(memberCount));
}

QString ConversationVerbs::headerSubtitle(bool isGroup, int memberCount, const QString& presenceWord) const {
    return conversationHeaderSubtitle(isGroup, memberCount < 0 ? std::nullopt : std::optional<int64_t>(memberCount),
                                      presenceWord, lookupAppLocalizations(theme_.language()));
}

QString ConversationVerbs::memberCountText(int memberCount) const {
    // The name is qualified because the unqualified one would find this member. Unlike in
    // headerSubtitle, a negative count is raised to 0 rather than dropped.
    return conversations::memberCountText(std::max(memberCount, 0), lookupAppLocalizations(theme_.language()));
}

QString ConversationVerbs::blockLabel(const QString& peerId) const {
    // Without a face directory both values are absent, and the label falls back to the short form
    // of the id.
    return blockLabelFor(faces_ ? faces_->knownName(peerId) : std::nullopt,
                         faces_ ? faces_->knownHandle(peerId) : std::nullopt, peerId);
}

QString ConversationVerbs::blockHandle(const QString& peerId) const {
    const auto handle = faces_ ? faces_->knownHandle(peerId) : std::nullopt;
    return handle ? handle->trimmed() : QString();
}

QString ConversationVerbs::callTooltip(const QString& label) const {
    return callButtonTooltip(encryption_, lookupAppLocalizations(theme_.language()), label);
}

// Does not hand back the outcome, which reaches the caller only through done. QPointer turns null
// if the view is destroyed meanwhile.
void ConversationVerbs::placeCall(QObject* view, const QString& conversationId, bool video, const QJSValue& done) {
    spawn(runCall(QPointer<QObject>(view), conversationId, video, done), "place a call from a conversation");
}

// The parameters are taken by value because the coroutine can go on after placeCall has returned,
// when references to its arguments may dangle.
QCoro::Task<> ConversationVerbs::runCall(QPointer<QObject> view, QString conversationId, bool video, QJSValue done) {
    // Taken before the first suspension, because the code after the co_await still reads theme_
    // through this object.
    const auto guard = lifetime_.guard();
    std::optional<CallRefusal> refusal;
    auto placing = calls_.place(conversationId, video, view);
    refusal = co_await guarded(guard, std::move(placing));
    // If the view was destroyed during the wait, done is not called, whatever the outcome.
    if (view.isNull()) co_return;
    if (done.isCallable()) {
        done.call({refusal ? callRefusalText(*refusal, lookupAppLocalizations(theme_.language())) : QString()});
    }
}

void ConversationVerbs::openProfile(const QString& peerId, bool fromConversation) {
    if (!peerId.isEmpty()) navigation_.showUserProfile(peerId, fromConversation);
}

void ConversationVerbs::openGroupInfo(const QString& conversationId) {
    if (!conversationId.isEmpty()) navigation_.push(QStringLiteral("/group/") + conversationId + "/info");
}

void ConversationVerbs::openCreateGroup() {
    groupCreation_.openCreateGroup();
}

}  // namespace kavru::conversations
