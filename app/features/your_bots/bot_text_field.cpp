/*
 * Keeps a bot's typed text raw and measures it only through cleaned(), which picks the cleaning
 * rule for the field's use. The counter, the over and dirty flags, readiness and the saved value
 * all work on that cleaned text. save() hands it to the shared cubit and reports a refusal by
 * signal. The field doesn't take over the answer itself: the new value has to come back through
 * setSaved().
 */
#include "features/your_bots/bot_text_field.h"

#include "base/async/spawn.h"
#include "features/your_bots/your_bots_cubit.h"

#include <QPointer>

namespace kavru::your_bots {

namespace {

CleanedText cleanBotText(BotTextUse use, const QString& typed) {
    switch (use) {
    case BotTextUse::displayName:
        return cleanDisplayName(typed);
    case BotTextUse::about:
        return cleanBio(typed);
    case BotTextUse::askReason:
        break;
    }
    // The ask reason leaves the switch by break and lands here, so the function returns a value on
    // every path.
    return cleanAskReason(typed);
}

BotUpdate botTextUpdate(BotTextUse use, const QString& text) {
    BotUpdate update;
    switch (use) {
    case BotTextUse::displayName:
        update.displayName = text;
        break;
    case BotTextUse::about:
        update.about = text;
        break;
    case BotTextUse::askReason:
        update.askReason = text;
        break;
    }
    return update;
}

}  // namespace

BotTextField::BotTextField(BotTextUse use, YourBotsCubit& holder, QString botId, QString saved,
                           std::function<QString(const std::exception_ptr&)> refusalLine, QObject* parent)
    : QObject(parent),
      use_(use),
      holder_(holder),
      botId_(std::move(botId)),
      saved_(saved),
      text_(std::move(saved)),
      refusalLine_(std::move(refusalLine)) {}

// A save still waiting holds its own reference to this flag and reads false from it once the field
// is gone.
BotTextField::~BotTextField() {
    *shown_ = false;
}

int BotTextField::limitOf(BotTextUse use) {
    switch (use) {
    case BotTextUse::displayName:
        return kDisplayNameLimit;
    case BotTextUse::about:
        return kBioLimit;
    case BotTextUse::askReason:
        break;
    }
    return kAskReasonLimit;
}

CleanedText BotTextField::cleaned() const {
    return cleanBotText(use_, text_);
}

void BotTextField::setText(const QString& typed) {
    if (typed == text_) return;
    text_ = typed;
    emit changed();
}

// Counts code points, not QString units, so an emoji outside the basic plane counts once where
// size() gives 2. A cleaned text of 12 points against a limit of 10 reads "12/10", and over() is
// then true.
QString BotTextField::counter() const {
    return QString::number(codePointCount(cleaned().text)) + QLatin1Char('/') + QString::number(limitOf(use_));
}

bool BotTextField::over() const {
    return codePointCount(cleaned().text) > limitOf(use_);
}

bool BotTextField::dirty() const {
    return cleaned().text != saved_;
}

// An empty about or ask reason can be saved, which clears it, but an empty display name can't.
bool BotTextField::ready() const {
    const CleanedText c = cleaned();
    return c.text != saved_ && !c.refused && (use_ != BotTextUse::displayName || !c.text.isEmpty());
}

void BotTextField::setSaved(const QString& saved) {
    if (saved == saved_) return;
    const QString typed = cleaned().text;
    // Compared before saved_ is overwritten. With "A" saved and "B" typed, a new value "C" leaves
    // "B" in the field; if the typed text is still "A", or already "C", the field takes "C".
    const bool editing = typed != saved_ && typed != saved;
    saved_ = saved;
    if (!editing) text_ = saved;
    emit changed();
}

void BotTextField::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed();
}

void BotTextField::save() {
    if (saving_ || !ready() || !enabled_) return;
    saving_ = true;
    emit changed();
    // The lambda captures nothing and takes everything as parameters, because a coroutine keeps
    // its parameters in its frame while captures would go with the lambda object.
    spawn(
        [](QPointer<BotTextField> field, std::shared_ptr<bool> shown, QCoro::Task<MakerBot> saving,
           std::function<QString(const std::exception_ptr&)> refusalLine) -> QCoro::Task<> {
            std::exception_ptr refused;
            try {
                co_await std::move(saving);
            } catch (...) {
                refused = std::current_exception();
            }
            // The field may have been destroyed during the wait, so nothing of it is touched
            // before this check.
            if (!*shown || !field) co_return;
            field->saving_ = false;
            emit field->changed();
            if (refused) emit field->refused(refusalLine(refused));
        }(this, shown_, holder_.update(botId_, botTextUpdate(use_, cleaned().text)), refusalLine_),
        "bot text save");
}

}  // namespace kavru::your_bots
