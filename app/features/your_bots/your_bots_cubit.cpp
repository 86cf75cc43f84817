/*
 * Runs each bot operation as a coroutine that calls the service, passes names and pictures to the
 * face directory where they may have changed, and then publishes a new state. A lifetime guard
 * taken at the start tells, after each wait, whether the cubit is still open; its members and
 * state are touched only when it is. Refusals of changes go back to the caller, and some also
 * start a reload, while load() turns its own failure into state. A new secret key is generated
 * here, and the service gets only its verifier.
 */
#include "features/your_bots/your_bots_cubit.h"

#include "base/async/spawn.h"
#include "core/crypto/bot_secret_key.h"
#include "core/network/api_exception.h"

#include <algorithm>

namespace kavru::your_bots {

namespace {

// The key's text in wiped memory; the plain copy is wiped at once.
std::shared_ptr<const ShownSecretKey> shownKeyOf(const crypto::BotSecretKey& key, const QString& botId) {
    std::string text = key.textFor(botId.toStdString());
    auto bytes = std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size());
    SecureBytes held(std::span<const uint8_t>(bytes.data(), bytes.size()));
    secureWipe(bytes);
    return std::make_shared<const ShownSecretKey>(botId, std::move(held));
}

void replaceBot(std::vector<MakerBot>& bots, const MakerBot& answered) {
    for (MakerBot& bot : bots) {
        // A bot that is no longer in the list is not added back, for example when it was deleted
        // while the answer was on its way.
        if (bot.userId == answered.userId) bot = answered;
    }
}

}  // namespace

// The list is taken by value because the coroutine can outlive the caller's vector. Bots without a
// picture are passed too, with an empty optional.
QCoro::Task<> stampBots(BotFaces& faces, std::vector<MakerBot> bots) {
    if (bots.empty()) co_return;
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, BotFaceNames> names;
    for (const MakerBot& bot : bots) {
        stamps[bot.userId] = bot.avatar;
        names[bot.userId] = BotFaceNames{bot.displayName, bot.username};
    }
    co_await faces.stamp(std::move(stamps), std::move(names));
}

YourBotsCubit::YourBotsCubit(BotMaker& maker, MakerApprovals& approvals, BotFaces& faces)
    : Cubit(YourBotsState{}), maker_(maker), approvals_(approvals), faces_(faces) {}

void YourBotsCubit::onClose() {
    // Guards already handed out turn false, so operations under way finish without publishing
    // state.
    lifetime_.end();
}

void YourBotsCubit::reloadWhenStale(const std::exception_ptr& error) {
    const auto refusal = apiExceptionOf(error);
    // Both codes mean that the revoked flag or the limit on screen may no longer hold. Other
    // refusals leave the list as it is.
    if (!refusal || !(refusal->hasCode("MAKER_REVOKED") || refusal->hasCode("BOT_LIMIT_REACHED"))) return;
    // Started and not awaited, so the caller gets its refusal without waiting for the listing.
    if (!isClosed()) spawn(load(), "bots reload");
}

QCoro::Task<> YourBotsCubit::load() {
    const LifetimeGuard alive = lifetime_.guard();
    if (!alive) co_return;
    change([](YourBotsState& s) { s.phase = YourBotsPhase::loading; });
    BotMaker& maker = maker_;
    MakerBots answer;
    try {
        answer = co_await maker.mine();
    } catch (...) {
        if (!alive) co_return;
        // The copy keeps the bots, limit and shown key of the last state; only the phase and the
        // failure change.
        YourBotsState next = state();
        next.phase = YourBotsPhase::failed;
        next.failure = std::current_exception();
        emitState(std::move(next));
        co_return;
    }
    if (!alive) co_return;
    // The approval is reported before the faces are stamped, so it is passed on even if the cubit
    // closes during that wait.
    approvals_.heard(MakerApproval{answer.allowance, answer.revoked});
    BotFaces& faces = faces_;
    co_await stampBots(faces, answer.bots);
    if (!alive) co_return;
    // Published after stamping, so the faces are known when the list appears. The edit starts from
    // the current state, and a shown key survives the reload.
    change([&](YourBotsState& s) {
        s.phase = YourBotsPhase::ready;
        s.limit = answer.allowance;
        s.revoked = answer.revoked;
        s.bots = std::move(answer.bots);
    });
}

