#pragma once

// The state of the bot maker's pages: the user's bots, how many they may
// make, whether the service switched them off, and the one secret key made
// last, held in memory until its page has shown it.

#include "base/bytes/bytes.h"
#include "core/network/bot_models.h"

#include <QString>

#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::your_bots {

enum class YourBotsPhase { loading, ready, failed };

// A bot's id and the full text of its new secret key. The text lives only
// here, in wiped memory; the printed form names the bot alone.
class ShownSecretKey {
public:
    ShownSecretKey(QString botId, SecureBytes text) : botId_(std::move(botId)), text_(std::move(text)) {}

    const QString& botId() const { return botId_; }
    QString text() const;
    // "ShownSecretKey(" + bot id + ")".
    QString printed() const;

private:
    QString botId_;
    SecureBytes text_;
};

std::ostream& operator<<(std::ostream& out, const ShownSecretKey& key);

struct YourBotsState {
    YourBotsPhase phase = YourBotsPhase::loading;
    int64_t limit = 0;
    bool revoked = false;
    std::vector<MakerBot> bots;
    std::exception_ptr failure;
    std::shared_ptr<const ShownSecretKey> shownKey;

    bool atLimit() const { return static_cast<int64_t>(bots.size()) >= limit; }
    bool canMake() const { return !revoked && static_cast<int64_t>(bots.size()) < limit; }
    // The shown key's text when it belongs to that bot.
    std::optional<QString> keyFor(const QString& botId) const;
    const MakerBot* bot(const QString& botId) const;
};

}  // namespace kavru::your_bots
