#pragma once

// One text of a bot on its page (display name, about, the reason of the
// read-everything ask): the typed text as it would be saved, its code-point
// count against the limit, Save only while it differs from what the service
// holds, and the save itself. It never saves on its own, and a new saved
// value never overwrites an edit in progress.

#include "core/text/clean_text.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kavru::your_bots {

class YourBotsCubit;

enum class BotTextUse { displayName, about, askReason };

class BotTextField final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(bool over READ over NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool multiLine READ multiLine CONSTANT)

public:
    // `refused` gets the refusal line of a failed save.
    BotTextField(BotTextUse use, YourBotsCubit& holder, QString botId, QString saved,
                 std::function<QString(const std::exception_ptr&)> refusalLine, QObject* parent = nullptr);
    ~BotTextField() override;

    static int limitOf(BotTextUse use);

    QString text() const { return text_; }
    void setText(const QString& typed);
    // Code points of the cleaned text + "/" + the limit.
    QString counter() const;
    bool over() const;
    bool dirty() const;
    bool ready() const;
    bool saving() const { return saving_; }
    bool enabled() const { return enabled_; }
    bool multiLine() const { return use_ == BotTextUse::about; }

    // The service's value changed: taken unless the user is editing
    // something else.
    void setSaved(const QString& saved);
    void setEnabled(bool enabled);

    // Ignored while saving, not ready or disabled.
    Q_INVOKABLE void save();

signals:
    void changed();
    void refused(const QString& line);

private:
    CleanedText cleaned() const;

    BotTextUse use_;
    YourBotsCubit& holder_;
    QString botId_;
    QString saved_;
    QString text_;
    bool saving_ = false;
    bool enabled_ = true;
    std::function<QString(const std::exception_ptr&)> refusalLine_;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace kavru::your_bots
