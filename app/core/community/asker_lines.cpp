/*
 * Tracks bot commands from sending to answer and turns service payloads into typed frames. A
 * command gets its line through useCommand() and AskerLedger::begin(); acks, states, refusals,
 * dismissals and deadlines then change that line through moveLine(), which finds it by client
 * command id. Answers carry the service's command id instead, so an ack must first tie the two ids
 * together, and recently answered ids are kept for acks that arrive late. CommandMenuRefresher is
 * separate: it loads the command menu in a coroutine and folds overlapping triggers into one more
 * pass.
 */
#include "core/community/asker_lines.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/random/uuid.h"
#include "core/community/channel_command_texts.h"
#include "core/network/api_exception.h"
#include "core/network/socket_events.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

QString askerLineText(const AppLocalizations& texts, const AskerLine& line) {
    switch (line.state) {
    case AskerLineState::waiting:
        // Both values go into one arg() call, which replaces the markers in a single pass: a bot
        // named "%2" keeps its name instead of having the command put into it.
        return kAskerWaiting.pick(texts).arg(line.botName, line.command);
    case AskerLineState::thinking:
        return kAskerThinking.pick(texts).arg(line.botName);
    case AskerLineState::noAnswer:
        return kAskerNoAnswer.pick(texts).arg(line.botName);
    case AskerLineState::offline:
        return kAskerOffline.pick(texts).arg(line.botName);
    case AskerLineState::switchedOff:
        return kAskerSwitchedOff.pick(texts).arg(line.botName);
    }
    // Reached only by a value outside the enum, since each named state returns above.
    return {};
}

AskerLedger::AskerLedger(Clock& clock, std::function<void()> changed) : clock_(clock), changed_(std::move(changed)) {}

AskerLedger::~AskerLedger() {
    close();
}

// Sets the flag before dropping the timers, so later events find the ledger closed. The lines
// themselves stay readable through lines().
void AskerLedger::close() {
    closed_ = true;
    deadlines_.clear();
}

void AskerLedger::notify() {
    if (changed_) changed_();
}

// The line and its timer both exist before notify(), so the listener sees a complete entry.
void AskerLedger::begin(const QString& clientCmdId, const CommandBot& bot, const QString& command) {
    if (closed_) return;
    lines_.push_back(AskerLine{clientCmdId, std::nullopt, bot.userId, bot.name(), command, AskerLineState::waiting});
    startDeadline(clientCmdId, kAskerFirstDeadlineMs);
    notify();
}

// Rebuilds the list with `change` applied to the lines carrying the id: a returned line takes the
// old one's place, none removes it. Listeners are called once, after the new list is in place, and
// also when `change` returned an equal line. An unknown id changes nothing and answers false.
bool AskerLedger::moveLine(const QString& clientCmdId, const Change& change) {
    if (closed_) return false;
    bool found = false;
    std::vector<AskerLine> next;
    next.reserve(lines_.size());
    for (const AskerLine& line : lines_) {
        if (line.clientCmdId != clientCmdId) {
            next.push_back(line);
            continue;
        }
        found = true;
        std::optional<AskerLine> replacement = change(line);
        // A removed or ended line no longer needs its timer; a waiting or thinking one keeps it.
        if (!replacement || replacement->ended()) deadlines_.erase(clientCmdId);
        if (replacement) next.push_back(std::move(*replacement));
    }
    if (!found) return false;
    lines_ = std::move(next);
    notify();
    return true;
}

// Replaces the timer the id may already have, so a line has one deadline at a time. The guard
// turns the callback into a no-op once the ledger is gone.
void AskerLedger::startDeadline(const QString& clientCmdId, int64_t ms) {
    deadlines_.erase(clientCmdId);
    const auto guard = lifetime_.guard();
    deadlines_[clientCmdId] = clock_.singleShot(ms, [this, guard, clientCmdId] {
        if (!guard.alive()) return;
        deadlinePassed(clientCmdId);
    });
}

void AskerLedger::deadlinePassed(const QString& clientCmdId) {
    // The timer forgets itself, unless a newer one took its place meanwhile.
    const auto timer = deadlines_.find(clientCmdId);
    if (timer != deadlines_.end() && !timer->second.active()) deadlines_.erase(timer);
    moveLine(clientCmdId, [](const AskerLine& line) -> std::optional<AskerLine> {
        std::optional<AskerLine> next(line);
        // Only a waiting or thinking line becomes noAnswer; an ended one keeps its more precise
        // state, such as offline.
        if (!line.ended()) next->state = AskerLineState::noAnswer;
        return next;
    });
}

