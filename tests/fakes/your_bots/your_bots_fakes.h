/*
 * Answers the bot maker's ports from what a test sets up and keeps what was asked. Nothing is
 * applied to `listing`: create(), update() and newSecretKey() build their answers from the
 * arguments, so mine() goes on answering the test's own list. Listings fail through `mineError`
 * and the other calls through `refusal`, so a test can break one without the other.
 */
#pragma once

// Scripted fakes of the bot maker's ports.

#include "base/async/completer.h"
#include "features/your_bots/your_bots_ports.h"

#include <QStringList>

#include <exception>
#include <optional>

namespace kavru::test {

// The display name is the username in capitals, `echo` giving `ECHO`, so a test can tell which of
// the two a view shows.
inline MakerBot makerBotNamed(const QString& id, const QString& username) {
    MakerBot bot;
    bot.userId = id;
    bot.username = username;
    bot.displayName = username.toUpper();
    return bot;
}

class ScriptedBotMaker final : public your_bots::BotMaker {
public:
    QCoro::Task<MakerBots> mine() override {
        calls << QStringLiteral("mine");
        if (mineError) std::rethrow_exception(mineError);
        MakerBots answer = listing;
        co_return answer;
    }
    QCoro::Task<MakerBot> create(QString displayName, QString username, QString verifier) override {
        calls << QStringLiteral("create ") + username;
        // Kept before the refusal is thrown, so a test can read the verifier of a refused call
        // too.
        lastVerifier = verifier;
        if (refusal) std::rethrow_exception(refusal);
        // With a gate set, creation stays pending until the test completes it, and the test's bot
        // is the whole answer; the one built below is skipped.
        if (gate) co_return co_await gate->future();
        MakerBot bot = makerBotNamed(QStringLiteral("B-") + username, username);
        bot.displayName = displayName;
        co_return bot;
    }
    QCoro::Task<MakerBot> update(QString botId, BotUpdate change) override {
        calls << QStringLiteral("update ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        // The answer carries just the id and the new display name: its username is `x` whatever
        // the bot was called, and a change without a name answers an empty one.
        MakerBot bot = makerBotNamed(botId, QStringLiteral("x"));
        bot.displayName = change.displayName.value_or(QString());
        co_return bot;
    }
    QCoro::Task<> setPicture(QString botId, QByteArray) override {
        calls << QStringLiteral("picture ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }
    QCoro::Task<MakerBot> newSecretKey(QString botId, QString verifier) override {
        calls << QStringLiteral("key ") + botId;
        lastVerifier = verifier;
        if (refusal) std::rethrow_exception(refusal);
        co_return makerBotNamed(botId, botId.toLower());
    }
    QCoro::Task<> deleteBot(QString botId) override {
        calls << QStringLiteral("delete ") + botId;
        if (refusal) std::rethrow_exception(refusal);
        co_return;
    }

    MakerBots listing;
    std::exception_ptr mineError;
    std::exception_ptr refusal;
    std::optional<Completer<MakerBot>> gate;
    QString lastVerifier;
    QStringList calls;
};

class HeardApprovals final : public your_bots::MakerApprovals {
public:
    void heard(MakerApproval approval) override { last = approval; }
    std::optional<MakerApproval> last;
};

class StampedBotFaces final : public your_bots::BotFaces {
public:
    // Adds to what earlier calls stamped; ids absent from this call keep their entries. Names are
    // looked up by the stamped ids, so a name without a stamp is ignored. `Echo` and `echo` are
    // kept as `Echo/echo`, and an id without names gets a default entry in the local map, which
    // leaves just `/`.
    QCoro::Task<> stamp(std::map<QString, std::optional<QString>> stamps,
                        std::map<QString, your_bots::BotFaceNames> names) override {
        for (const auto& [id, stamp] : stamps) {
            stamped[id] = stamp;
            named[id] = names[id].displayName + QLatin1Char('/') + names[id].username;
        }
        co_return;
    }
    std::map<QString, std::optional<QString>> stamped;
    std::map<QString, QString> named;
};

}  // namespace kavru::test
