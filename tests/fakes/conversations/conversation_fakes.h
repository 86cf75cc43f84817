#pragma once

// Fakes of what the conversation screens ask of the service, the session
// and the picture directory.

#include "features/account/account_ports.h"
#include "base/async/completer.h"
#include "core/settings/token_storage.h"
#include "features/conversations/conversation_calls.h"
#include "features/conversations/conversation_list_ports.h"
#include "features/conversations/conversations_ports.h"

#include <QEventLoop>
#include <QStringList>

#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru::conversations::test {

// Runs `task` to its end on a nested event loop (for set-up outside a test
// fixture, such as a Qt Quick test runner's scene).
template <class T>
void runToEnd(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    auto run = [](QCoro::Task<T> t, bool& flag, QEventLoop& l) -> QCoro::Task<> {
        co_await std::move(t);
        flag = true;
        l.quit();
    };
    auto running = run(std::move(task), done, loop);
    if (!done) loop.exec();
}

// The call controller as the call engine will be: it records the calls it
// is asked to place and the events that end one; a test puts it in a call
// state with a peer.
class RecordingCallBloc final : public CallBloc {
public:
    RecordingCallBloc() {
        on<CallPlaceCall>([this](const CallPlaceCall& call) { placed_.push_back(call); });
        on<CallCancelOutgoing>([this](const CallCancelOutgoing& e) { ended_.emplace_back(e); });
        on<CallDeclineIncoming>([this](const CallDeclineIncoming& e) { ended_.emplace_back(e); });
        on<CallHangup>([this](const CallHangup& e) { ended_.emplace_back(e); });
    }
    const std::vector<CallPlaceCall>& placed() const { return placed_; }
    // The events that end a call, in the order they came.
    const std::vector<CallEvent>& ended() const { return ended_; }
    void forgetPlaced() { placed_.clear(); }
    void showState(calls::CallState state, const QString& peer = QString()) {
        CallBlocState next = this->state();
        next.current.state = state;
        next.current.peerUserId = peer;
        emitState(std::move(next));
    }

private:
    std::vector<CallPlaceCall> placed_;
    std::vector<CallEvent> ended_;
};

class FakeSession final : public SignedInDevice {
public:
    std::optional<QString> userId = QStringLiteral("me");
    // Set: reading the user id throws it (a keychain that cannot be read).
    std::exception_ptr readFailure;
    // A copy: GCC 12 moves a member named in co_return.
    QCoro::Task<std::optional<QString>> getUserId() override {
        if (readFailure) std::rethrow_exception(readFailure);
        std::optional<QString> copy = userId;
        co_return copy;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

inline kavru::Conversation listed(QString id, QString type, QDateTime createdAt,
                                  std::optional<QDateTime> lastActivity = std::nullopt) {
    kavru::Conversation c;
    c.id = std::move(id);
    c.type = std::move(type);
    c.createdAt = std::move(createdAt);
    c.lastActivity = std::move(lastActivity);
    return c;
}

inline kavru::ConversationMember member(QString userId, std::optional<QString> username = std::nullopt,
                                        bool deleted = false, bool bot = false) {
    kavru::ConversationMember m;
    m.userId = std::move(userId);
    m.role = QStringLiteral("member");
    m.username = std::move(username);
    m.deleted = deleted;
    m.isBot = bot;
    return m;
}

inline kavru::UserProfile profile(QString userId, std::optional<QString> username, bool deleted = false) {
    kavru::UserProfile p;
    p.userId = std::move(userId);
    p.username = std::move(username);
    p.deleted = deleted;
    return p;
}

// The service: a scripted listing, members and profiles. A held listing
// waits until release() (or fail()) lets it answer.
class FakeConversationDirectory final : public ConversationDirectory {
public:
    std::vector<kavru::Conversation> conversations;
    std::map<QString, std::vector<kavru::ConversationMember>> members;
    std::map<QString, kavru::UserProfile> profiles;
    std::exception_ptr listFailure;
    std::exception_ptr membersFailure;
    QStringList profileReads;
    int listCalls = 0;
    bool hold = false;

    // Lets the oldest held listing answer with what is scripted now.
    void release() {
        if (held_.empty()) throw std::logic_error("no listing is held");
        auto gate = held_.front();
        held_.pop_front();
        gate.complete();
    }
    int heldCount() const { return static_cast<int>(held_.size()); }

    QCoro::Task<std::vector<kavru::Conversation>> listConversations() override {
        ++listCalls;
        if (hold) {
            Completer<void> gate;
            held_.push_back(gate);
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        if (listFailure) std::rethrow_exception(listFailure);
        std::vector<kavru::Conversation> copy = conversations;
        co_return copy;
    }
    QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString conversationId) override {
        if (membersFailure) std::rethrow_exception(membersFailure);
        auto it = members.find(conversationId);
        std::vector<kavru::ConversationMember> copy;
        if (it != members.end()) copy = it->second;
        co_return copy;
    }
    QCoro::Task<kavru::UserProfile> getUserById(QString userId) override {
        profileReads << userId;
        auto it = profiles.find(userId);
        if (it == profiles.end()) throw std::runtime_error("no such profile");
        kavru::UserProfile copy = it->second;
        co_return copy;
    }

private:
    std::deque<Completer<void>> held_;
};

class FakeConversationFaces final : public ConversationFaces {
public:
    QStringList deleted;
    QStringList memberWrites;
    std::map<QString, std::optional<QString>> userNames;
    std::map<QString, std::optional<QString>> groupPictures;
    int groupPictureWrites = 0;

    QCoro::Task<void> markDeleted(QString userId) override {
        deleted << userId;
        co_return;
    }
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> list) override {
        for (const auto& m : list) memberWrites << m.userId;
        co_return;
    }
    QCoro::Task<void> upsertUser(QString userId, std::optional<QString>, std::optional<QString>,
                                 std::optional<QString> username) override {
        userNames[userId] = username;
        co_return;
    }
    QCoro::Task<void> keepGroupPictures(std::map<QString, std::optional<QString>> stamps) override {
        groupPictures = std::move(stamps);
        ++groupPictureWrites;
        co_return;
    }
};

// The router's stack as a list of locations.
class FakeNavigation final : public ConversationNavigation {
public:
    QStringList stack{"/home"};
    void push(const QString& location) override { stack << location; }
    void go(const QString& location) override { stack = {location}; }
    bool pop() override {
        if (stack.size() <= 1) return false;
        stack.removeLast();
        return true;
    }
    QString topLocation() const override { return stack.last(); }
    void showUserProfile(const QString& userId, bool fromConversation) override {
        stack << QStringLiteral("/users/") + userId;
        profiles << userId + (fromConversation ? QStringLiteral(" from the conversation") : QString());
    }
    // The profiles shown, each "id" or "id from the conversation".
    QStringList profiles;
};

// The settings door as a wide or compact window answers it, over the fake
// navigation: the category's page pushed on a compact window, "/settings"
// shown on a wide one; every ask kept as "id route".
class ConversationsSettingsDoor final : public account::SettingsCategoryDoor {
public:
    explicit ConversationsSettingsDoor(ConversationNavigation& navigation) : navigation_(navigation) {}
    void open(const QString& id, const QString& route, bool compactWindow) override {
        asks << id + QLatin1Char(' ') + route;
        if (compactWindow)
            navigation_.push(route);
        else
            navigation_.go(QStringLiteral("/settings"));
    }
    QStringList asks;

private:
    ConversationNavigation& navigation_;
};

}  // namespace kavru::conversations::test
