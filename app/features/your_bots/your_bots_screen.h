#pragma once

// The user's bots as QML sees them ("/settings/bots"): the count against the
// limit, the revoked or limit line, one row per bot, and the failure of a
// first load with its retry.

#include "base/state/state_facade.h"
#include "core/network/refusal_texts.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/your_bots/your_bots_cubit.h"
#endif

#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::your_bots {

class BotPageFacade;

// Makes the page of one bot over the list's holder; `back` returns to the list.
using BotPageMaker =
    std::function<std::unique_ptr<BotPageFacade>(YourBotsCubit& holder, QString botId, std::function<void()> back)>;

class YourBotsFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY stateChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY stateChanged)
    Q_PROPERTY(bool canMake READ canMake NOTIFY stateChanged)
    Q_PROPERTY(QString revokedLine READ revokedLine NOTIFY stateChanged)
    Q_PROPERTY(QString limitLine READ limitLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantList bots READ bots NOTIFY stateChanged)
    Q_PROPERTY(QString kitLine READ kitLine NOTIFY stateChanged)
    Q_PROPERTY(QObject* openPage READ openPage NOTIFY openPageChanged)

public:
    // Loads at once; `openBot` is told of every bot opened, `back` leaves the
    // page. With `pageMaker` a chosen bot's page shows in place of the list.
    YourBotsFacade(std::unique_ptr<YourBotsCubit> cubit, ThemeController& theme, QString kitAddress,
                   std::function<void(QString)> openBot, std::function<void()> back, BotPageMaker pageMaker = {},
                   QObject* parent = nullptr);
    ~YourBotsFacade() override;

    // Phase loading with no bots listed.
    bool loading() const;
    // Phase failed with no bots listed.
    bool failed() const;
    QString failureLine() const;
    QString countLine() const;
    bool canMake() const { return cubit_->state().canMake(); }
    // Set while the user is revoked.
    QString revokedLine() const;
    // Set at the limit when the user is not revoked.
    QString limitLine() const;
    // Each bot as {id, username, name, subtitle, status, statusLabel}.
    QVariantList bots() const;
    QString kitLine() const;
    // The bot page shown in place of the list, or null.
    QObject* openPage() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void openBot(const QString& botId);
    Q_INVOKABLE void back();
    // Back from the bot page to the list.
    Q_INVOKABLE void closeBot();
    // A fresh new-bot form; the bot it makes opens, also after the sheet was dismissed.
    Q_INVOKABLE QObject* newBotForm();

    YourBotsCubit& cubit() { return *cubit_; }

signals:
    void openPageChanged();

private:
    TextLanguage lang() const;

    std::unique_ptr<YourBotsCubit> cubit_;
    ThemeController& theme_;
    QString kitAddress_;
    std::function<void(QString)> openBot_;
    std::function<void()> back_;
    BotPageMaker pageMaker_;
    std::unique_ptr<BotPageFacade> page_;
    // A page closed but not yet gone; it must not outlive the holder.
    QPointer<BotPageFacade> leaving_;
};

}  // namespace kavru::your_bots
