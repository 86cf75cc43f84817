#pragma once

// The slash menu benchmarks' bots: 25 bots of 20 commands, with Turkish
// letters in names and commands.

#include "core/network/channel_api.h"

#include <QString>

#include <vector>

namespace kavru::bench {

inline std::vector<CommandBot> slashBenchBots() {
    static const char* const words[] = {"roll", "ışık", "istatistik", "deniz", "çay", "poll", "remind", "öykü"};
    std::vector<CommandBot> bots;
    for (int b = 0; b < 25; ++b) {
        CommandBot bot;
        bot.userId = QStringLiteral("bot-%1").arg(b);
        bot.username = QStringLiteral("helper%1").arg(b);
        bot.displayName = QStringLiteral("İyi Yardımcı %1").arg(b);
        for (int c = 0; c < 20; ++c) {
            BotCommand command;
            command.name = QString::fromUtf8(words[(b + c) % 8]) + QString::number(c);
            command.description = QStringLiteral("Does thing %1").arg(c);
            bot.commands.push_back(command);
        }
        bots.push_back(bot);
    }
    return bots;
}

}  // namespace kavru::bench
