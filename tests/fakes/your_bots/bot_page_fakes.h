/*
 * Runs the bot maker's calls against a listing in memory, so mine() shows what earlier creations,
 * updates, new keys and deletions did. A changing call writes itself to `calls`, then throws a set
 * refusal, and only then touches the listing: a refused call leaves a record but no change. Thrown
 * inside a coroutine, the refusal comes out where the task is awaited.
 */
#pragma once

// A bot maker that keeps its bots and answers like the service: changes
// apply to the listed bot, a new key changes the fingerprint, a deletion
// drops the bot. A refusal, when set, answers the next calls; a gate holds
// the next deletion until it is opened.

#include "base/async/completer.h"
#include "features/your_bots/secret_clipboard.h"
#include "features/your_bots/your_bots_ports.h"

#include <QStringList>

#include <exception>
#include <optional>

namespace kavru::test {

class KeptBotMaker final : public your_bots::BotMaker {
public:
    // Doesn't look at `refusal`, so the list still loads while changes are refused.
    QCoro::Task<MakerBots> mine() override {
        calls << QStringLiteral("mine");
        MakerBots answer = listing;
        co_return answer;
    }
    // The id comes from the username: `echo` gives `B-echo`. A username made twice gives two
    // entries with one id; find() returns the first and a deletion drops both.
    QCoro::Task<MakerBot> create(QString displayName, QString username, QString) override {
        calls << QStringLiteral("create ") + username;
        if (refusal) std::rethrow_exception(refusal);
        MakerBot bot;
        bot.userId = QStringLiteral("B-") + username;
        bot.username = username;
        bot.displayName = displayName;
        bot.secretKey = BotSecretKeyStamp{QStringLiteral("fp-0"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)};
        listing.bots.push_back(bot);
        co_return bot;
    }
    QCoro::Task<MakerBot> update(QString botId, BotUpdate change) override {
        // The change's JSON goes into the record too, so a test can check which fields were sent
        // and not just for which bot.
        calls << QStringLiteral("update ") + botId + QLatin1Char(' ') +
                     QString::fromStdString(botUpdateBody(change).dump());
        if (refusal) std::rethrow_exception(refusal);
        MakerBot* bot = find(botId);
        if (change.displayName) bot->displayName = *change.displayName;
        // An unset field leaves the bot as it was, while an empty text clears it to nullopt.
        if (change.about) bot->about = change.about->isEmpty() ? std::nullopt : std::optional<QString>(*change.about);
        if (change.whoCanAdd) bot->whoCanAdd = *change.whoCanAdd;
        if (change.askPermissions) bot->ask.permissions = *change.askPermissions;
        if (change.askReadAll) bot->ask.readAll = *change.askReadAll;
        if (change.askReason)
            bot->ask.reason = change.askReason->isEmpty() ? std::nullopt : std::optional<QString>(*change.askReason);
        MakerBot answer = *bot;
        co_return answer;
    }
    QCoro::Task<> setPicture(QString botId, QByteArray) override {
        calls << QStringLiteral("picture ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }
    QCoro::Task<MakerBot> newSecretKey(QString botId, QString) override {
        calls << QStringLiteral("key ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        MakerBot* bot = find(botId);
        // The counter goes up before use, so the first new key is `fp-1` and differs from the
        // `fp-0` of a created bot.
        bot->secretKey = BotSecretKeyStamp{QStringLiteral("fp-") + QString::number(++keys),
                                           QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC)};
        MakerBot answer = *bot;
        co_return answer;
    }
    QCoro::Task<> deleteBot(QString botId) override {
        calls << QStringLiteral("delete ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        // The bot is erased after the wait, so it stays listed while the gate is closed. An
        // unknown id erases nothing, where update() and newSecretKey() throw.
        if (deleteGate) co_await deleteGate->future();
        std::erase_if(listing.bots, [&](const MakerBot& b) { return b.userId == botId; });
    }

    // The pointer leads into `listing.bots` and holds only until a bot is added or dropped;
    // callers use it before any suspension.
    MakerBot* find(const QString& botId) {
        for (MakerBot& bot : listing.bots) {
            if (bot.userId == botId) return &bot;
        }
        throw std::runtime_error("no such bot");
    }

    MakerBots listing;
    std::exception_ptr refusal;
    std::optional<Completer<void>> deleteGate;
    QStringList calls;
    int keys = 0;
};

// The clipboard as a test reads it.
class KeptClipboardBoard final : public your_bots::ClipboardBoard {
public:
    void writeSecret(const QString& text) override {
        board = text;
        secretHint = true;
    }
    QString text(bool selection) const override { return selection ? QString() : board; }
    // Leaves `secretHint` set: it tells that a secret was written at some time, not that one is
    // there now.
    void clear(bool) override { board.clear(); }
    QString board;
    bool secretHint = false;
};

}  // namespace kavru::test
