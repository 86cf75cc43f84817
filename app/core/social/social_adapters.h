#pragma once

// The friends, block and presence ports over the real network layer: one
// adapter per port interface, each holding references to the network
// objects of the signed-in client (they must outlive the adapter).

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "core/network/friend_api.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/social/block_list.h"
#include "core/social/friends_sync.h"
#include "core/social/presence_sync.h"
#include "core/social/window_states.h"

#include <functional>

namespace kavru {
class TokenStorage;
}  // namespace kavru

namespace kavru::social {

// ---------------------------------------------------------------- mappings

SocketState socketStateOf(WsConnectionState state);
FriendEntry friendEntryOf(const FriendDto& dto);
FriendEntry friendEntryOf(const FriendRequestDto& dto);
// Calls `listener` each time the socket becomes connected.
Subscription listenConnected(WsManager& ws, std::function<void()> listener);

// --------------------------------------------------------- window state

// A window state set by hand (tests, and a program without a window):
// focused unless told otherwise; `set` publishes changes only, and the
// confirmed state is the one held.
class WindowStateSource final : public WindowStates {
public:
    WindowState windowState() const override { return state_.value(); }
    Subscription onWindowState(std::function<void(WindowState)> listener) override;
    QCoro::Task<WindowState> confirmedWindowState() override { co_return state_.value(); }
    void set(WindowState state) { state_.set(state); }

private:
    Observable<WindowState> state_{WindowState::focused};
};

// -------------------------------------------------------------- friends

// Friends, requests and the own profile from the service; the socket's
// `connected` states; the people of a refresh go to the picture directory.
class ApiFriendsSyncPorts final : public FriendsSyncPorts {
public:
    ApiFriendsSyncPorts(WsManager& ws, FriendApi& friends, UserApi& users, TokenStorage& tokens, FriendFaces& faces);

    bool socketConnected() const override;
    Subscription onConnected(std::function<void()> listener) override;
    QCoro::Task<std::vector<FriendEntry>> listFriends() override;
    QCoro::Task<std::pair<std::vector<FriendEntry>, std::vector<FriendEntry>>> listRequests() override;
    int64_t directoryWriteCount() override;
    QCoro::Task<void> recordPeople(std::vector<FriendEntry> people, int64_t unlessWrittenSince) override;
    // The own profile from the service: its user name is stored with the
    // session's items; a profile read for a session that ended meanwhile is
    // dropped. A refusal reaches the caller.
    QCoro::Task<void> readOwnProfile() override;

private:
    WsManager& ws_;
    FriendApi& friends_;
    UserApi& users_;
    TokenStorage& tokens_;
    FriendFaces& faces_;
    Lifetime lifetime_;
};

// --------------------------------------------------------------- presence

// The socket's states and presence frame, and the window's state.
class WsPresencePorts final : public PresencePorts {
public:
    WsPresencePorts(WsManager& ws, WindowStates& window) : ws_(ws), window_(window) {}

    SocketState socketState() const override { return socketStateOf(ws_.state()); }
    Subscription onSocketState(std::function<void(SocketState)> listener) override;
    void sendPresence(bool active) override { ws_.sendPresence(active); }
    WindowState windowState() const override { return window_.windowState(); }
    Subscription onWindowState(std::function<void(WindowState)> listener) override {
        return window_.onWindowState(std::move(listener));
    }

private:
    WsManager& ws_;
    WindowStates& window_;
};

}  // namespace kavru::social
