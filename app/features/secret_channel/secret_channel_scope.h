#pragma once

// A secret channel as the thread holder's room: its rows are kept in the
// messages table under the channel's id, its unread count is the secret
// channel's, nothing is told of what was read, and its facts are the
// cached readers, whether the user moderates it, whether it began before
// this device, and the server's names and handles. `SecretChannelBloc`
// bundles the room, its stored rows and the holder over both.

#include "base/async/lifetime.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/social/window_states.h"
#include "core/storage/app_database.h"
#include "features/secret_channel/secret_channel_ports.h"
#include "shared/thread/thread_bloc.h"
#include "shared/thread/thread_scope.h"
#include "shared/thread/thread_store.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavru::secret_channel {

// What a secret channel opens with (its route's arguments).
struct SecretChannelOpening {
    QString serverId;
    QString channelId;
    QString channelName;
};

// What only a secret channel's screens show.
struct SecretFacts {
    // The opening facts are read.
    bool ready = false;
    // The cached readers (the server's owner is always among them).
    QStringList readers;
    // Every member's label, and the user names of those that have one.
    QHash<QString, QString> names;
    QHash<QString, QString> handles;
    std::optional<QString> ownerId;

    // The label, else the short label of the id.
    QString nameOf(const QString& userId) const;
    // The readers other than the user, in reader order.
    QStringList readerIds(const std::optional<QString>& self) const;
    QStringList readerNames(const std::optional<QString>& self) const;
    QStringList readerHandles(const std::optional<QString>& self) const;
    // The header's count: the readers less the owner, 0 for none.
    int readerCount() const { return readers.isEmpty() ? 0 : static_cast<int>(readers.size()) - 1; }
};

class SecretChannelScope final : public thread::ThreadScope {
public:
    SecretChannelScope(storage::AppDatabase& db, thread::ThreadSends& sends, SignedInDevice& account,
                       SecretRoster& roster, SecretOnScreen& screen, SecretChannelOpening opening);
    ~SecretChannelScope() override;

    const QString& roomId() const override { return opening_.channelId; }
    thread::ThreadSends& sends() override { return sends_; }
    // Every message counts; nothing is told.
    QCoro::Task<std::optional<thread::ReadParty>> readParty() override { co_return thread::ReadParty{}; }
    QCoro::Task<> markSeen() override;
    QCoro::Task<std::optional<int64_t>> newestFrom(QString senderId) override;
    void sendRead(int64_t) override {}
    bool viewing() const override { return screen_.viewing(opening_.channelId); }
    Subscription onViewingChange(std::function<void()> listener) override {
        return screen_.onChange(std::move(listener));
    }

    void open() override;
    const thread::RoomFacts& facts() const override { return facts_; }
    Subscription onFactsChange(std::function<void()> listener) override;
    void rowsShown(thread::MessageRows) override {}

    const SecretChannelOpening& opening() const { return opening_; }
    const SecretFacts& secret() const { return secret_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> loadRoster();
    void watchMarks();
    void changed();

    storage::AppDatabase& db_;
    thread::ThreadSends& sends_;
    SignedInDevice& account_;
    SecretRoster& roster_;
    SecretOnScreen& screen_;
    SecretChannelOpening opening_;
    thread::RoomFacts facts_;
    SecretFacts secret_;
    bool opened_ = false;
    Stream<int> changes_;
    Subscription marksWatch_;
    Lifetime lifetime_;
};

// One open secret channel: its room, its stored rows and the thread holder
// over both (the newest 500 rows; a reveal grows the window to the
// message's depth plus 50).
class SecretChannelBloc {
public:
    SecretChannelBloc(storage::AppDatabase& db, std::unique_ptr<SecretChannelScope> scope, social::WindowStates& window,
                      ReadReceiptToggleService& receipts, Clock& clock);
    ~SecretChannelBloc();

    SecretChannelScope& scope() { return *scope_; }
    const SecretChannelScope& scope() const { return *scope_; }
    thread::ThreadBloc& holder() { return holder_; }
    void close() { holder_.close(); }

private:
    std::unique_ptr<SecretChannelScope> scope_;
    thread::StoredThread store_;
    thread::ThreadBloc holder_;
};

}  // namespace kavru::secret_channel
