#pragma once

// The friends page's facade: the requests received and sent, the friends
// with their presence and the All / Online choice, the refusal toasts, the
// add sheet's form, and calls and chats with a friend.

#include "base/async/lifetime.h"
#include "base/state/state_facade.h"
#include "base/stream/subscription.h"
#include "core/social/presence_stores.h"
#include "features/friends/friends_cubit.h"
#include "features/groups/map_rows_model.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::friends {

struct FriendLine {
    QString userId;
    QString username;
    social::FriendPresenceState presence = social::FriendPresenceState::offline;
    bool operator==(const FriendLine&) const = default;
};

// The friends in the list's order with their presence (offline when the
// store has none); with `onlineOnly`, only those online or away.
std::vector<FriendLine> friendLinesOf(const std::vector<storage::Friend>& friends, bool onlineOnly,
                                      const std::function<social::FriendPresenceState(const QString&)>& stateOf);

// The add sheet: one request at a time; closes (`sent`) only after one the
// service took.
class AddFriendForm final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    AddFriendForm(FriendsCubit& cubit, ThemeController& theme, QObject* parent = nullptr);
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    // Sends the trimmed name; nothing for an empty one or while busy.
    Q_INVOKABLE void submit(const QString& text);

signals:
    void changed();
    void sent();

private:
    QCoro::Task<> run(QString name);

    FriendsCubit& cubit_;
    ThemeController& theme_;
    bool busy_ = false;
    QString error_;
    Lifetime lifetime_;
};

class FriendsPageFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(bool showsRequests READ showsRequests NOTIFY stateChanged)
    Q_PROPERTY(bool showsFriends READ showsFriends NOTIFY stateChanged)
    Q_PROPERTY(QObject* incoming READ incoming CONSTANT)
    Q_PROPERTY(QObject* outgoing READ outgoing CONSTANT)
    Q_PROPERTY(QObject* friends READ friends CONSTANT)
    Q_PROPERTY(bool onlineOnly READ onlineOnly NOTIFY onlineOnlyChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QObject* flows READ flows CONSTANT)

public:
    // `flows`: the conversation screens' start-chat flows the friend rows'
    // "Message" opens (none in tests that do not open chats).
    FriendsPageFacade(FriendsCubit& cubit, social::FriendPresenceStore& presence, FriendCalls& calls,
                      ThemeController& theme, std::unique_ptr<QObject> flows, QObject* parent = nullptr);
    ~FriendsPageFacade() override;

    bool loaded() const { return cubit_.state().loaded(); }
    bool empty() const { return loaded() && cubit_.state().isEmpty(); }
    bool showsRequests() const { return !cubit_.state().incoming.empty() || !cubit_.state().outgoing.empty(); }
    bool showsFriends() const { return !cubit_.state().friends.empty(); }
    QObject* incoming() { return &incoming_; }
    QObject* outgoing() { return &outgoing_; }
    QObject* friends() { return &friends_; }
    bool onlineOnly() const { return onlineOnly_; }
    bool refreshing() const { return refreshing_ > 0; }
    QObject* flows() const { return flows_.get(); }

    Q_INVOKABLE void setOnlineOnly(bool onlineOnly);
    Q_INVOKABLE void accept(const QString& userId);
    Q_INVOKABLE void decline(const QString& userId);
    Q_INVOKABLE void cancel(const QString& userId);
    // Calls `done` when the unfriend has ended.
    Q_INVOKABLE void unfriend(const QString& userId, const QJSValue& done);
    // The pull at the top of a compact page; `refreshing` until it ends.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE QString unfriendQuestion(const QString& name) const;
    // A new add sheet form, owned by this facade.
    Q_INVOKABLE QObject* addFriendForm();
    // Opens the direct conversation and starts a call; `done` gets the
    // failure text to show, or "".
    Q_INVOKABLE void placeCall(QObject* view, const QString& userId, bool video, const QJSValue& done);

signals:
    // A refused action's line, once, in the language on screen.
    void refusal(const QString& text);
    void onlineOnlyChanged();
    void refreshingChanged();

private:
    void onState(const FriendsState& state);
    void rebuildFriends();
    QCoro::Task<> runRefresh();
    QCoro::Task<> runUnfriend(QString userId, QJSValue done);
    QCoro::Task<> runCall(QPointer<QObject> view, QString userId, bool video, QJSValue done);

    FriendsCubit& cubit_;
    social::FriendPresenceStore& presence_;
    FriendCalls& calls_;
    ThemeController& theme_;
    std::unique_ptr<QObject> flows_;
    groups::MapRowsModel incoming_;
    groups::MapRowsModel outgoing_;
    groups::MapRowsModel friends_;
    bool onlineOnly_ = false;
    int refreshing_ = 0;
    std::optional<social::LocalizedLine> shownError_;
    SubscriptionBag subscriptions_;
    QMetaObject::Connection languageChanges_;
    Lifetime lifetime_;
};

}  // namespace kavru::friends