QCoro::Task<MakerBot> YourBotsCubit::create(QString displayName, QString username) {
    const LifetimeGuard alive = lifetime_.guard();
    // Made before anything else; its bytes are wiped when it goes.
    const auto key = std::make_unique<const crypto::BotSecretKey>(crypto::BotSecretKey::generate());
    // Local references, because the code after the wait stamps the faces without first checking
    // that the cubit is alive.
    BotMaker& maker = maker_;
    BotFaces& faces = faces_;
    MakerBot bot;
    std::exception_ptr refused;
    try {
        bot = co_await maker.create(displayName, username, QString::fromStdString(key->verifierBase64()));
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (alive) reloadWhenStale(refused);
        std::rethrow_exception(refused);
    }
    std::vector<MakerBot> answered(1, bot);
    co_await stampBots(faces, std::move(answered));
    if (!alive) co_return bot;
    // The key's text includes the bot's id, which is known only from the answer. If the cubit has
    // closed, no text is made and the key goes with the coroutine.
    auto shown = shownKeyOf(*key, bot.userId);
    change([&](YourBotsState& s) {
        s.bots.push_back(bot);
        s.shownKey = std::move(shown);
    });
    co_return bot;
}

QCoro::Task<MakerBot> YourBotsCubit::update(QString botId, BotUpdate update) {
    const LifetimeGuard alive = lifetime_.guard();
    BotMaker& maker = maker_;
    BotFaces& faces = faces_;
    MakerBot bot;
    std::exception_ptr refused;
    try {
        bot = co_await maker.update(botId, std::move(update));
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (alive) reloadWhenStale(refused);
        std::rethrow_exception(refused);
    }
    std::vector<MakerBot> answered(1, bot);
    co_await stampBots(faces, std::move(answered));
    if (!alive) co_return bot;
    // The entry is swapped within the state as it is now, not as it was when the call began, so
    // changes made meanwhile stay.
    change([&](YourBotsState& s) { replaceBot(s.bots, bot); });
    co_return bot;
}

QCoro::Task<> YourBotsCubit::setPicture(QString botId, QByteArray jpeg) {
    const LifetimeGuard alive = lifetime_.guard();
    BotMaker& maker = maker_;
    BotFaces& faces = faces_;
    std::exception_ptr refused;
    try {
        co_await maker.setPicture(botId, std::move(jpeg));
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (alive) reloadWhenStale(refused);
        std::rethrow_exception(refused);
    }
    // The picture is on the service; a failed second listing waits for the
    // next load to show it.
    std::optional<MakerBots> listed;
    try {
        // The upload answers with no bot, so the whole list is fetched again to learn the new
        // picture.
        listed = co_await maker.mine();
    } catch (...) {}
    // Ends normally, so the caller sees the upload as done even though the listing failed.
    if (!listed) co_return;
    MakerBots answer = std::move(*listed);
    co_await stampBots(faces, answer.bots);
    if (!alive) co_return;
    change([&](YourBotsState& s) {
        s.limit = answer.allowance;
        s.revoked = answer.revoked;
        s.bots = std::move(answer.bots);
    });
}

QCoro::Task<MakerBot> YourBotsCubit::newSecretKey(QString botId) {
    const LifetimeGuard alive = lifetime_.guard();
    // Made before anything else; its bytes are wiped when it goes.
    const auto key = std::make_unique<const crypto::BotSecretKey>(crypto::BotSecretKey::generate());
    BotMaker& maker = maker_;
    MakerBot bot;
    std::exception_ptr refused;
    try {
        bot = co_await maker.newSecretKey(botId, QString::fromStdString(key->verifierBase64()));
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (alive) reloadWhenStale(refused);
        std::rethrow_exception(refused);
    }
    // Names and picture don't change with a key, so the faces are not stamped. The new key
    // replaces any key still shown, also one of another bot.
    if (!alive) co_return bot;
    auto shown = shownKeyOf(*key, bot.userId);
    change([&](YourBotsState& s) {
        replaceBot(s.bots, bot);
        s.shownKey = std::move(shown);
    });
    co_return bot;
}

QCoro::Task<> YourBotsCubit::deleteBot(QString botId) {
    const LifetimeGuard alive = lifetime_.guard();
    BotMaker& maker = maker_;
    // A refusal goes straight to the caller from here: the bot stays listed and no reload starts.
    co_await maker.deleteBot(botId);
    if (!alive) co_return;
    change([&](YourBotsState& s) {
        std::erase_if(s.bots, [&](const MakerBot& bot) { return bot.userId == botId; });
        // A key shown for another bot stays.
        if (s.shownKey && s.shownKey->botId() == botId) s.shownKey.reset();
    });
}

void YourBotsCubit::forgetKey(const QString& botId) {
    // Returns before change(), which would otherwise emit a state and clear a failure for nothing.
    if (!state().shownKey || state().shownKey->botId() != botId) return;
    change([](YourBotsState& s) { s.shownKey.reset(); });
}

}  // namespace kavru::your_bots
