#include "features/your_bots/your_bots_texts.h"

#include "base/json/json.h"

#include <QRegularExpression>

namespace kavru::your_bots {

namespace {

bool isTurkishText(TextLanguage lang) {
    return lang == TextLanguage::turkish;
}

}  // namespace

BotStatus botStatusOf(const MakerBot& bot) {
    if (bot.switchOff) return BotStatus::switchedOffByKavru;
    if (bot.switchedOff) return BotStatus::switchedOff;
    if (bot.connected) return BotStatus::connected;
    return BotStatus::notConnected;
}

QString botStatusLabel(TextLanguage lang, BotStatus status) {
    const bool tr = isTurkishText(lang);
    switch (status) {
    case BotStatus::switchedOffByKavru:
        return tr ? QStringLiteral("Kavru tarafından kapatıldı") : QStringLiteral("Switched off by Kavru");
    case BotStatus::switchedOff:
        return tr ? QStringLiteral("Kapalı") : QStringLiteral("Switched off");
    case BotStatus::connected:
        return tr ? QStringLiteral("Bağlı") : QStringLiteral("Connected");
    case BotStatus::notConnected:
        break;
    }
    return tr ? QStringLiteral("Bağlı değil") : QStringLiteral("Not connected");
}

QString serverCountText(TextLanguage lang, int64_t servers) {
    if (isTurkishText(lang)) return QString::number(servers) + QStringLiteral(" sunucuda");
    if (servers == 1) return QStringLiteral("in 1 server");
    return QStringLiteral("in ") + QString::number(servers) + QStringLiteral(" servers");
}

QString botSubtitle(TextLanguage lang, const MakerBot& bot) {
    return QLatin1Char('@') + bot.username + QStringLiteral(" · ") + serverCountText(lang, bot.servers);
}

QString botCountLine(TextLanguage lang, int64_t count, int64_t limit) {
    return QString::number(count) + (isTurkishText(lang) ? QStringLiteral("/") : QStringLiteral(" of ")) +
           QString::number(limit);
}

QString botLimitLine(TextLanguage lang, int64_t limit) {
    if (isTurkishText(lang)) return QString::number(limit) + QStringLiteral(" bot sınırına ulaştın");
    if (limit == 1) return QStringLiteral("You've reached the limit of 1 bot");
    return QStringLiteral("You've reached the limit of ") + QString::number(limit) + QStringLiteral(" bots");
}

QString makerRevokedLine(TextLanguage lang) {
    if (isTurkishText(lang)) {
        return QStringLiteral(
            "Botların kapatıldı. Sunucularında kalırlar ama bağlanamazlar. Onları yalnızca silebilirsin.");
    }
    return QStringLiteral(
        "Your bots are switched off. They stay in their servers but can't connect. You can only "
        "delete them.");
}

QString makerRefusalLine(TextLanguage lang, const std::exception_ptr& error, std::optional<int64_t> limit,
                         std::optional<QString> username) {
    const std::optional<ApiException> refusal = apiExceptionOf(error);
    if (refusal && refusal->hasCode("BOT_LIMIT_REACHED")) {
        std::optional<int64_t> told;
        const Json& details = refusal->details();
        if (details.is_object() && details.contains("limit")) told = countOf(details.at("limit"));
        return botLimitLine(lang, told.value_or(limit.value_or(0)));
    }
    if (refusal && refusal->hasCode("MAKER_REVOKED")) return makerRevokedLine(lang);
    if (refusal && refusal->hasCode("USERNAME_TAKEN") && username) {
        if (isTurkishText(lang)) return QLatin1Char('@') + *username + QStringLiteral(" alınmış. Başka bir tane dene.");
        return QLatin1Char('@') + *username + QStringLiteral(" is taken. Try another.");
    }
    return apiFailureLine(lang, error);
}

bool isBotUsernameShape(const QString& typed) {
    // Anchored at the very end: "$" alone would also take a trailing newline.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{3,20}")));
    return shape.match(typed).hasMatch();
}

QString lowercaseNoSpace(const QString& typed) {
    QString out;
    out.reserve(typed.size());
    for (const QChar c : typed.toLower()) {
        if (!c.isSpace()) out.append(c);
    }
    return out;
}

}  // namespace kavru::your_bots
