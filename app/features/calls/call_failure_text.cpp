/*
 * Chooses the line a user reads when a call failed, in English or Turkish. An error kept with the
 * failure is tried first, because its text can say more than the failure's kind; the fixed pair
 * for that kind is the fallback.
 */
#include "features/calls/call_failure_text.h"

#include "core/network/refusal_texts.h"

namespace kavru::calls {

namespace {

TextPair callFailurePair(CallFailure failure) {
    switch (failure) {
    case CallFailure::noIdentity:
        return {"Missing local identity", "Yerel kimlik eksik"};
    case CallFailure::startFailed:
        return {"Couldn't start the call.", "Arama başlatılamadı."};
    case CallFailure::connectFailed:
        return {"Couldn't connect the call.", "Arama bağlanamadı."};
    case CallFailure::unreachable:
        return {"Can't reach them right now.", "Şu anda kendisine ulaşılamıyor."};
    case CallFailure::refused:
        return {"Couldn't place the call just now. Try again.", "Arama şu anda yapılamadı. Tekrar dene."};
    case CallFailure::answerOffline:
        return {"Couldn't answer — you appear to be offline.", "Yanıtlanamadı — çevrimdışı görünüyorsun."};
    case CallFailure::endingUnsent:
        return {"You're offline — the other side may not know yet.",
                "Çevrimdışısın — karşı taraf henüz bilmiyor olabilir."};
    case CallFailure::networkLost:
        return {"Call dropped: network lost", "Arama kesildi: ağ bağlantısı koptu"};
    case CallFailure::peerNeverJoined:
        return {"Couldn't connect — they never joined the call.", "Bağlanılamadı — karşı taraf aramaya hiç katılmadı."};
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enum switches can point out a new failure that lacks a text here.
    return {"Couldn't connect the call.", "Arama bağlanamadı."};
}

}  // namespace

std::optional<QString> callFailureText(const AppLocalizations& texts, const CallBlocState& state) {
    if (!state.failure) return std::nullopt;
    if (state.failureRequest) {
        // An error that yields no line does not end the search: the failure's own pair below still
        // gives a text.
        if (auto line = requestFailureLine(texts, state.failureRequest)) return line;
    }
    return callFailurePair(*state.failure).pick(texts);
}

}  // namespace kavru::calls
