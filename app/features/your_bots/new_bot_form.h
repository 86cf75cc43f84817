#pragma once

// The new-bot form as QML sees it: the count the new bot would reach, the
// typed display name and @name (lower case, no white space), readiness, the
// @name error and the failure text, and the creation. The creation's future
// goes on when the form is dismissed: a bot made later still opens.

#include "core/network/refusal_texts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::your_bots {

class YourBotsCubit;

class NewBotForm final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString countLine READ countLine CONSTANT)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    // `created` gets the new bot's id, also after the form was dismissed.
    NewBotForm(YourBotsCubit& holder, ThemeController& theme, std::function<void(QString)> created,
               QObject* parent = nullptr);
    ~NewBotForm() override;

    QString countLine() const { return countLine_; }
    QString displayName() const { return displayName_; }
    QString username() const { return username_; }
    void setDisplayName(const QString& typed);
    // Lower-cased, white space dropped.
    void setUsername(const QString& typed);
    bool ready() const;
    bool busy() const { return busy_; }
    QString usernameError() const { return usernameError_; }
    QString failure() const { return failure_; }

    // Ignored while busy or not ready.
    Q_INVOKABLE void submit();
    // The sheet went without a bot: a creation under way still opens its bot.
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    // The creation succeeded while the form was shown: close with the bot.
    void done(const QString& botId);

private:
    TextLanguage lang() const;

    YourBotsCubit& holder_;
    ThemeController& theme_;
    std::function<void(QString)> created_;
    QString countLine_;
    QString displayName_;
    QString username_;
    bool busy_ = false;
    QString usernameError_;
    QString failure_;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace kavru::your_bots
