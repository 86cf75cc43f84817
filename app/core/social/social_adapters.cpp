#include "core/social/social_adapters.h"

#include "base/async/guarded.h"
#include "base/log/log.h"
#include "core/settings/token_storage.h"

namespace kavru::social {

// ---------------------------------------------------------------- mappings

SocketState socketStateOf(WsConnectionState state) {
    switch (state) {
    case WsConnectionState::disconnected:
        return SocketState::disconnected;
    case WsConnectionState::connecting:
        return SocketState::connecting;
    case WsConnectionState::connected:
        return SocketState::connected;
    case WsConnectionState::reconnecting:
        return SocketState::reconnecting;
    }
    return SocketState::disconnected;
}

FriendEntry friendEntryOf(const FriendDto& dto) {
    return FriendEntry{dto.userId, dto.username, dto.displayName, dto.avatar, std::nullopt};
}

FriendEntry friendEntryOf(const FriendRequestDto& dto) {
    return FriendEntry{dto.userId, dto.username, dto.displayName, dto.avatar, dto.createdAt};
}

// --------------------------------------------------------- window state

Subscription WindowStateSource::onWindowState(std::function<void(WindowState)> listener) {
    return state_.changes().listen([listener = std::move(listener)](const WindowState& s) { listener(s); });
}

Subscription listenConnected(WsManager& ws, std::function<void()> listener) {
    return ws.stateChanges().listen([listener = std::move(listener)](const WsConnectionState& s) {
        if (s == WsConnectionState::connected) listener();
    });
}

// -------------------------------------------------------------- friends

ApiFriendsSyncPorts::ApiFriendsSyncPorts(WsManager& ws, FriendApi& friends, UserApi& users, TokenStorage& tokens,
                                         FriendFaces& faces)
    : ws_(ws), friends_(friends), users_(users), tokens_(tokens), faces_(faces) {}

bool ApiFriendsSyncPorts::socketConnected() const {
    return ws_.state() == WsConnectionState::connected;
}

Subscription ApiFriendsSyncPorts::onConnected(std::function<void()> listener) {
    return listenConnected(ws_, std::move(listener));
}

QCoro::Task<std::vector<FriendEntry>> ApiFriendsSyncPorts::listFriends() {
    const auto dtos = co_await friends_.listFriends();
    std::vector<FriendEntry> out;
    out.reserve(dtos.size());
    for (const auto& d : dtos) out.push_back(friendEntryOf(d));
    co_return out;
}

QCoro::Task<std::pair<std::vector<FriendEntry>, std::vector<FriendEntry>>> ApiFriendsSyncPorts::listRequests() {
    const auto dto = co_await friends_.listRequests();
    std::pair<std::vector<FriendEntry>, std::vector<FriendEntry>> out;
    for (const auto& r : dto.incoming) out.first.push_back(friendEntryOf(r));
    for (const auto& r : dto.outgoing) out.second.push_back(friendEntryOf(r));
    co_return out;
}

int64_t ApiFriendsSyncPorts::directoryWriteCount() {
    return faces_.directoryWriteCount();
}

QCoro::Task<void> ApiFriendsSyncPorts::recordPeople(std::vector<FriendEntry> people, int64_t unlessWrittenSince) {
    auto task = faces_.recordPeople(std::move(people), unlessWrittenSince);
    co_await task;
}

QCoro::Task<void> ApiFriendsSyncPorts::readOwnProfile() {
    const auto guard = lifetime_.guard();
    const int64_t generation = tokens_.sessionGeneration();
    const UserProfile profile = co_await guarded(guard, users_.getMe());
    // The session ended (or another began) while the answer travelled.
    if (tokens_.sessionGeneration() != generation) co_return;
    // A profile without a user name leaves the stored one alone.
    if (profile.username && !profile.username->trimmed().isEmpty()) {
        auto save = tokens_.saveProfile(profile.username);
        co_await save;
    }
    auto task = faces_.ownProfileRead(profile);
    co_await task;
}

// --------------------------------------------------------------- presence

Subscription WsPresencePorts::onSocketState(std::function<void(SocketState)> listener) {
    return ws_.stateChanges().listen(
        [listener = std::move(listener)](const WsConnectionState& s) { listener(socketStateOf(s)); });
}

}  // namespace kavru::social
