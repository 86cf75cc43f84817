#pragma once

// The shell's sources and the call and voice-room watches, set by the test.

#include "features/shell/shell_ports.h"

#include <stdexcept>

namespace kavru::shell::test {

class FakeShellSources final : public ShellSources {
public:
    std::optional<std::vector<ShellConversation>> conversations() const override { return conversationRows; }
    bool hasServers() const override { return serverHolders; }
    std::optional<std::vector<ShellServer>> servers() const override { return serverRows; }
    bool hasServerBadges() const override { return badges; }
    QString selectedServerId() const override { return selected; }
    int friendRequests() const override { return requests; }
    void loadServers() override { ++loads; }
    void selectServer(const QString& serverId) override {
        selected = serverId;
        changed();
    }
    Stream<int>& changes() override { return changes_; }
    QCoro::Task<std::vector<ShellChannel>> cachedChannels(QString serverId) override {
        if (failingChannels.contains(serverId)) throw std::runtime_error("database gone");
        co_return channels.value(serverId);
    }
    QCoro::Task<std::vector<ShellMember>> members(QString serverId) override {
        if (failingMembers) throw std::runtime_error("offline");
        co_return memberRows.value(serverId);
    }
    void changed() { changes_.add(1); }

    std::optional<std::vector<ShellConversation>> conversationRows;
    bool serverHolders = true;
    std::optional<std::vector<ShellServer>> serverRows;
    bool badges = true;
    QString selected;
    int requests = 0;
    int loads = 0;
    QMap<QString, std::vector<ShellChannel>> channels;
    QStringList failingChannels;
    QMap<QString, std::vector<ShellMember>> memberRows;
    bool failingMembers = false;

private:
    Stream<int> changes_;
};

class FakeCallWatch final : public CallWatch {
public:
    calls::CallSession session() const override { return current; }
    Stream<calls::CallSession>& sessions() override { return sessions_; }
    void set(calls::CallState state) {
        current.state = state;
        sessions_.add(current);
    }
    calls::CallSession current;

private:
    Stream<calls::CallSession> sessions_;
};

class FakeVoiceRoom final : public VoiceRoomWatch {
public:
    bool showsBar() const override { return shows; }
    Stream<bool>& showsBarChanges() override { return changes_; }
    void set(bool next) {
        shows = next;
        changes_.add(next);
    }
    bool shows = false;

private:
    Stream<bool> changes_;
};

}  // namespace kavru::shell::test
