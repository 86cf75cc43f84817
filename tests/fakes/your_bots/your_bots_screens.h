/*
 * Builds bots page facades over two bot makers with separate state. page() uses the scripted one,
 * where opening a bot or going back is only noted in `opened` and `backs`; botPages() uses the
 * kept one, where a bot page is really made and changes last. Both refill their maker's listing
 * from QML maps before they build the facade, so facades made earlier by the same method share the
 * new listing. The facades live here until this object goes.
 */
#pragma once

// Makes the bots page's facade over scripted fakes for the Qt Quick tests
// and the gallery ("YourBotsScreens"): a listing of chosen bots, limit and
// revoked flag, or a failed first load; what the page opened is written down.

#include "base/async/spawn.h"
#include "base/time/manual_clock.h"
#include "core/network/api_exception.h"
#include "features/your_bots/bot_page.h"
#include "features/your_bots/your_bots_screen.h"
#include "tests/fakes/your_bots/bot_page_fakes.h"
#include "tests/fakes/your_bots/your_bots_fakes.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace kavru::your_bots::test {

class YourBotsScreens final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString opened READ opened NOTIFY changed)
    Q_PROPERTY(int backs READ backs NOTIFY changed)
    Q_PROPERTY(int loads READ loads NOTIFY changed)
    Q_PROPERTY(QString clipboard READ clipboard NOTIFY changed)
    Q_PROPERTY(QString lastCall READ lastCall NOTIFY changed)

