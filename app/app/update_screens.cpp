#include "app/update_screens.h"

#include "app/app_texts.h"
#include "base/async/spawn.h"

#include <QUrl>

namespace kavru {

UpdatePromptFacade::UpdatePromptFacade(SelfUpdate& update, ThemeController& theme, UrlOpener& opener, QObject* parent)
    : QObject(parent), update_(update), theme_(theme), opener_(opener) {
    subscription_ = update_.state().changes().listen([this](const SelfUpdateState&) { emit changed(); });
    connect(&theme_, &ThemeController::languageChanged, this, &UpdatePromptFacade::changed);
}

QString UpdatePromptFacade::stage() const {
    switch (promptStageOf(update_.value())) {
    case UpdatePromptStage::ready:
        return QStringLiteral("ready");
    case UpdatePromptStage::updating:
        return QStringLiteral("updating");
    case UpdatePromptStage::failed:
        return QStringLiteral("failed");
    case UpdatePromptStage::none:
        break;
    }
    return QStringLiteral("none");
}

QString UpdatePromptFacade::title() const {
    const bool failed = promptStageOf(update_.value()) == UpdatePromptStage::failed;
    return (failed ? texts::updateFailedTitle : texts::updateReadyTitle).pick(theme_.language());
}

QString UpdatePromptFacade::body() const {
    const QString version = update_.value().version.value_or(QString());
    const QString lang = theme_.language();
    if (promptStageOf(update_.value()) != UpdatePromptStage::failed)
        return QStringLiteral("Kavru ") + version + texts::updateReadyBody.pick(lang);
    if (!update_.downloadAddress()) return texts::getFromSource.pick(lang);
    return QStringLiteral("Kavru ") + version + texts::updateFailedBody.pick(lang);
}

void UpdatePromptFacade::later() {
    spawn(update_.later(), "update later");
}
void UpdatePromptFacade::install() {
    spawn(update_.installFromPrompt(), "update install from the card");
}
void UpdatePromptFacade::close() {
    spawn(update_.closeFailedPrompt(), "update card close");
}
void UpdatePromptFacade::openAddress() {
    if (update_.downloadAddress()) opener_.open(QUrl(*update_.downloadAddress()));
}

UpdatePageFacade::UpdatePageFacade(AppUpdate required, SelfUpdate& update, ThemeController& theme, UrlOpener& opener,
                                   QObject* parent)
    : QObject(parent), required_(std::move(required)), update_(update), theme_(theme), opener_(opener) {
    subscription_ = update_.state().changes().listen([this](const SelfUpdateState&) { emit changed(); });
    connect(&theme_, &ThemeController::languageChanged, this, &UpdatePageFacade::changed);
}

QString UpdatePageFacade::body() const {
    return texts::updatePageBody.pick(theme_.language()).arg(required_.minimumAppVersion);
}

QString UpdatePageFacade::failedLine() const {
    return (required_.updateUrl ? texts::updateFailedLine : texts::getFromSource).pick(theme_.language());
}

QString UpdatePageFacade::noAddressLine() const {
    return texts::getFromSource.pick(theme_.language());
}

void UpdatePageFacade::getNewVersion() {
    if (available()) {
        spawn(update_.install(), "update install from the page");
    } else {
        openAddress();
    }
}

void UpdatePageFacade::openAddress() {
    if (required_.updateUrl) opener_.open(QUrl(*required_.updateUrl));
}

}  // namespace kavru
