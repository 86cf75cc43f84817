#pragma once

// Fakes of the groups area's ports: scripted answers, recorded calls and
// optional gates that hold a call until the test opens them.

#include "base/async/completer.h"
#include "core/conversation/conversation_creation.h"
#include "core/conversation/user_lookup.h"
#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "features/groups/groups_ports.h"

#include <QStringList>

#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::groups::test {

// Members are returned as copies: GCC 12 moves from a member named in
// `co_return`.

// Holds calls while closed; open() lets every waiting call go on.
class Gate {
public:
    bool closed() const { return closed_; }
    void close() {
        closed_ = true;
        done_ = Completer<void>();
    }
    void open() {
        closed_ = false;
        if (!done_.isCompleted()) done_.complete();
    }
    QCoro::Task<void> pass() {
        if (!closed_) co_return;
        Completer<void> waitOn = done_;
        co_await waitOn.future();
    }

private:
    bool closed_ = false;
    Completer<void> done_;
};

inline storage::Friend friendRow(const QString& id, std::optional<QString> username) {
    storage::Friend f;
    f.userId = id;
    f.username = std::move(username);
    return f;
}

// A presence report of the socket for `id` ("online", "away", "offline").
inline void reportPresence(social::FriendPresenceStore& store, const QString& id, const QString& state) {
    store.apply(Json::parse(QStringLiteral(R"({"user_id":"%1","state":"%2"})").arg(id, state).toStdString()));
}

inline std::exception_ptr refusal(const char* code, int status = 403) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), status, QString::fromLatin1(code)));
}

class FakeFriendsReader final : public FriendsReader {
public:
    std::vector<storage::Friend> rows;
    int reads = 0;
    Gate gate;
    QCoro::Task<std::vector<storage::Friend>> getFriends() override {
        ++reads;
        auto wait = gate.pass();
        co_await std::move(wait);
        co_return std::vector<storage::Friend>(rows);
    }
};

class FakeUserLookup final : public conversation::UserLookup {
public:
    // By lower-cased username; a name not listed is refused with 404 "NOT_FOUND".
    std::map<QString, UserProfile> users;
    std::map<QString, std::exception_ptr> failures;
    QStringList asked;
    QStringList recorded;
    Gate gate;

    void add(const QString& id, const QString& username, bool bot = false) {
        UserProfile p;
        p.userId = id;
        p.username = username;
        p.isBot = bot;
        users[username] = p;
    }

    QCoro::Task<UserProfile> findByUsername(QString name) override {
        asked.append(name);
        auto wait = gate.pass();
        co_await std::move(wait);
        if (const auto f = failures.find(name); f != failures.end()) std::rethrow_exception(f->second);
        const auto u = users.find(name);
        if (u == users.end()) throw ApiException(QStringLiteral("no user"), 404, QStringLiteral("NOT_FOUND"));
        co_return u->second;
    }
    QCoro::Task<void> recordUserStamp(QString userId, std::optional<QString>) override {
        recorded.append(userId);
        co_return;
    }
};

// Answers as the sync engine does: its own form checks first (the own id
// removed, fewer than two others before an empty name), then the scripted
// failure or the new id.
class FakeGroupCreator final : public GroupCreator {
public:
    QString ownId = QStringLiteral("me");
    QString nextId = QStringLiteral("g-new");
    std::exception_ptr failure;
    std::vector<std::pair<QStringList, QString>> calls;
    Gate gate;

    QCoro::Task<QString> createGroup(QStringList memberIds, QString name) override {
        calls.emplace_back(memberIds, name);
        auto wait = gate.pass();
        co_await std::move(wait);
        conversation::checkGroupForm(memberIds, name, ownId);
        if (failure) std::rethrow_exception(failure);
        co_return QString(nextId);
    }
};

inline ConversationMember member(const QString& id, const QString& role, std::optional<QString> username = {}) {
    ConversationMember m;
    m.userId = id;
    m.role = role;
    m.username = std::move(username);
    return m;
}

class FakeGroupInfoServices final : public GroupInfoServices {
public:
    std::optional<QString> own = QStringLiteral("me");
    std::optional<QString> storedName = QStringLiteral("Hikers");
    std::vector<ConversationMember> members;
    QString inviteUrl = QStringLiteral("https://kavru.test/i/abc");
    // A failure for a verb by name: "load", "rename", "invite", "add", "remove", "leave".
    std::map<QString, std::exception_ptr> failures;
    int memberReads = 0;
    std::vector<std::pair<QString, QString>> renames;
    std::vector<QStringList> adds;
    QStringList removed;
    QStringList leftAs;
    int recordedLists = 0;
    Gate gate;

    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(own); }
    QCoro::Task<std::optional<QString>> storedGroupName(QString) override {
        co_return std::optional<QString>(storedName);
    }
    QCoro::Task<std::vector<ConversationMember>> getMembers(QString) override {
        ++memberReads;
        auto wait = gate.pass();
        co_await std::move(wait);
        fail("load");
        co_return std::vector<ConversationMember>(members);
    }
    QCoro::Task<void> recordMembers(std::vector<ConversationMember>) override {
        ++recordedLists;
        co_return;
    }
    QCoro::Task<void> renameGroup(QString id, QString name) override {
        fail("rename");
        renames.emplace_back(id, name);
        storedName = name;
        co_return;
    }
    QCoro::Task<QString> createInvite(QString) override {
        fail("invite");
        co_return QString(inviteUrl);
    }
    QCoro::Task<void> addMembers(QString, QStringList userIds) override {
        adds.push_back(userIds);
        fail("add");
        for (const QString& id : userIds) members.push_back(member(id, QStringLiteral("member")));
        co_return;
    }
    QCoro::Task<void> removeMember(QString, QString userId) override {
        auto wait = gate.pass();
        co_await std::move(wait);
        fail("remove");
        removed.append(userId);
        std::erase_if(members, [&](const ConversationMember& m) { return m.userId == userId; });
        co_return;
    }
    QCoro::Task<void> leave(QString, QString ownId) override {
        auto wait = gate.pass();
        co_await std::move(wait);
        fail("leave");
        leftAs.append(ownId);
        co_return;
    }

private:
    void fail(const char* verb) {
        const auto f = failures.find(QString::fromLatin1(verb));
        if (f != failures.end()) std::rethrow_exception(f->second);
    }
};

class FakeClipboard final : public TextClipboard {
public:
    QStringList texts;
    void setText(const QString& text) override { texts.append(text); }
};

class FakePictures final : public GroupPictures {
public:
    bool answer = true;
    int uploads = 0;
    int removals = 0;
    QCoro::Task<bool> pickAndUpload(QString) override {
        ++uploads;
        co_return answer;
    }
    QCoro::Task<bool> removePicture(QString) override {
        ++removals;
        co_return answer;
    }
};

class FakeListRefresh final : public ConversationListRefresh {
public:
    int refreshes = 0;
    void refreshConversationList() override { ++refreshes; }
};

class FakeNavigator final : public GroupsNavigator {
public:
    std::vector<std::pair<QString, bool>> opened;
    int pops = 0;
    int createPushes = 0;
    void openCreatedConversation(const QString& id, bool fromPage) override { opened.emplace_back(id, fromPage); }
    void popPage() override { ++pops; }
    void pushCreateGroup() override { ++createPushes; }
    QStringList cards;
    void openUserCard(const QString& userId) override { cards.append(userId); }
};

}  // namespace kavru::groups::test
