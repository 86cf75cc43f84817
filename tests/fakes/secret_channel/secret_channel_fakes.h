#pragma once

// Fakes of what an open secret channel takes: the send pipeline (recorded,
// answered from a queue, held on request), the server's roster, what is on
// screen, the window's state and the signed-in user.

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "core/settings/token_storage.h"
#include "core/social/window_states.h"
#include "features/secret_channel/secret_channel_ports.h"
#include "shared/thread/thread_scope.h"

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::secret_channel::test {

// The fakes answer copies of what they hold: a task's co_return moves from
// what it is given.
class RecordingSecretSends final : public thread::ThreadSends {
public:
    struct Call {
        QString kind;  // "send", "edit", "delete", "react", "attach", "retry-attach", "cancel"
        QString text;
        std::optional<QString> replyToId;
    };
    std::deque<sync::MessageSendResult> answers;
    bool hold = false;
    std::vector<Call> calls;

    void release() {
        auto waiting = std::move(held_);
        held_.clear();
        for (auto& c : waiting) c.complete();
    }
    int count(const QString& kind) const {
        int n = 0;
        for (const auto& c : calls) n += c.kind == kind ? 1 : 0;
        return n;
    }

    QCoro::Task<sync::MessageSendResult> send(QString, QString text, std::optional<storage::Message> replyTo,
                                              bool) override {
        calls.push_back({QStringLiteral("send"), text, replyTo ? std::optional<QString>(replyTo->id) : std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendEdit(storage::Message, QString text) override {
        calls.push_back({QStringLiteral("edit"), text, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendDelete(storage::Message row) override {
        calls.push_back({QStringLiteral("delete"), row.id, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendReaction(storage::Message, QString emoji, bool) override {
        calls.push_back({QStringLiteral("react"), emoji, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendAttachment(QString, QString caption, QString,
                                                        sync::AttachmentContent) override {
        calls.push_back({QStringLiteral("attach"), caption, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override {
        calls.push_back({QStringLiteral("retry-attach"), messageId, std::nullopt});
        return answer();
    }
    QCoro::Task<bool> cancelAttachment(QString messageId) override {
        calls.push_back({QStringLiteral("cancel"), messageId, std::nullopt});
        co_return true;
    }

private:
    QCoro::Task<sync::MessageSendResult> answer() {
        sync::MessageSendResult result = sync::MessageSendSuccess{};
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        if (hold) {
            Completer<void> gate;
            held_.push_back(gate);
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        co_return result;
    }
    std::vector<Completer<void>> held_;
};

class FakeSecretRoster final : public SecretRoster {
public:
    std::vector<ServerMember> listed;
    bool fails = false;
    QCoro::Task<std::vector<ServerMember>> members(QString) override {
        if (fails) throw std::runtime_error("roster unavailable");
        co_return std::vector<ServerMember>(listed);
    }
};

class FakeSecretOnScreen final : public SecretOnScreen {
public:
    QString viewed;
    bool viewing(const QString& channelId) const override { return channelId == viewed; }
    Subscription onChange(std::function<void()> listener) override {
        return changes_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void show(const QString& channelId) {
        viewed = channelId;
        changes_.add(0);
    }

private:
    Stream<int> changes_;
};

class FakeSecretWindow final : public social::WindowStates {
public:
    social::WindowState state = social::WindowState::focused;
    social::WindowState windowState() const override { return state; }
    Subscription onWindowState(std::function<void(social::WindowState)> listener) override {
        return states_.listen(std::move(listener));
    }
    QCoro::Task<social::WindowState> confirmedWindowState() override { co_return state; }
    void set(social::WindowState next) {
        state = next;
        states_.add(next);
    }

private:
    Stream<social::WindowState> states_;
};

class FixedSecretUser final : public SignedInDevice {
public:
    std::optional<QString> userId = QStringLiteral("me");
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

inline ServerMember secretMember(const QString& id, const QString& display, const QString& handle = {},
                                 ServerRole role = ServerRole::member, bool bot = false) {
    ServerMember m;
    m.userId = id;
    m.role = role;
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
        calls << QStringLiteral("create:") + serverId + QLatin1Char(':') + name + QLatin1Char(':') +
                     readerIds.join(QLatin1Char(','));
        refuseIfAsked();
        co_return;
    }
    void refreshChannels(const QString& serverId) override { calls << QStringLiteral("refresh:") + serverId; }
    QCoro::Task<QStringList> addReaders(QString channelId, QStringList userIds) override {
        calls << QStringLiteral("add:") + channelId + QLatin1Char(':') + userIds.join(QLatin1Char(','));
        refuseIfAsked();
        readers << userIds;
        co_return QStringList(readers);
    }
    QCoro::Task<QStringList> removeReader(QString channelId, QString userId) override {
        calls << QStringLiteral("remove:") + channelId + QLatin1Char(':') + userId;
        refuseIfAsked();
        readers.removeAll(userId == QLatin1String("me") ? me.value_or(QString()) : userId);
        co_return QStringList(readers);
    }
    QCoro::Task<> deleteChannel(QString channelId) override {
        calls << QStringLiteral("delete:") + channelId;
        refuseIfAsked();
        co_return;
    }
    QCoro::Task<> clearLocally(QString channelId) override {
        calls << QStringLiteral("clear:") + channelId;
        co_return;
    }

private:
    void refuseIfAsked() {
        if (const auto code = std::exchange(refuse, std::nullopt))
            throw ApiException(QStringLiteral("refused"), 409, *code);
    }
};

}  // namespace kavru::secret_channel::test
