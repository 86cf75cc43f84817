#include "features/your_bots/your_bots_screen.h"

#include "base/async/spawn.h"
#include "features/your_bots/bot_page.h"
#include "features/your_bots/new_bot_form.h"
#include "features/your_bots/your_bots_texts.h"
#include "shared/theme/theme_controller.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace kavru::your_bots {

namespace {

QString statusKey(BotStatus status) {
    switch (status) {
    case BotStatus::switchedOffByKavru:
    case BotStatus::switchedOff:
        return QStringLiteral("off");
    case BotStatus::connected:
        return QStringLiteral("connected");
    case BotStatus::notConnected:
        break;
    }
    return QStringLiteral("notConnected");
}

}  // namespace

YourBotsFacade::YourBotsFacade(std::unique_ptr<YourBotsCubit> cubit, ThemeController& theme, QString kitAddress,
                               std::function<void(QString)> openBot, std::function<void()> back, BotPageMaker pageMaker,
                               QObject* parent)
    : StateFacade(parent),
      cubit_(std::move(cubit)),
      theme_(theme),
      kitAddress_(std::move(kitAddress)),
      openBot_(std::move(openBot)),
      back_(std::move(back)),
      pageMaker_(std::move(pageMaker)) {
    follow(*cubit_);
    connect(&theme_, &ThemeController::languageChanged, this, &StateFacade::stateChanged);
    load();
}

YourBotsFacade::~YourBotsFacade() {
    page_.reset();
    delete leaving_.data();
    stopFollowing();
    cubit_->close();
}

TextLanguage YourBotsFacade::lang() const {
    return languageOf(theme_.language());
}

bool YourBotsFacade::loading() const {
    const auto& s = cubit_->state();
    return s.phase == YourBotsPhase::loading && s.bots.empty();
}

bool YourBotsFacade::failed() const {
    const auto& s = cubit_->state();
    return s.phase == YourBotsPhase::failed && s.bots.empty();
}

QString YourBotsFacade::failureLine() const {
    if (!failed()) return {};
    return apiFailureLine(lang(), cubit_->state().failure);
}

QString YourBotsFacade::countLine() const {
    const auto& s = cubit_->state();
    return botCountLine(lang(), static_cast<int64_t>(s.bots.size()), s.limit);
}

QString YourBotsFacade::revokedLine() const {
    return cubit_->state().revoked ? makerRevokedLine(lang()) : QString();
}

QString YourBotsFacade::limitLine() const {
    const auto& s = cubit_->state();
    return !s.revoked && s.atLimit() ? botLimitLine(lang(), s.limit) : QString();
}

QVariantList YourBotsFacade::bots() const {
    QVariantList out;
    for (const MakerBot& bot : cubit_->state().bots) {
        const BotStatus status = botStatusOf(bot);
        out.push_back(QVariantMap{
            {QStringLiteral("id"), bot.userId},
            {QStringLiteral("username"), bot.username},
            {QStringLiteral("name"), bot.displayName},
            {QStringLiteral("subtitle"), botSubtitle(lang(), bot)},
            {QStringLiteral("status"), statusKey(status)},
            {QStringLiteral("statusLabel"), botStatusLabel(lang(), status)},
        });
    }
    return out;
}

QString YourBotsFacade::kitLine() const {
    return kBotKitLine.pick(localeNameOf(lang())) + kitAddress_;
}

void YourBotsFacade::load() {
    spawn(cubit_->load(), "bots load");
}

QObject* YourBotsFacade::openPage() const {
    return page_.get();
}

void YourBotsFacade::openBot(const QString& botId) {
    if (!cubit_->state().bot(botId)) return;
    if (pageMaker_) {
        closeBot();
        page_ = pageMaker_(*cubit_, botId, [self = QPointer<YourBotsFacade>(this)] {
            if (self) self->closeBot();
        });
        QQmlEngine::setObjectOwnership(page_.get(), QQmlEngine::CppOwnership);
        emit openPageChanged();
    }
    if (openBot_) openBot_(botId);
}

void YourBotsFacade::closeBot() {
    if (!page_) return;
    // The page may be the caller: it goes once the call is over.
    delete leaving_.data();
    leaving_ = page_.release();
    leaving_->deleteLater();
    emit openPageChanged();
}

QObject* YourBotsFacade::newBotForm() {
    auto* form = new NewBotForm(
        *cubit_, theme_,
        [self = QPointer<YourBotsFacade>(this)](QString botId) {
            if (self) self->openBot(botId);
        },
        this);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    return form;
}

void YourBotsFacade::back() {
    if (back_) back_();
}

}  // namespace kavru::your_bots
