#pragma once

// Makes the bots page's facade over scripted fakes for the Qt Quick tests
// and the gallery ("YourBotsScreens"): a listing of chosen bots, limit and
// revoked flag, or a failed first load; what the page opened is written down.

#include "core/network/api_exception.h"
#include "features/your_bots/your_bots_screen.h"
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

public:
    explicit YourBotsScreens(ThemeController& theme, QObject* parent = nullptr) : QObject(parent), theme_(theme) {}
    ~YourBotsScreens() override { pages_.clear(); }

    QString opened() const { return opened_; }
    int backs() const { return backs_; }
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
            if (m.value(QStringLiteral("record")).toBool()) bot.switchOff = BotSwitchOff{};
            maker_.listing.bots.push_back(std::move(bot));
        }
        maker_.mineError = fails ? std::make_exception_ptr(ApiException(QStringLiteral("down"), 503)) : nullptr;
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
    QString opened_;
    int backs_ = 0;
};

}  // namespace kavru::your_bots::test
