// The channel view's rules: which rows open a group, and the words of bot
// arrivals and of the line above a bot's answer.
#include "base/registry/service_registry.h"
#include "features/channel/channel_module.h"
#include "features/channel/channel_texts.h"
#include "features/channel/channel_view.h"
#include "features/servers/server_route_args.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace kavru::channel::test {
namespace {

// Checks the channel view's rules as plain functions, without a bloc or a socket. Rows built here,
// with a sender and a time in seconds, go in pairs to the grouping rule; the message id is the
// seconds plus one, so it rises with the time. The wording rules are called with the English and
// Turkish texts and compared with whole sentences. The last test registers the channel's route and
// asks its entry which argument types it takes.
ChannelChatRow channelViewRowAt(const char* sender, int64_t seconds) {
    ChannelChatRow row;
    row.messageId = seconds + 1;
    row.senderId = QString::fromLatin1(sender);
    row.text = QStringLiteral("x");
    row.sentAt = QDateTime::fromMSecsSinceEpoch(1767225600000 + seconds * 1000, Qt::UTC);
    return row;
}

TEST(ChannelViewRules, AGroupOpensOnANewSenderAReplyABotLineOrAfterFiveMinutes) {
    struct Case {
        const char* name;
        // Gets both rows because some rules look at the older one: a private answer or a bot's
        // arrival closes the group for the row that follows it.
        std::function<void(ChannelChatRow& row, ChannelChatRow& older)> change;
        bool starts;
    } cases[] = {
        {"same sender a minute on", [](ChannelChatRow& r, ChannelChatRow&) { r.sentAt = r.sentAt->addSecs(60 - 300); },
         false},
        {"exactly five minutes on", [](ChannelChatRow&, ChannelChatRow&) {}, false},
        {"a second more", [](ChannelChatRow& r, ChannelChatRow&) { r.sentAt = r.sentAt->addSecs(1); }, true},
        {"another sender", [](ChannelChatRow& r, ChannelChatRow&) { r.senderId = QStringLiteral("b"); }, true},
        {"a reply",
         [](ChannelChatRow& r, ChannelChatRow&) {
             // The sender of the row stays "a", so the quote alone is what opens the group.
             r.replyTo = ChannelQuote{1, QStringLiteral("b")};
         },
         true},
        {"an answer to a command", [](ChannelChatRow& r, ChannelChatRow&) { r.usedCommand = QStringLiteral("roll"); },
         true},
        {"after a private answer", [](ChannelChatRow&, ChannelChatRow& o) { o.privateAnswer = true; }, true},
        {"after a bot's arrival", [](ChannelChatRow&, ChannelChatRow& o) { o.kind = ChannelMessageKind::botAdded; },
         true},
        {"no time on the row", [](ChannelChatRow& r, ChannelChatRow&) { r.sentAt.reset(); }, false},
    };
    for (const Case& c : cases) {
        ChannelChatRow older = channelViewRowAt("a", 0);
        // Exactly 300 seconds after the older row, which still belongs to the same group. The
        // cases move it from there: adding 60 - 300 puts it one minute after, and one more second
        // makes it 301 and opens a group. A row without a time cannot be measured and does not
        // open one by itself.
        ChannelChatRow row = channelViewRowAt("a", 300);
        c.change(row, older);
        EXPECT_EQ(channelRowStartsGroup(row, &older), c.starts) << c.name;
    }
    // The topmost row has no older neighbour, given as null, and always opens a group.
    EXPECT_TRUE(channelRowStartsGroup(channelViewRowAt("a", 0), nullptr));
}

TEST(ChannelViewRules, BotLinesInBothLanguages) {
    const AppLocalizations& en = lookupAppLocalizations(u"en");
    const AppLocalizations& tr = lookupAppLocalizations(u"tr");
    const QString ada = QStringLiteral("Ada");
    const QString dice = QStringLiteral("Dice");
    struct Case {
        ChannelMessageKind kind;
        // Adds the sentence about reading messages to an arrival only. The readAllOn line says it
        // in its own words with the value false, and an unknown kind gives an empty line even when
        // it is true.
        bool readsAll;
        const char* en;
        const char* tr;
    } cases[] = {
        {ChannelMessageKind::botAdded, true, "Ada added Dice. It reads every message.",
         "Ada, Dice botunu ekledi. Bot her mesajı okur."},
        {ChannelMessageKind::botAdded, false, "Ada added Dice.", "Ada, Dice botunu ekledi."},
        {ChannelMessageKind::readAllOn, false, "Ada let Dice read every message.",
         "Ada, Dice botunun her mesajı okumasına izin verdi."},
        {ChannelMessageKind::unknown, true, "", ""},
    };
    for (const Case& c : cases) {
        // The kind is passed as an int, so a number has to be turned back into words here. The
        // person comes first and the bot second; swapping them would still compile, as both are
        // strings.
        EXPECT_EQ(channelSystemLine(en, ada, dice, static_cast<int>(c.kind), c.readsAll), QString::fromUtf8(c.en));
        EXPECT_EQ(channelSystemLine(tr, ada, dice, static_cast<int>(c.kind), c.readsAll), QString::fromUtf8(c.tr));
    }
    // The command is passed without its slash, and the line puts it in front.
    EXPECT_EQ(channelUsedLine(en, ada, QStringLiteral("roll")), QStringLiteral("Ada used /roll"));
    EXPECT_EQ(channelUsedLine(tr, ada, QStringLiteral("roll")), QString::fromUtf8("Ada, /roll komutunu kullandı"));
}

TEST(ChannelViewRules, TheComposerHintsAtCommandsOnlyWhereTheChannelOffersThem) {
    struct Case {
        const char* language;
        bool commands;
        // Ordered from the fullest wording to the shortest, and the comparison depends on that
        // order. A channel with commands has three wordings, the last of which keeps just the hint
        // at commands; without commands there are two, and neither mentions the slash.
        QStringList hints;
    } cases[] = {
        {"en", true, {"Message #general · / for commands", "#general · / for commands", "/ for commands"}},
        {"tr",
         true,
         {QString::fromUtf8("#general kanalına yaz · komutlar için /"), QString::fromUtf8("#general · komutlar için /"),
          QString::fromUtf8("komutlar için /")}},
        {"en", false, {"Message #general", "#general"}},
        {"tr",
         false,
         {QString::fromUtf8("#general kanalına mesaj gönder"), QString::fromUtf8("#general kanalına yaz")}},
    };
    for (const Case& c : cases) {
        // Names the language and the command setting in a failure message, since the cases have no
        // name of their own.
        SCOPED_TRACE(std::string(c.language) + (c.commands ? " with commands" : ""));
        EXPECT_EQ(channelHints(lookupAppLocalizations(QString::fromLatin1(c.language)), QStringLiteral("general"),
                               c.commands),
                  c.hints);
    }
}

// The channel's route opens for the arguments a notification pushes and
// for the server screen's push; nothing else.
TEST(ChannelViewRules, TheChannelRouteTakesBothWaysOfOpeningAChannel) {
    ServiceRegistry registry;
    // Both singletons are registered ahead of registerChannel, which puts the channel's entry into
    // the RouteScreens that is read back below.
    registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
    registry.registerLazySingleton<shell::RouteScreens>([] { return std::make_unique<shell::RouteScreens>(); });
    // The theme is needed for building views. Throwing here makes the test fail if registering the
    // route or checking its arguments should ever ask for it.
    registerChannel(registry, []() -> ThemeController& { throw std::logic_error("no views here"); });
    const shell::RouteScreenEntry* entry = registry.get<shell::RouteScreens>().find(QStringLiteral("channel"));
    // Ends the test when the route is missing, because the loop below reads through this pointer.
    ASSERT_NE(entry, nullptr);
    struct Case {
        const char* name;
        // The arguments are default-made, so what decides is the type held by the std::any and not
        // its contents. ServerRouteArgs comes from the same namespace as ChannelPush and is still
        // refused, as is a std::any that holds no value.
        std::any extra;
        bool taken;
    } cases[] = {
        {"a notification's arguments", notification::ChannelRouteArgs{}, true},
        {"the server screen's push", servers::ChannelPush{}, true},
        {"the server's arguments", servers::ServerRouteArgs{}, false},
        {"nothing", std::any(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(entry->acceptsExtra(c.extra), c.taken) << c.name;
}

}  // namespace
}  // namespace kavru::channel::test
