#pragma once

// The user's direct and group conversations: pulls the service's list into
// the local conversations table (with the members and the peers' profiles)
// and turns every change of the stored conversations and messages into
// display rows. One instance for the process.
//
// Stored rows come first: a load shows what the table holds at once and
// pulls behind it; only an empty table waits for the pull (Loading, then
// Ready or Error). Pulls never overlap: a pull asked for while one runs is
// folded into one more pull after it, which every such caller awaits.
// Re-reads after changes of either table are folded the same way.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "features/conversations/conversation_list_ports.h"
#include "features/conversations/conversation_list_state.h"

#include <optional>

namespace kavru::conversations {

struct ConversationListLoadRequested {};
struct ConversationListRefreshRequested {
    std::optional<Completer<void>> done;
};
struct ConversationListDeviceBannerDismissed {};

using ConversationListEvent = std::variant<ConversationListLoadRequested, ConversationListRefreshRequested,
                                           ConversationListDeviceBannerDismissed>;

// What one re-read of the table gives: the conversations in list order,
// the newest message of each, and the new-device banner flag.
struct ConversationListSnapshot {
    std::vector<storage::Conversation> conversations;
    std::map<QString, storage::Message> newest;
    bool deviceBanner = false;
};
ConversationListSnapshot readConversationListSnapshot(storage::Conn& c);

class ConversationListBloc final : public Bloc<ConversationListState, ConversationListEvent> {
public:
    // `blockLifts`: the ids of lifted blocks.
    // Every reference must outlive the holder.
    ConversationListBloc(ConversationDirectory& directory, SignedInDevice& session, storage::AppDatabase& db,
                         ConversationFaces& faces, Stream<QString>& blockLifts);
    ~ConversationListBloc() override;

    // Pulls again; completes when the refresh has ended (also on failure).
    QCoro::Task<void> refresh();

    // How many pulls have started (for tests of the folding).
    int pullsStarted() const { return pullsStarted_; }

private:
    QCoro::Task<> onLoad();
    QCoro::Task<> onRefresh(std::optional<Completer<void>> done);
    void onBannerDismissed();
    QCoro::Task<> clearDeviceBanner();

    // One pull at a time: joins the pull that follows the running one.
    QCoro::Task<bool> pull(bool initial);
    QCoro::Task<> drivePulls(bool initial, Completer<bool> done);
    QCoro::Task<bool> sync(bool initial);
    QCoro::Task<> emitStored();
    void emitSnapshot(const ConversationListSnapshot& snapshot);
    void ensureListening();
    void onClose() override;

    ConversationDirectory& directory_;
    SignedInDevice& session_;
    storage::AppDatabase& db_;
    ConversationFaces& faces_;
    std::exception_ptr pendingFailure_;
    bool listening_ = false;
    // Dismissed here while the stored flag may still read set: a re-read
    // that started before the flag was cleared does not bring it back.
    bool bannerDismissed_ = false;
    bool pulling_ = false;
    std::optional<Completer<bool>> nextPull_;
    bool nextPullInitial_ = false;
    int pullsStarted_ = 0;
    Subscription blockLifts_;
    Subscription rows_;
    Lifetime lifetime_;
};

}  // namespace kavru::conversations
