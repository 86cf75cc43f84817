/*
 * Lets tests script what a secret channel reads and then look at what it asked for. A test fills
 * public fields, the code under test awaits the coroutines, and the answers are copied from those
 * fields. Failures are thrown inside the coroutines, so the caller meets them when it awaits the
 * task. The forms' service also keeps a mutable reader list, which adding and removing change and
 * return.
 */
#pragma once

// Fakes of what an open secret channel takes: the server's roster, and the
// thread's shared fakes under the names the secret channel's tests use (the
// send pipeline, what is on screen, the window's state, the user).

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "core/settings/token_storage.h"
#include "core/social/window_states.h"
#include "features/secret_channel/secret_channel_ports.h"
#include "shared/thread/thread_scope.h"
#include "tests/fakes/thread/thread_port_fakes.h"

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::secret_channel::test {

using RecordingSecretSends = thread::test::RecordingThreadSends;

class FakeSecretRoster final : public SecretRoster {
public:
    std::vector<ServerMember> listed;
    bool fails = false;
    QCoro::Task<std::vector<ServerMember>> members(QString) override {
        if (fails) throw std::runtime_error("roster unavailable");
        // The explicit copy leaves `listed` whole, so a second read gets the same members.
        co_return std::vector<ServerMember>(listed);
    }
};

using FakeSecretOnScreen = thread::test::FakeRoomOnScreen<SecretOnScreen>;
using FakeSecretWindow = thread::test::FakeWindowStates;
using FixedSecretUser = thread::test::FixedSignedInUser;

inline ServerMember secretMember(const QString& id, const QString& display, const QString& handle = {},
                                 ServerRole role = ServerRole::member, bool bot = false) {
    ServerMember m;
    m.userId = id;
    m.role = role;
    // An empty display name or handle is not stored; the field stays as a new ServerMember has it.
    if (!display.isEmpty()) m.displayName = display;
    if (!handle.isEmpty()) m.username = handle;
    m.isBot = bot;
    return m;
}

}  // namespace kavru::secret_channel::test

#include "core/network/api_exception.h"
#include "features/secret_channel/secret_forms_ports.h"

namespace kavru::secret_channel::test {

// The service as the forms use it: members and the user as set, reader
// lists kept here, every call recorded; `refuse` makes the next change
// throw a refusal with that code.
class FakeSecretService final : public SecretChannelService {
public:
    std::optional<QString> me = QStringLiteral("me");
    std::vector<ServerMember> listed;
    bool membersFail = false;
    QStringList readers;
    std::optional<QString> refuse;
    QStringList calls;

    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(me); }
    QCoro::Task<std::vector<ServerMember>> members(QString) override {
        if (membersFail) throw std::runtime_error("members unavailable");
        co_return std::vector<ServerMember>(listed);
    }
    QCoro::Task<> create(QString serverId, QString name, QStringList readerIds) override {
        // Recorded before the refusal is looked at, so a refused change still shows in `calls`.
        calls << QStringLiteral("create:") + serverId + QLatin1Char(':') + name + QLatin1Char(':') +
                     readerIds.join(QLatin1Char(','));
        refuseIfAsked();
        co_return;
    }
    void refreshChannels(const QString& serverId) override { calls << QStringLiteral("refresh:") + serverId; }
    QCoro::Task<QStringList> addReaders(QString channelId, QStringList userIds) override {
        calls << QStringLiteral("add:") + channelId + QLatin1Char(':') + userIds.join(QLatin1Char(','));
        refuseIfAsked();
        // Appended without a duplicate check: adding an id that is already there lists it twice.
        readers << userIds;
        co_return QStringList(readers);
    }
    QCoro::Task<QStringList> removeReader(QString channelId, QString userId) override {
        calls << QStringLiteral("remove:") + channelId + QLatin1Char(':') + userId;
        refuseIfAsked();
        // The literal id "me" stands for the signed-in user: with `me` set to "own", removing "me"
        // takes "own" out of the list. removeAll also drops repeats.
        readers.removeAll(userId == QLatin1String("me") ? me.value_or(QString()) : userId);
        co_return QStringList(readers);
    }
    QCoro::Task<> deleteChannel(QString channelId) override {
        calls << QStringLiteral("delete:") + channelId;
        refuseIfAsked();
        co_return;
    }
    QCoro::Task<> clearLocally(QString channelId) override {
        // Takes no part in refusals: a pending `refuse` stays set for the next change.
        calls << QStringLiteral("clear:") + channelId;
        co_return;
    }

private:
    void refuseIfAsked() {
        // The exchange empties `refuse` before the throw, so one setting refuses one change and a
        // retry goes through. The status is 409 whatever the code.
        if (const auto code = std::exchange(refuse, std::nullopt))
            throw ApiException(QStringLiteral("refused"), 409, *code);
    }
};

}  // namespace kavru::secret_channel::test