bool AskerLedger::wasAnswered(const QString& commandId) const {
    return std::find(answeredIds_.begin(), answeredIds_.end(), commandId) != answeredIds_.end();
}

// When answered("c1") came first, no line held "c1" yet and only the id was remembered; the ack
// for "c1" then removes its line here instead of leaving it to run into its deadline.
bool AskerLedger::acked(const QString& clientCmdId, const QString& commandId) {
    // The answer overtook its ack: the line is done.
    const bool answered = wasAnswered(commandId);
    return moveLine(clientCmdId, [&](const AskerLine& line) -> std::optional<AskerLine> {
        if (answered) return std::nullopt;
        AskerLine next = line;
        next.commandId = commandId;
        return next;
    });
}

// An ended state is set as it comes, and moveLine() drops the timer. "thinking" moves a waiting
// line on, and also revives one that had already run into noAnswer.
bool AskerLedger::stateReceived(const QString& clientCmdId, AskerLineState state) {
    bool restart = false;
    const bool found = moveLine(clientCmdId, [&](const AskerLine& line) -> std::optional<AskerLine> {
        std::optional<AskerLine> next(line);
        if (state != AskerLineState::thinking) {
            next->state = state;
            return next;
        }
        // Offline and switchedOff are final against a late "thinking": the line stays as it is and
        // no new deadline starts.
        if (line.state == AskerLineState::offline || line.state == AskerLineState::switchedOff) return next;
        next->state = AskerLineState::thinking;
        restart = true;
        return next;
    });
    // Each accepted "thinking" starts the full 15 minutes anew, replacing what was left of the
    // earlier deadline.
    if (restart) startDeadline(clientCmdId, kAskerThinkingDeadlineMs);
    return found;
}

bool AskerLedger::refused(const QString& clientCmdId) {
    return moveLine(clientCmdId, [](const AskerLine&) { return std::optional<AskerLine>(); });
}

bool AskerLedger::dismissed(const QString& clientCmdId) {
    return moveLine(clientCmdId, [](const AskerLine&) { return std::optional<AskerLine>(); });
}

bool AskerLedger::answered(const std::optional<QString>& commandId) {
    // Without this check an answer naming no command would equal the empty commandId of every line
    // still waiting for its ack and remove them all.
    if (!commandId || closed_) return false;
    // The id is remembered even when no line matches, as its ack may still come. A repeated id is
    // not added twice, and the 257th distinct one pushes out the oldest.
    if (!wasAnswered(*commandId)) {
        answeredIds_.push_back(*commandId);
        if (answeredIds_.size() > kRememberedAnswers) answeredIds_.pop_front();
    }
    bool found = false;
    std::vector<AskerLine> next;
    next.reserve(lines_.size());
    for (const AskerLine& line : lines_) {
        if (line.commandId == commandId) {
            found = true;
            deadlines_.erase(line.clientCmdId);
        } else {
            next.push_back(line);
        }
    }
    if (!found) return false;
    lines_ = std::move(next);
    notify();
    return true;
}

// The line begins only after send() returns, so a send that throws leaves nothing to clean up in
// the ledger.
std::optional<FailureText> useCommand(AskerLedger& ledger, RandomSource& random, const CommandBot& bot,
                                      const BotCommand& command, const CommandSend& send) {
    const QString clientCmdId = uuidV4(random);
    try {
        send(clientCmdId);
    } catch (...) {
        return FailureText::of(std::current_exception());
    }
    ledger.begin(clientCmdId, bot, command.name);
    return std::nullopt;
}

namespace {

std::optional<QString> askerFrameString(const Json& payload, std::string_view field) {
    const Json* value = memberOf(payload, field);
    if (!value || !value->is_string()) return std::nullopt;
    return tryRead<QString>(*value);
}

}  // namespace

std::optional<CommandAckFrame> readCommandAck(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    auto clientCmdId = askerFrameString(payload, "client_cmd_id");
    auto commandId = askerFrameString(payload, "command_id");
    if (!clientCmdId || !commandId) return std::nullopt;
    return CommandAckFrame{std::move(*clientCmdId), std::move(*commandId)};
}

