#include "features/your_bots/your_bots_state.h"

#include <ostream>

namespace kavru::your_bots {

QString ShownSecretKey::text() const {
    return QString::fromUtf8(reinterpret_cast<const char*>(text_.data()), static_cast<qsizetype>(text_.size()));
}

QString ShownSecretKey::printed() const {
    return QStringLiteral("ShownSecretKey(") + botId_ + QLatin1Char(')');
}

std::ostream& operator<<(std::ostream& out, const ShownSecretKey& key) {
    return out << key.printed().toStdString();
}

std::optional<QString> YourBotsState::keyFor(const QString& botId) const {
    if (!shownKey || shownKey->botId() != botId) return std::nullopt;
    return shownKey->text();
}

const MakerBot* YourBotsState::bot(const QString& botId) const {
    for (const MakerBot& b : bots) {
        if (b.userId == botId) return &b;
    }
    return nullptr;
}

}  // namespace kavru::your_bots
