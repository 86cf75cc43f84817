/*
 * Collects a display name and a username, lets them through once both have a valid shape, and
 * creates the bot through the shared cubit. While a creation runs, busy_ blocks edits and a second
 * submit. The coroutine owns copies of what it needs, so it can finish without the form; shown_
 * tells it whether the form may still be updated. Success goes to the done signal and the created
 * callback, a refusal to one of the two error texts.
 */
#include "features/your_bots/new_bot_form.h"

#include "base/async/spawn.h"
#include "core/network/api_exception.h"
#include "core/text/clean_text.h"
#include "features/your_bots/your_bots_cubit.h"
#include "features/your_bots/your_bots_texts.h"
#include "shared/theme/theme_controller.h"

#include <QPointer>

namespace kavru::your_bots {

NewBotForm::NewBotForm(YourBotsCubit& holder, ThemeController& theme, std::function<void(QString)> created,
                       QObject* parent)
    : QObject(parent), holder_(holder), theme_(theme), created_(std::move(created)) {
    // Worked out once, as the property is constant: with 2 bots and a limit of 5, the Turkish line
    // is "3/5".
    const auto& s = holder_.state();
    const int64_t next = static_cast<int64_t>(s.bots.size()) + 1;
    countLine_ = lang() == TextLanguage::turkish ? QString::number(next) + QLatin1Char('/') + QString::number(s.limit)
                                                 : botCountLine(lang(), next, s.limit);
}

NewBotForm::~NewBotForm() {
    *shown_ = false;
}

TextLanguage NewBotForm::lang() const {
    return languageOf(theme_.language());
}

void NewBotForm::setDisplayName(const QString& typed) {
    if (busy_) return;
    displayName_ = typed;
    // Either edit drops both error texts, since they belong to the attempt before it.
    usernameError_.clear();
    failure_.clear();
    emit changed();
}

void NewBotForm::setUsername(const QString& typed) {
    if (busy_) return;
    username_ = lowercaseNoSpace(typed);
    usernameError_.clear();
    failure_.clear();
    emit changed();
}

bool NewBotForm::ready() const {
    const CleanedText name = cleanDisplayName(displayName_);
    return !name.refused && !name.text.isEmpty() && isBotUsernameShape(username_);
}

void NewBotForm::submit() {
    if (busy_ || !ready()) return;
    // Set before the coroutine starts. It goes back to false only on a refusal, so a form whose
    // bot was made can't submit again.
    busy_ = true;
    usernameError_.clear();
    failure_.clear();
    emit changed();
    // The values of this attempt are copied for the coroutine, which may need them for a refusal
    // text later.
    const QString username = username_;
    const int64_t limit = holder_.state().limit;
    spawn(
        [](QPointer<NewBotForm> form, std::shared_ptr<bool> shown, QCoro::Task<MakerBot> creating,
           std::function<void(QString)> created, QString username, int64_t limit, TextLanguage lang) -> QCoro::Task<> {
            std::exception_ptr refused;
            MakerBot bot;
            try {
                bot = co_await std::move(creating);
            } catch (...) {
                refused = std::current_exception();
            }
            const bool stillShown = *shown && form;
            if (!refused) {
                // The signal goes first and only to a form still shown. The callback is the
                // coroutine's own copy, so it works even if a handler of done has removed the
                // form.
                if (stillShown) emit form->done(bot.userId);
                if (created) created(bot.userId);
                co_return;
            }
            if (!stillShown) co_return;
            form->busy_ = false;
            const auto refusal = apiExceptionOf(refused);
            // A taken name is shown at the username; every other refusal goes to the general
            // failure text, which may need the limit.
            if (refusal && refusal->hasCode("USERNAME_TAKEN"))
                form->usernameError_ = makerRefusalLine(lang, refused, std::nullopt, username);
            else
                form->failure_ = makerRefusalLine(lang, refused, limit);
            emit form->changed();
        }(this, shown_, holder_.create(cleanDisplayName(displayName_).text, username), created_, username, limit,
                                                                                                     lang()),
        "new bot");
}

void NewBotForm::dismiss() {
    *shown_ = false;
}

}  // namespace kavru::your_bots
