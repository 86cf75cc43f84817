#pragma once

// Blocking as the views use it: whether a person is blocked, block and
// unblock with a failure text, and the blocked people newest first. One
// instance for the program; the screens that block reach it through their
// facades.

#include "features/account/account_ports.h"

#include <QJSValue>
#include <QObject>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/social/block_list.h"
#endif

namespace kavru {
class ThemeController;
}

namespace kavru::account {

// The block list as the account area needs it.
class Blocks {
public:
    virtual ~Blocks() = default;
    virtual bool isBlocked(const QString& userId) const = 0;
    // Newest block first.
    virtual std::vector<social::BlockedPerson> people() const = 0;
    // Every change of the list.
    virtual Subscription watch(std::function<void()> changed) = 0;
    virtual QCoro::Task<> block(QString userId, std::optional<QString> username) = 0;
    virtual QCoro::Task<> unblock(QString userId) = 0;
    virtual QCoro::Task<> refresh() = 0;
};

// Over the sync engine's block list.
class SyncBlocks final : public Blocks {
public:
    explicit SyncBlocks(social::BlockList& list) : list_(list) {}
    bool isBlocked(const QString& userId) const override { return list_.isBlocked(userId); }
    std::vector<social::BlockedPerson> people() const override { return list_.people(); }
    Subscription watch(std::function<void()> changed) override {
        return list_.byUserId().changes().listen([changed = std::move(changed)](const auto&) { changed(); });
    }
    QCoro::Task<> block(QString userId, std::optional<QString> username) override {
        return list_.block(std::move(userId), std::move(username));
    }
    QCoro::Task<> unblock(QString userId) override { return list_.unblock(std::move(userId)); }
    QCoro::Task<> refresh() override { return list_.refresh(); }

private:
    social::BlockList& list_;
};

class BlockActions final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)

public:
    // A block that succeeds ends the call with the person through `calls`.
    BlockActions(Blocks& blocks, ThemeController& theme, CallsWithPeople& calls, QObject* parent = nullptr);
    ~BlockActions() override;

    // Rises with every change of the list (views bind to it to follow it).
    int revision() const { return revision_; }
    // Each person as {userId, username, displayName}, newest block first.
    QVariantList people() const;

    Q_INVOKABLE bool isBlocked(const QString& userId) const;
    // The blocked person {userId, username, displayName}, or null.
    Q_INVOKABLE QVariant person(const QString& userId) const;
    // The banner's line for a person blocked under `username` ("" unknown).
    Q_INVOKABLE QString bannerText(const QString& username) const;
    Q_INVOKABLE QString confirmTitle(const QString& label) const;
    // Blocks or unblocks; `done` is called with (ok, failure text). A block
    // that succeeds ends a call with the person first; it never waits for it.
    Q_INVOKABLE void block(const QString& userId, const QString& username, const QJSValue& done);
    Q_INVOKABLE void unblock(const QString& userId, const QJSValue& done);
    // Asks the service for the list again (a running refresh is shared).
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    QCoro::Task<> run(QCoro::Task<> request, QJSValue done, std::optional<QString> endCallWith = std::nullopt);

    Blocks& blocks_;
    CallsWithPeople& calls_;
    ThemeController& theme_;
    int revision_ = 0;
    Subscription watch_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
