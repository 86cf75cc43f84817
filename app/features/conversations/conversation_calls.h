#pragma once

// A one-to-one call placed from a conversation: the checks in their fixed
// order, then the call handed to the call controller and the outgoing-call
// screen opened.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/calls/call_session.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "features/account/account_ports.h"
#include "features/conversations/conversations_ports.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace kavru {
class AppLocalizations;
}

namespace kavru::account {
class Blocks;
}

namespace kavru::conversations {

// Whether media frames can be encrypted on this device. It stays false
// until the call engine encrypts frames.
class FrameEncryption {
public:
    explicit FrameEncryption(bool here) : here_(here) {}
    // Asks `probe` the first time the answer is needed: the media layer's
    // check loads the media framework, which the start-up need not wait for.
    explicit FrameEncryption(std::function<bool()> probe) : probe_(std::move(probe)) {}
    bool here() const {
        if (!here_) here_ = probe_ && probe_();
        return *here_;
    }

private:
    mutable std::optional<bool> here_;
    std::function<bool()> probe_;
};

struct CallPlaceCall {
    QString conversationId;
    QString peerUserId;
    std::optional<QString> peerName;
    bool video = false;
    bool operator==(const CallPlaceCall&) const = default;
};

struct CallBlocState {
    calls::CallSession current;
    bool operator==(const CallBlocState&) const = default;
};

// Ends an outgoing call while it rings.
struct CallCancelOutgoing {
    bool operator==(const CallCancelOutgoing&) const = default;
};
// Declines an incoming call while it rings; the caller is told.
struct CallDeclineIncoming {
    bool operator==(const CallDeclineIncoming&) const = default;
};
// Hangs up a call that connects or runs.
struct CallHangup {
    bool operator==(const CallHangup&) const = default;
};

using CallEvent = std::variant<CallPlaceCall, CallCancelOutgoing, CallDeclineIncoming, CallHangup>;

// The one call controller of the process, as the conversation screens use
// it: the current session, and the calls it is asked to place. The call
// engine provides it; until then the composition root registers an idle
// stand-in.
class CallBloc : public Bloc<CallBlocState, CallEvent> {
protected:
    CallBloc() : Bloc(CallBlocState{}) {}
};

// Ends the current call when `userId` is its peer, in the way its state
// asks; a call with somebody else, or none, is left alone.
void endCallWith(CallBloc& calls, const QString& userId);

// Blocking's view of the call controller.
class CallBlocEndsCalls final : public account::CallsWithPeople {
public:
    explicit CallBlocEndsCalls(CallBloc& calls) : calls_(calls) {}
    void endCallWith(const QString& userId) override { conversations::endCallWith(calls_, userId); }

private:
    CallBloc& calls_;
};

enum class CallRefusal { cannotEncrypt, alreadyInCall, noIdentity, notOneToOne, noPeer, blocked };

QString callRefusalText(CallRefusal refusal, const AppLocalizations& texts);

// A call button's tooltip: its own label while frames can be encrypted,
// else the refusal that says why calls are off.
QString callButtonTooltip(const FrameEncryption& encryption, const AppLocalizations& texts, const QString& label);

// Places a one-to-one call from a conversation.
class CallPlacing {
public:
    virtual ~CallPlacing() = default;
    // Checks, then places the call and opens "/calls/outgoing". Answers the
    // refusal, if any. When `view` has gone by the time the checks pass,
    // nothing is placed and nothing is answered.
    virtual QCoro::Task<std::optional<CallRefusal>> place(QString conversationId, bool video,
                                                          QPointer<QObject> view) = 0;
};

class ConversationCalls final : public CallPlacing {
public:
    // Every reference must outlive this object.
    ConversationCalls(const FrameEncryption& encryption, CallBloc& calls, SignedInDevice& session,
                      storage::AppDatabase& db, account::Blocks& blocks, ConversationNavigation& navigation);

    QCoro::Task<std::optional<CallRefusal>> place(QString conversationId, bool video, QPointer<QObject> view) override;

private:
    const FrameEncryption& encryption_;
    CallBloc& calls_;
    SignedInDevice& session_;
    storage::AppDatabase& db_;
    account::Blocks& blocks_;
    ConversationNavigation& navigation_;
    Lifetime lifetime_;
};

}  // namespace kavru::conversations
