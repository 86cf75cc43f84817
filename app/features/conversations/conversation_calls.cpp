#include "features/conversations/conversation_calls.h"

#include "base/async/guarded.h"
#include "features/account/block_actions.h"
#include "features/conversations/conversation_list_ports.h"
#include "l10n/app_localizations.h"

namespace kavru::conversations {

namespace {

constexpr TextPair kCannotEncrypt{"This device can't encrypt calls. Update Kavru to call.",
                                  "Bu cihaz aramaları şifreleyemiyor. Arama yapmak için Kavru'yu güncelle."};
constexpr TextPair kAlreadyInCall{"You're already in a call", "Zaten bir aramadasın"};
constexpr TextPair kNoIdentity{"Missing local identity", "Yerel kimlik eksik"};
constexpr TextPair kNotOneToOne{"Calls are 1:1 only in this build", "Bu sürümde yalnızca birebir arama yapılabilir"};
constexpr TextPair kNoPeer{"Could not resolve peer for this chat", "Bu sohbetin karşı tarafı bulunamadı"};
constexpr TextPair kBlocked{"You blocked this person.", "Bu kişiyi engelledin."};

bool callIsUp(notification::CallState state) {
    using notification::CallState;
    return state == CallState::outgoingRinging || state == CallState::incomingRinging ||
           state == CallState::connecting || state == CallState::active;
}

}  // namespace

void endCallWith(CallBloc& calls, const QString& userId) {
    using notification::CallState;
    const notification::CallSession& call = calls.state().current;
    if (userId.isEmpty() || call.peerUserId != userId) return;
    switch (call.state) {
    case CallState::outgoingRinging:
        calls.add(CallCancelOutgoing{});
        break;
    case CallState::incomingRinging:
        calls.add(CallDeclineIncoming{});
        break;
    case CallState::connecting:
    case CallState::active:
        calls.add(CallHangup{});
        break;
    case CallState::idle:
    case CallState::ended:
        break;
    }
}

QString callRefusalText(CallRefusal refusal, const AppLocalizations& texts) {
    switch (refusal) {
    case CallRefusal::cannotEncrypt:
        return kCannotEncrypt.pick(texts);
    case CallRefusal::alreadyInCall:
        return kAlreadyInCall.pick(texts);
    case CallRefusal::noIdentity:
        return kNoIdentity.pick(texts);
    case CallRefusal::notOneToOne:
        return kNotOneToOne.pick(texts);
    case CallRefusal::noPeer:
        return kNoPeer.pick(texts);
    case CallRefusal::blocked:
        return kBlocked.pick(texts);
    }
    return {};
}

QString callButtonTooltip(const FrameEncryption& encryption, const AppLocalizations& texts, const QString& label) {
    return encryption.here() ? label : kCannotEncrypt.pick(texts);
}

ConversationCalls::ConversationCalls(const FrameEncryption& encryption, CallBloc& calls, SignedInDevice& session,
                                     storage::AppDatabase& db, account::Blocks& blocks,
                                     ConversationNavigation& navigation)
    : encryption_(encryption), calls_(calls), session_(session), db_(db), blocks_(blocks), navigation_(navigation) {}

QCoro::Task<std::optional<CallRefusal>> ConversationCalls::place(QString conversationId, bool video,
                                                                 QPointer<QObject> view) {
    const auto guard = lifetime_.guard();
    if (!encryption_.here()) co_return CallRefusal::cannotEncrypt;
    if (callIsUp(calls_.state().current.state)) co_return CallRefusal::alreadyInCall;
    auto asking = session_.getUserId();
    std::optional<QString> userId;
    userId = co_await guarded(guard, std::move(asking));
    if (!userId || userId->isEmpty()) co_return CallRefusal::noIdentity;
    auto reading = db_.run(storedConversation, conversationId);
    std::optional<storage::Conversation> row;
    row = co_await guarded(guard, std::move(reading));
    if (!row || row->convType == QLatin1String("group")) co_return CallRefusal::notOneToOne;
    const QString peer = row->participantId;
    if (peer.isEmpty()) co_return CallRefusal::noPeer;
    if (blocks_.isBlocked(peer)) co_return CallRefusal::blocked;
    if (view.isNull()) co_return std::nullopt;
    std::optional<QString> name;
    if (const QString trimmed = row->participantName.value_or(QString()).trimmed(); !trimmed.isEmpty()) name = trimmed;
    calls_.add(CallPlaceCall{conversationId, peer, name, video});
    navigation_.push(QStringLiteral("/calls/outgoing"));
    co_return std::nullopt;
}

}  // namespace kavru::conversations
