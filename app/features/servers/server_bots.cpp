/*
 * Turns a server's member list into the text lines and rows a bots view draws. botRowsOf walks the
 * members, skips those that are not bots, and fills each row through botSubtitle and
 * botReadAllControl. Nothing is kept between calls, so a change of language, members or
 * permissions shows only after a new call.
 */
#include "features/servers/server_bots.h"

#include "features/servers/member_cards.h"
#include "features/servers/servers_texts.h"

namespace kavru::servers {

QString botCountLine(const QString& lang, int count) {
    return QString::number(count) + kBotCountOf.pick(lang) + QString::number(kBotsPerServer) +
           kBotCountAfter.pick(lang);
}

QString botSubtitle(const QString& lang, const ServerMember& bot, const std::vector<ServerMember>& members) {
    // Just the count 1 takes the singular text; 0 and 2 both print the number followed by
    // kCommandsAfter.
    QString line =
        bot.commandCount == 1 ? kOneCommand.pick(lang) : QString::number(bot.commandCount) + kCommandsAfter.pick(lang);
    std::optional<QString> adder;
    if (bot.addedByDeleted) {
        adder = kDeletedAccount.pick(lang);
    } else {
        if (bot.addedBy) {
            // When the adding member is no longer in the list, adder stays unset and the stored
            // user name below gets its turn.
            for (const ServerMember& m : members)
                if (m.userId == *bot.addedBy) adder = memberLabelOf(m);
        }
        if (!adder && bot.addedByUsername) adder = *bot.addedByUsername;
    }
    if (adder) line += QStringLiteral(" · ") + kAddedByBefore.pick(lang) + *adder + kAddedByAfter.pick(lang);
    return line;
}

QString botReadAllControl(const std::optional<Permissions>& permissions, const ServerMember& bot) {
    // A pending request shows to managers alone: with readAll false and asksReadAll true, a
    // manager gets "switch" and anyone else an empty string.
    if (permits(permissions, Permission::manageServer))
        return bot.readAll || bot.asksReadAll ? QStringLiteral("switch") : QStringLiteral("note");
    return bot.readAll ? QStringLiteral("eye") : QString();
}

QVariantList botRowsOf(const QString& lang, const std::vector<ServerMember>& members,
                       const std::optional<Permissions>& permissions) {
    QVariantList rows;
    for (const ServerMember& m : members) {
        if (!m.isBot) continue;
        rows.push_back(QVariantMap{{"id", m.userId},
                                   {"name", memberLabelOf(m)},
                                   {"subtitle", botSubtitle(lang, m, members)},
                                   {"switchedOff", m.switchedOff},
                                   {"readAll", m.readAll},
                                   {"control", botReadAllControl(permissions, m)}});
    }
    return rows;
}

QString readAllWantsLine(const QString& lang, const QString& botName) {
    return botName + kReadAllWants.pick(lang);
}

}  // namespace kavru::servers
