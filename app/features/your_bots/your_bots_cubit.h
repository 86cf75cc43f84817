#pragma once

// The holder behind the bot maker's pages: loads the user's bots with their
// limit and revoked flag, makes, changes, re-keys and deletes them, and holds
// the one secret key made last until its page has shown it. One holder serves
// the list, every bot page opened from it and the new-bot dialog.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/your_bots/your_bots_ports.h"
#include "features/your_bots/your_bots_state.h"

namespace kavru::your_bots {

class YourBotsCubit final : public Cubit<YourBotsState> {
public:
    YourBotsCubit(BotMaker& maker, MakerApprovals& approvals, BotFaces& faces);

    // Loads again; a failure leaves the state failed and completes without error.
    QCoro::Task<> load();
    QCoro::Task<MakerBot> create(QString displayName, QString username);
    QCoro::Task<MakerBot> update(QString botId, BotUpdate update);
    QCoro::Task<> setPicture(QString botId, QByteArray jpeg);
    QCoro::Task<MakerBot> newSecretKey(QString botId);
    QCoro::Task<> deleteBot(QString botId);
    // Drops the shown key when it belongs to that bot.
    void forgetKey(const QString& botId);

private:
    void onClose() override;
    // A refusal that says the list on screen is out of date starts a load.
    void reloadWhenStale(const std::exception_ptr& error);
    template <class F>
    void change(const F& edit) {
        YourBotsState next = state();
        next.failure = nullptr;
        edit(next);
        emitState(std::move(next));
    }

    BotMaker& maker_;
    MakerApprovals& approvals_;
    BotFaces& faces_;
    Lifetime lifetime_;
};

// Hands the bots' names and pictures to the face directory (nothing for an
// empty list).
QCoro::Task<> stampBots(BotFaces& faces, std::vector<MakerBot> bots);

}  // namespace kavru::your_bots
