#pragma once

// Whether the release notes are due this launch, and who holds them while
// the sheet is up. One per process; the signed-in shell claims the entries
// once it is on screen and reports when the sheet has closed.

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "core/settings/other_prefs.h"
#include "features/whats_new/release_notes.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kavru {

// Where the "What's new" logic starts watching the session controller,
// before the restore is asked for.
class WhatsNewWatch {
public:
    virtual ~WhatsNewWatch() = default;
    virtual void watchStart(session::AuthSession& session) = 0;
};

}  // namespace kavru

namespace kavru::whats_new {

class WhatsNew final : public WhatsNewWatch {
public:
    explicit WhatsNew(WhatsNewSeenService& seen) : seen_(seen) {}

    // Learns from the first state past the initial one whether the program
    // started signed in.
    void watchStart(session::AuthSession& session) override;

    // The entries to show now, or none; hands them out at most once at a time.
    QCoro::Task<std::vector<ReleaseNotesEntry>> claim();
    // Takes back entries handed out but not shown.
    void release() { handedOut_ = false; }
    // The sheet has closed: signed in, the notes count as seen (and the
    // marker is saved); otherwise they stay due for this launch.
    QCoro::Task<> sheetDown();

    std::optional<bool> startedSignedIn() const { return startedSignedIn_; }

private:
    QCoro::Task<> decide();

    WhatsNewSeenService& seen_;
    session::AuthSession* session_ = nullptr;
    std::optional<bool> startedSignedIn_;
    Subscription watching_;
    bool subscribed_ = false;
    std::optional<std::vector<ReleaseNotesEntry>> decision_;
    SingleFlight<void> deciding_;
    bool markerDue_ = false;
    bool handedOut_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::whats_new
