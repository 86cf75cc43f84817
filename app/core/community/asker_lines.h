#pragma once

// Bot commands in flight in one text channel, as the sender sees them: the
// asker lines with their deadlines, what the service's command frames do to
// them, the text of a refused command, and the command menu kept fresh with
// one request at a time.

#include "base/async/lifetime.h"
#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/community/failure_text.h"
#include "core/network/channel_api.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru {
class RandomSource;
class SocketEvents;
}  // namespace kavru

namespace kavru::community {

// In this order: the last three are the ended states.
enum class AskerLineState { waiting, thinking, noAnswer, offline, switchedOff };

// One command in flight, shown only on the sender's device and never stored.
struct AskerLine {
    QString clientCmdId;
    std::optional<QString> commandId;  // from "command_ack"
    QString botId;
    QString botName;  // the bot's name when the command was sent
    QString command;  // without the slash
    AskerLineState state = AskerLineState::waiting;

    bool ended() const { return state > AskerLineState::thinking; }
    bool operator==(const AskerLine&) const = default;
};

// "Waiting for Dice… /roll", "Dice is thinking…", ...
QString askerLineText(const AppLocalizations& texts, const AskerLine& line);

inline constexpr int64_t kAskerFirstDeadlineMs = 15'000;
inline constexpr int64_t kAskerThinkingDeadlineMs = 900'000;
// How many answered command ids are remembered for acks that come later.
inline constexpr std::size_t kRememberedAnswers = 256;

// The asker lines of one channel, in the order the commands were sent, with
// one deadline timer per line. Every change, also one a deadline makes,
// calls `changed`; the methods also answer whether a line had the id.
class AskerLedger {
public:
    explicit AskerLedger(Clock& clock, std::function<void()> changed = {});
    ~AskerLedger();
    AskerLedger(const AskerLedger&) = delete;
    AskerLedger& operator=(const AskerLedger&) = delete;

    const std::vector<AskerLine>& lines() const { return lines_; }

    // A command was sent: a waiting line with a 15-second deadline.
    void begin(const QString& clientCmdId, const CommandBot& bot, const QString& command);
    // "command_ack". An ack naming a command already answered drops its line.
    bool acked(const QString& clientCmdId, const QString& commandId);
    // "command_state".
    bool stateReceived(const QString& clientCmdId, AskerLineState state);
    // An "error" frame naming the line.
    bool refused(const QString& clientCmdId);
    // A public or private answer naming a command: its lines go, and the id is
    // remembered for an ack still on its way.
    bool answered(const std::optional<QString>& commandId);
    // The user dismissed the line.
    bool dismissed(const QString& clientCmdId);
    // Cancels every deadline; nothing changes afterwards.
    void close();

private:
    using Change = std::function<std::optional<AskerLine>(const AskerLine&)>;
    bool moveLine(const QString& clientCmdId, const Change& change);
    void startDeadline(const QString& clientCmdId, int64_t ms);
    void deadlinePassed(const QString& clientCmdId);
    bool wasAnswered(const QString& commandId) const;
    void notify();

    Clock& clock_;
    std::function<void()> changed_;
    std::vector<AskerLine> lines_;
    std::map<QString, TimerHandle> deadlines_;
    std::deque<QString> answeredIds_;
    bool closed_ = false;
    Lifetime lifetime_;
};

// Sends one command: a new client command id (UUID version 4) goes to
// `send`, which writes "command_use"; when it throws, the failure text is
// answered and no line is made; otherwise the line begins.
using CommandSend = std::function<void(const QString& clientCmdId)>;
std::optional<FailureText> useCommand(AskerLedger& ledger, RandomSource& random, const CommandBot& bot,
                                      const BotCommand& command, const CommandSend& send);

// The command frames, read from their payloads. Each is none when a field it
// needs is missing or of the wrong type.
struct CommandAckFrame {
    QString clientCmdId;
    QString commandId;
};
std::optional<CommandAckFrame> readCommandAck(const Json& payload);

struct CommandStateFrame {
    QString clientCmdId;
    AskerLineState state = AskerLineState::thinking;
};
// Only "thinking", "no_answer", "offline" and "switched_off".
std::optional<CommandStateFrame> readCommandState(const Json& payload);

struct PrivateAnswerFrame {
    QString channelId;
    QString commandId;
    QString botId;
    QString usedCommand;
    QString text;
    std::optional<int64_t> serverTs;  // ms since the epoch
};
std::optional<PrivateAnswerFrame> readPrivateAnswer(const Json& payload);

// An "error" frame naming a client command id (a non-empty string). Such a
// frame is a command refusal only, even when it also names a message.
struct CommandRefusalFrame {
    QString clientCmdId;
    std::optional<QString> code;
};
std::optional<CommandRefusalFrame> readCommandRefusal(const Json& payload);

// What a refused command shows: "rate_limited" asks to slow down; any other
// code, or none, the service's line for it.
FailureText commandRefusalText(const std::optional<QString>& code);

// The channel's command menu, read with at most one request at a time:
// triggers during a request collapse into one further run. A failed read
// keeps the last menu.
class CommandMenuRefresher {
public:
    using Load = std::function<QCoro::Task<std::vector<CommandBot>>()>;
    using Apply = std::function<void(const std::vector<CommandBot>&)>;

    CommandMenuRefresher(Load load, Apply apply);
    // The menu of `channelId` from the service.
    static Load fromApi(const ChannelCommandsApi& api, QString channelId);

    void refresh();
    // No further run starts; a request under way is dropped when it lands.
    void close() {
        closed_ = true;
        lifetime_.end();
    }
    bool inFlight() const { return inFlight_; }
    // The last menu read successfully (empty at start).
    const std::vector<CommandBot>& lastCommandBots() const { return last_; }

private:
    QCoro::Task<> run();

    Load load_;
    Apply apply_;
    std::vector<CommandBot> last_;
    bool inFlight_ = false;
    bool again_ = false;
    bool closed_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::community