std::optional<CommandStateFrame> readCommandState(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    auto clientCmdId = askerFrameString(payload, "client_cmd_id");
    const auto state = askerFrameString(payload, "state");
    if (!clientCmdId || !state) return std::nullopt;
    static const std::pair<const char*, AskerLineState> states[] = {
        {"thinking", AskerLineState::thinking},
        {"no_answer", AskerLineState::noAnswer},
        {"offline", AskerLineState::offline},
        {"switched_off", AskerLineState::switchedOff},
    };
    // The match is exact and case-sensitive; an unknown state gives none rather than a default.
    for (const auto& [text, value] : states) {
        if (*state == QLatin1String(text)) return CommandStateFrame{std::move(*clientCmdId), value};
    }
    return std::nullopt;
}

std::optional<PrivateAnswerFrame> readPrivateAnswer(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    auto channelId = askerFrameString(payload, "channel_id");
    auto commandId = askerFrameString(payload, "command_id");
    auto botId = askerFrameString(payload, "bot_id");
    auto usedCommand = askerFrameString(payload, "used_command");
    auto text = askerFrameString(payload, "text");
    if (!channelId || !commandId || !botId || !usedCommand || !text) return std::nullopt;
    std::optional<int64_t> serverTs;
    // The time is optional: a missing or non-numeric "server_ts" leaves it unset and the answer is
    // still accepted.
    if (const Json* ts = memberOf(payload, "server_ts"); ts && ts->is_number()) serverTs = countOf(*ts);
    return PrivateAnswerFrame{std::move(*channelId),   std::move(*commandId), std::move(*botId),
                              std::move(*usedCommand), std::move(*text),      serverTs};
}

std::optional<CommandRefusalFrame> readCommandRefusal(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    auto clientCmdId = askerFrameString(payload, "client_cmd_id");
    // An empty id names no command, so such a frame is not taken as a command refusal.
    if (!clientCmdId || clientCmdId->isEmpty()) return std::nullopt;
    return CommandRefusalFrame{std::move(*clientCmdId), askerFrameString(payload, "code")};
}

FailureText commandRefusalText(const std::optional<QString>& code) {
    if (code && *code == QLatin1String("rate_limited")) return FailureText::of(kCommandSlowDown);
    // The code is captured by value because the text is built later, when the localizations are at
    // hand and the parameter is gone.
    return FailureText([code](const AppLocalizations& texts) {
        return refusalLine(texts, ApiException(QString(), std::nullopt, code));
    });
}

CommandMenuRefresher::CommandMenuRefresher(Load load, Apply apply) : load_(std::move(load)), apply_(std::move(apply)) {}

// Holds `api` by reference, so it must outlive the returned loader; the channel id is owned by the
// loader.
CommandMenuRefresher::Load CommandMenuRefresher::fromApi(const ChannelCommandsApi& api, QString channelId) {
    return [&api, channelId = std::move(channelId)] { return api.menu(channelId); };
}

void CommandMenuRefresher::refresh() {
    if (closed_) return;
    if (inFlight_) {
        again_ = true;
        return;
    }
    // Set before the coroutine starts, so a refresh() made from within load_ or apply_ only asks
    // for another pass.
    inFlight_ = true;
    spawn(run(), "command menu");
}

QCoro::Task<> CommandMenuRefresher::run() {
    const auto guard = lifetime_.guard();
    // Clears the flag on every way out, exceptions included. The guard is checked first because
    // the pointer leads into the refresher, which may be gone by then.
    struct FlightEnd {
        LifetimeGuard guard;
        bool* inFlight;
        ~FlightEnd() {
            if (guard.alive()) *inFlight = false;
        }
    } flightEnd{guard, &inFlight_};
    do {
        // Cleared before loading, so only triggers from this pass onward count: three refresh()
        // calls during one load set the flag three times but cause one further pass.
        again_ = false;
        std::optional<std::vector<CommandBot>> menu;
        try {
            auto loading = load_();
            menu = co_await guarded(guard, std::move(loading));
        } catch (const OwnerGone&) {
            // The owner has ended, so the coroutine leaves without touching last_ or apply_.
            throw;
        } catch (...) {
            // The last menu stays; the next trigger tries again.
        }
        if (menu) {
            last_ = std::move(*menu);
            const auto applied = last_;
            apply_(applied);
        }
    } while (again_);
}

}  // namespace kavru::community
