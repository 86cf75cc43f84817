#pragma once

// The friends page over fakes, for the Qt Quick tests and the gallery
// ("FriendsTest"): `newPage()` makes a fresh holder and facade over fake
// tables, friend calls and sync; the other calls deliver table snapshots,
// settle or refresh the sync, answer the service's calls and report
// presence.

#include "features/friends/friends_page.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/friends/friends_fakes.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

namespace kavru::friends::test {

class FriendsTestbed final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(QStringList placed READ placed)
    Q_PROPERTY(int refreshes READ refreshes)
    // The facade `newPage()` made last.
    Q_PROPERTY(QObject* page READ page NOTIFY pageChanged)

public:
    explicit FriendsTestbed(ThemeController& theme, QObject* parent = nullptr) : QObject(parent), theme_(theme) {}
    ~FriendsTestbed() override { dropPage(); }

    // A fresh world and a page facade over it (owned by the testbed).
    Q_INVOKABLE QObject* newPage() {
        dropPage();
        tables_ = std::make_unique<FakeFriendTables>();
        actions_ = std::make_unique<FakeFriendActions>();
        sync_ = std::make_unique<FakeFriendsSync>();
        calls_ = std::make_unique<FakeFriendCalls>();
        presence_ = std::make_unique<social::FriendPresenceStore>();
        cubit_ = std::make_unique<FriendsCubit>(*tables_, *actions_, *sync_);
        facade_ = std::make_unique<FriendsPageFacade>(*cubit_, *presence_, *calls_, theme_, nullptr);
        QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
        emit pageChanged();
        return facade_.get();
    }

    // Table snapshots: friends as [[id, name], …], requests the same.
    Q_INVOKABLE void showLists(const QVariantList& friends, const QVariantList& incoming,
                               const QVariantList& outgoing) {
        std::vector<storage::Friend> friendRows;
        for (const QVariant& f : friends) {
            const QStringList pair = f.toStringList();
            friendRows.push_back(friendRow(pair.value(0), pair.value(1)));
        }
        std::vector<storage::FriendRequest> requestRows;
        for (const QVariant& r : incoming) {
            const QStringList pair = r.toStringList();
            requestRows.push_back(requestRow(pair.value(0), pair.value(1), QStringLiteral("in")));
        }
        for (const QVariant& r : outgoing) {
            const QStringList pair = r.toStringList();
            requestRows.push_back(requestRow(pair.value(0), pair.value(1), QStringLiteral("out")));
        }
        tables_->friends.add(std::move(friendRows));
        tables_->requests.add(std::move(requestRows));
    }
    // The sync settles and the holder's reads of the tables give `friends` rows.
    Q_INVOKABLE void settleEmpty() {
        sync_->settling.complete();
        tables_->friendsRead.complete({});
        tables_->requestsRead.complete({});
    }
    Q_INVOKABLE void endRefresh() {
        Completer<void> ending = sync_->refreshing;
        sync_->refreshing = Completer<void>();
        ending.complete();
    }
    // Ends call `index`; with a code, refused with that code (404 for "NOT_FOUND").
    Q_INVOKABLE void answer(int index, const QString& code = {}) {
        if (code.isEmpty()) {
            actions_->answer(index);
            return;
        }
        const int status = code == u"NOT_FOUND" ? 404 : 400;
        actions_->answer(index, std::make_exception_ptr(ApiException(QStringLiteral("refused"), status, code)));
    }
    Q_INVOKABLE void presence(const QString& userId, const QString& state) {
        reportFriendPresence(*presence_, userId, state);
    }

    QStringList calls() const { return actions_ ? actions_->calls : QStringList(); }
    QStringList placed() const { return calls_ ? calls_->placed : QStringList(); }
    int refreshes() const { return sync_ ? sync_->refreshes : 0; }
    QObject* page() const { return facade_.get(); }

signals:
    void pageChanged();

private:
    void dropPage() {
        facade_.reset();
        if (cubit_) cubit_->close();
        cubit_.reset();
    }

    ThemeController& theme_;
    std::unique_ptr<FakeFriendTables> tables_;
    std::unique_ptr<FakeFriendActions> actions_;
    std::unique_ptr<FakeFriendsSync> sync_;
    std::unique_ptr<FakeFriendCalls> calls_;
    std::unique_ptr<social::FriendPresenceStore> presence_;
    std::unique_ptr<FriendsCubit> cubit_;
    std::unique_ptr<FriendsPageFacade> facade_;
};

}  // namespace kavru::friends::test
