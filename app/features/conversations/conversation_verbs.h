#pragma once

// The verbs of one conversation (a group's info; a peer's profile, a call,
// block or unblock) and the conversation header's rules, shared by the
// list rows and the header. Each screen's facade owns one and hands it to
// its views; the rules are plain functions below it.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "features/conversations/conversation_calls.h"
#endif

#include <optional>
#include <vector>

namespace kavru {
class AppLocalizations;
class ThemeController;
}  // namespace kavru

namespace kavru::account {
class Blocks;
}

namespace kavru::media {
class FaceReads;
}

namespace kavru::conversations {

class ConversationNavigation;
class GroupCreation;

enum class ConversationVerb { groupInfo, viewProfile, call, block };

struct PeerFacts {
    bool deleted = false;
    bool blocked = false;
};

// A group: its info. A direct conversation: the profile; a call unless the
// peer is a known deleted account or blocked; block or unblock when the
// peer id is known and the peer is not deleted.
std::vector<ConversationVerb> conversationVerbs(bool isGroup, const QString& peerId, const PeerFacts& peer);
// The element key of a verb ("row-group-info", "row-view-profile",
// "row-call", "row-block").
QString verbKey(ConversationVerb verb);

// "chat-call" and "chat-video-call" show for a direct conversation whose
// peer is neither deleted nor blocked.
bool offersCallButtons(bool isGroup, const PeerFacts& peer);

// 48 when dense; otherwise 56 for a group without a member count, else 64.
int conversationHeaderHeight(bool dense, bool isGroup, std::optional<int64_t> memberCount);

// A group with a member count: the count and " members"; a direct
// conversation: the presence word when there is one; otherwise empty.
QString conversationHeaderSubtitle(bool isGroup, std::optional<int64_t> memberCount, const QString& presenceWord,
                                   const AppLocalizations& texts);

// The name given to the block action: the known display name, else "@" and
// the known username, else the short label of the id. A known name that
// only repeats the username is no display name.
QString blockLabelFor(const std::optional<QString>& knownName, const std::optional<QString>& knownHandle,
                      const QString& peerId);

class ConversationVerbs final : public QObject {
    Q_OBJECT
    // Rises whenever the block list changes, so bindings re-ask.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    // Every reference must outlive this object. Without a face directory
    // (the design's services may have none) nobody is known deleted.
    ConversationVerbs(ThemeController& theme, media::FaceReads* faces, account::Blocks& blocks, CallPlacing& calls,
                      const FrameEncryption& encryption, ConversationNavigation& navigation,
                      GroupCreation& groupCreation, QObject* parent = nullptr);
    ~ConversationVerbs() override;

    int revision() const { return revision_; }

    // The verb keys of a conversation, in menu order.
    Q_INVOKABLE QStringList actionKeys(bool isGroup, const QString& peerId) const;
    Q_INVOKABLE bool offersCalls(bool isGroup, const QString& peerId) const;
    Q_INVOKABLE bool peerBlocked(const QString& peerId) const;
    Q_INVOKABLE int headerHeight(bool dense, bool isGroup, int memberCount) const;
    // memberCount < 0: none.
    Q_INVOKABLE QString headerSubtitle(bool isGroup, int memberCount, const QString& presenceWord) const;
    Q_INVOKABLE QString memberCountText(int memberCount) const;
    Q_INVOKABLE QString blockLabel(const QString& peerId) const;
    // The peer's known username ("" none), which a block is made under.
    Q_INVOKABLE QString blockHandle(const QString& peerId) const;
    Q_INVOKABLE QString callTooltip(const QString& label) const;

    // Places a call; `done` gets the refusal text ("" when none).
    Q_INVOKABLE void placeCall(QObject* view, const QString& conversationId, bool video, const QJSValue& done);
    // `fromConversation`: opened from the conversation with the peer.
    Q_INVOKABLE void openProfile(const QString& peerId, bool fromConversation = false);
    Q_INVOKABLE void openGroupInfo(const QString& conversationId);
    Q_INVOKABLE void openCreateGroup();

signals:
    void changed();

private:
    PeerFacts peerFacts(const QString& peerId) const;
    QCoro::Task<> runCall(QPointer<QObject> view, QString conversationId, bool video, QJSValue done);

    ThemeController& theme_;
    media::FaceReads* faces_;
    account::Blocks& blocks_;
    CallPlacing& calls_;
    const FrameEncryption& encryption_;
    ConversationNavigation& navigation_;
    GroupCreation& groupCreation_;
    int revision_ = 0;
    Subscription blockChanges_;
    Lifetime lifetime_;
};

}  // namespace kavru::conversations