public:
    // The theme is kept by reference and handed to the pages, so it must outlive this object.
    explicit YourBotsScreens(ThemeController& theme, QObject* parent = nullptr) : QObject(parent), theme_(theme) {}
    ~YourBotsScreens() override {
        // Pages go while the other members still stand. Left to the reverse order of declaration,
        // `opened_` would be destroyed before `pages_`, whose callbacks write to it.
        pages_.clear();
        botPages_.clear();
    }

    // A secret on the board wins over ordinary copied text, which shows again once the board is
    // empty.
    QString clipboard() const { return board_.board.isEmpty() ? copied_ : board_.board; }
    QString lastCall() const { return kept_.calls.isEmpty() ? QString() : kept_.calls.last(); }

    // A bots page whose rows open their bot page in place, over bots kept
    // like the service keeps them (each {id, username, name, servers,
    // about, fingerprint, madeYearsAgo, readAll, reason, asks, whoCanAdd,
    // commands (JSON text), record, reason}). With `keyFor` that bot has a
    // freshly made key when the page opens; with `openId` that bot's page
    // opens at once.
    Q_INVOKABLE QObject* botPages(const QVariantList& bots, bool revoked, const QString& keyFor,
                                  const QString& openId = QString()) {
        // Bots and the call record start afresh, but a refusal set earlier, the key counter and
        // the copied text carry over from page to page.
        kept_.listing = MakerBots{};
        kept_.listing.allowance = 5;
        kept_.listing.revoked = revoked;
        kept_.calls.clear();
        for (const QVariant& item : bots) {
            const QVariantMap m = item.toMap();
            MakerBot bot = kavru::test::makerBotNamed(m.value(QStringLiteral("id")).toString(),
                                                      m.value(QStringLiteral("username")).toString());
            bot.displayName = m.value(QStringLiteral("name")).toString();
            bot.servers = m.value(QStringLiteral("servers")).toLongLong();
            bot.connected = m.value(QStringLiteral("connected")).toBool();
            // Presence of the key counts, not its value: without `about` the bot has none, while
            // an empty `about` gives it an empty text.
            if (m.contains(QStringLiteral("about"))) bot.about = m.value(QStringLiteral("about")).toString();
            if (m.contains(QStringLiteral("fingerprint"))) {
                const int yearsAgo = m.value(QStringLiteral("madeYearsAgo")).toInt();
                // A key is at least three days old by the manual clock. With the clock at 10 March
                // 2026, `madeYearsAgo` 1 gives 7 March 2025, and a missing value counts as 0.
                bot.secretKey = BotSecretKeyStamp{
                    m.value(QStringLiteral("fingerprint")).toString(),
                    QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), Qt::UTC).addDays(-3).addYears(-yearsAgo)};
            }
            bot.ask.readAll = m.value(QStringLiteral("readAll")).toBool();
            if (m.contains(QStringLiteral("reason"))) bot.ask.reason = m.value(QStringLiteral("reason")).toString();
            for (const QVariant& wire : m.value(QStringLiteral("asks")).toList()) {
                // A name that does not parse is skipped without an error. with() hands back the
                // widened set, so the result has to be assigned.
                if (auto p = parsePermission(wire.toString())) bot.ask.permissions = bot.ask.permissions.with(*p);
            }
            if (m.contains(QStringLiteral("whoCanAdd")))
                bot.whoCanAdd = m.value(QStringLiteral("whoCanAdd")).toString();
            if (m.contains(QStringLiteral("commands"))) {
                bot.commands =
                    BotCommand::listFrom(Json::parse(m.value(QStringLiteral("commands")).toString().toStdString()));
                // The count is taken from the parsed list so that the two agree; without
                // `commands` both keep their defaults.
                bot.commandCount = static_cast<int64_t>(bot.commands.size());
            }
            // The key alone sets the record, even with an empty text. The `switchedOff` flag is
            // not touched here, unlike in page().
            if (m.contains(QStringLiteral("switchOff")))
                bot.switchOff = BotSwitchOff{m.value(QStringLiteral("switchOff")).toString()};
            kept_.listing.bots.push_back(std::move(bot));
        }
        // Gives the facade a way to build a bot page over the same cubit, so both work on one set
        // of bots. Ordinary text copied there lands in `copied_`, while secrets have their own
        // clipboard, `secrets_`, over the fake board and the manual clock.
        your_bots::BotPageMaker maker = [this](your_bots::YourBotsCubit& holder, QString botId,
                                               std::function<void()> back) {
            your_bots::BotPageTools tools{theme_, clock_, secrets_,
                                          [this](QString text) {
                                              copied_ = text;
                                              emit changed();
                                          },
                                          QStringLiteral("https://kit.example")};
            return std::make_unique<your_bots::BotPageFacade>(holder, std::move(tools), std::move(botId),
                                                              std::move(back), nullptr);
        };
        // Both callbacks are empty because the bot page opens in place through `maker`; `opened`
        // and `backs` do not move for these pages.
        auto facade = std::make_unique<YourBotsFacade>(
            std::make_unique<YourBotsCubit>(kept_, approvals_, faces_), theme_, QStringLiteral("https://kit.example"),
            [](QString) {}, [] {}, std::move(maker));
        // A parentless object returned from an invokable method would otherwise belong to the QML
        // engine, whose garbage collector could delete what the unique_ptr also deletes.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        // The key is asked for before the page opens, since the page is to open on a freshly made
        // key. The task is spawned, so this method does not wait for its end.
        if (!keyFor.isEmpty()) spawn(facade->cubit().newSecretKey(keyFor), "screens key");
        if (!openId.isEmpty()) facade->openBot(openId);
        botPages_.push_back(std::move(facade));
        emit changed();
        return botPages_.back().get();
    }
    // The next calls of the kept bots are refused with `code` ("" answers again).
    Q_INVOKABLE void refuse(const QString& code) {
        // The same exception is thrown for each changing call until this is called again; listings
        // are not refused.
        kept_.refusal =
            code.isEmpty() ? nullptr : std::make_exception_ptr(ApiException(QStringLiteral("refused"), 409, code));
    }

    QString opened() const { return opened_; }
    int backs() const { return backs_; }
    // Counts the scripted maker's listings since the last page(); loads of the kept bots are not
    // included.
    int loads() const { return static_cast<int>(maker_.calls.count(QStringLiteral("mine"))); }

    // A page over `bots` (each {id, username, name, servers, connected,
    // switchedOff, record}); `fails` makes every listing fail.
    Q_INVOKABLE QObject* page(const QVariantList& bots, int limit, bool revoked, bool fails) {
        maker_.listing = MakerBots{};
        maker_.listing.allowance = limit;
        maker_.listing.revoked = revoked;
        for (const QVariant& item : bots) {
            const QVariantMap m = item.toMap();
            MakerBot bot = kavru::test::makerBotNamed(m.value(QStringLiteral("id")).toString(),
                                                      m.value(QStringLiteral("username")).toString());
            bot.displayName = m.value(QStringLiteral("name")).toString();
            bot.servers = m.value(QStringLiteral("servers")).toLongLong();
            bot.connected = m.value(QStringLiteral("connected")).toBool();
            bot.switchedOff = m.value(QStringLiteral("switchedOff")).toBool();
            // The record is set apart from `switchedOff`, so a test can show a bot with either
            // one, both or neither.
            if (m.value(QStringLiteral("record")).toBool()) bot.switchOff = BotSwitchOff{};
            maker_.listing.bots.push_back(std::move(bot));
        }
        // Stays in force for each listing until heal() or the next page().
        maker_.mineError = fails ? std::make_exception_ptr(ApiException(QStringLiteral("down"), 503)) : nullptr;
        // Cleared before the facade is built, so a load it starts at once is counted in `loads`.
        maker_.calls.clear();
        auto facade = std::make_unique<YourBotsFacade>(
            std::make_unique<YourBotsCubit>(maker_, approvals_, faces_), theme_, QStringLiteral("https://kit.example"),
            [this](QString id) {
                opened_ = id;
                emit changed();
            },
            [this] {
                ++backs_;
                emit changed();
            });
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        pages_.push_back(std::move(facade));
        // Only `opened` starts again; `backs` runs on across pages, so one step back on each of
        // two pages reads 2.
        opened_.clear();
        emit changed();
        return pages_.back().get();
    }
    // The next listings answer.
    Q_INVOKABLE void heal() { maker_.mineError = nullptr; }

signals:
    void changed();

private:
    ThemeController& theme_;
    kavru::test::ScriptedBotMaker maker_;
    kavru::test::HeardApprovals approvals_;
    kavru::test::StampedBotFaces faces_;
    std::vector<std::unique_ptr<YourBotsFacade>> pages_;
    kavru::test::KeptBotMaker kept_;
    ManualClock clock_;
    kavru::test::KeptClipboardBoard board_;
    // Built from `board_` and `clock_`, so it has to be declared after them.
    your_bots::SecretClipboard secrets_{board_, clock_};
    QString copied_;
    std::vector<std::unique_ptr<YourBotsFacade>> botPages_;
    QString opened_;
    int backs_ = 0;
};

}  // namespace kavru::your_bots::test
