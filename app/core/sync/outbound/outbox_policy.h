#pragma once

// The outbox's timing and hold rules, as pure functions: when a failed write
// is tried again, when a message gives up, which creation time a new own
// message takes, and what a wait refusal does to a send.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavru::sync {

// A message whose write failed this many times is failed for good.
inline constexpr int64_t kOutboxMaxFailedWrites = 32;
// At most this many sends are held after wait refusals (change notes excepted).
inline constexpr size_t kOutboxMaxHeldSends = 20;
// The number of recent sends kept for the answers of the service.
inline constexpr size_t kOutboxLastSendsKept = 64;
// A wait refusal without a usable delay waits this long.
inline constexpr int64_t kDefaultHoldWaitMs = 5000;

// The wait before the next try after a failed write, given the failures
// before this one (n = 0 for the first): 1, 2, 4, 8, 16 s, then 30 s.
constexpr int64_t outboxRetryDelayMs(int64_t failuresBefore) {
    if (failuresBefore < 0) failuresBefore = 0;
    if (failuresBefore >= 5) return 30000;
    return int64_t{1000} << failuresBefore;
}

// What happens after a failed write, given the failures before it.
struct WriteFailureStep {
    bool giveUp = false;    // the message is failed (4) and its row deleted
    int64_t retryInMs = 0;  // otherwise: the wait before the next try
    bool operator==(const WriteFailureStep&) const = default;
};
constexpr WriteFailureStep afterWriteFailure(int64_t failuresBefore) {
    if (failuresBefore + 1 >= kOutboxMaxFailedWrites) return {true, 0};
    return {false, outboxRetryDelayMs(failuresBefore)};
}

// The creation time of a new own message: the estimated server time, or 1 ms
// past the thread's newest stored message when the estimate is not later.
constexpr int64_t ownMessageCreatedAtMs(int64_t estimatedServerNowMs, std::optional<int64_t> latestStoredMs) {
    if (latestStoredMs && estimatedServerNowMs <= *latestStoredMs) return *latestStoredMs + 1;
    return estimatedServerNowMs;
}

// The time of an own change: raised to 1 ms after an earlier stamp (the
// row's last edit, or the own reaction's stamp) when it is not later.
constexpr int64_t ownChangeTimeMs(int64_t changeTimeMs, std::optional<int64_t> earlierStampMs) {
    if (earlierStampMs && changeTimeMs <= *earlierStampMs) return *earlierStampMs + 1;
    return changeTimeMs;
}

// What a wait refusal ("rate_limited", "try_again") does to a send.
enum class HoldDecision {
    ignore,            // already held and not re-sent since: held once
    hold,              // keep it, status 0, send again after the wait
    returnToComposer,  // leave the thread; its text goes back to the composer
};
// rowKnown: the send's row was among the recent sends; alreadyHeld: the id
// is in the held set; heldCount: how many sends are held now.
constexpr HoldDecision decideHold(bool rowKnown, bool alreadyHeld, size_t heldCount, bool isChangeNote) {
    if (!rowKnown && alreadyHeld) return HoldDecision::ignore;
    if (rowKnown && (heldCount < kOutboxMaxHeldSends || isChangeNote)) return HoldDecision::hold;
    return HoldDecision::returnToComposer;
}

// A send returned to the composer: a message with an attachment is failed
// instead, so that its upload can be retried.
enum class ReturnAction { returnText, failAttachment };
constexpr ReturnAction returnActionFor(bool hasAttachment) {
    return hasAttachment ? ReturnAction::failAttachment : ReturnAction::returnText;
}

}  // namespace kavru::sync
