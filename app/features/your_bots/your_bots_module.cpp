/*
 * Connects the bot pages to the registry, the router and QML. registerYourBots() sets up shared
 * services that are built on first use, a factory that gives each page its own cubit, and the
 * route that opens the list. makeYourBotsFacade() builds the list over a new cubit and gives it a
 * maker for bot pages, which work on that same cubit. The lambdas hold the registry and the theme
 * by reference, so both must outlive the pages.
 */
#include "features/your_bots/your_bots_module.h"

#include "base/registry/service_registry.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "features/account/account_bindings.h"
#include "features/account/picture_flow.h"
#include "features/your_bots/bot_page.h"
#include "features/your_bots/bot_text_field.h"
#include "features/your_bots/new_bot_form.h"
#include "features/your_bots/secret_clipboard.h"
#include "features/your_bots/your_bots_screen.h"
#include "features/your_bots/your_bots_services.h"
#include "features/your_bots/your_bots_texts.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace kavru::your_bots {

namespace {

// The same name is written out again in addYourBotsQmlModule(); change both together.
constexpr char kUri[] = "Kavru.YourBots";

// The shared picture flow for a bot's picture: its failure in the current
// language.
QCoro::Task<std::optional<QString>> runBotPictureFlow(account::ImagePicker& picker, account::CropperDoor& cropper,
                                                      ThemeController& theme, BotPictureUpload upload) {
    // The flow lives in the coroutine's frame, so it stays valid for the whole pick, crop and
    // upload.
    account::PictureFlow flow(picker, cropper, account::PictureSurface::botPicture);
    const account::PictureOutcome outcome = co_await flow.pickAndUpload(std::move(upload));
    if (!outcome.failure) co_return std::nullopt;
    // The language is read after the flow has ended, so a switch made meanwhile is respected. No
    // failure gives an empty optional.
    co_return outcome.failure->pick(theme.language());
}

#ifndef KAVRU_BOT_KIT_URL
// Defined here so that the QStringLiteral uses below, which need a string literal, compile when
// the build sets no address.
#define KAVRU_BOT_KIT_URL ""
#endif

// The list page; closing it ends every pending change of its holder.
class YourBotsScreen final : public shell::RouteScreen {
public:
    explicit YourBotsScreen(std::unique_ptr<YourBotsFacade> facade) : facade_(std::move(facade)) {}
    QObject* facade() override { return facade_.get(); }
    void close() override { facade_->cubit().close(); }

private:
    std::unique_ptr<YourBotsFacade> facade_;
};

}  // namespace

void registerYourBots(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    // This and the RouteScreens lookup below happen at once, so both collections must be available
    // from the registry before this function runs. The services are only asked for when something
    // needs them.
    addYourBotsQmlModule(registry);
    registry.registerLazySingleton<BotMaker>(
        [](ServiceRegistry& r) { return std::make_unique<ServiceBotMaker>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<MakerApprovals>(
        [](ServiceRegistry& r) { return std::make_unique<StoreMakerApprovals>(r.get<auth::MakerApprovalStore>()); });
    registry.registerLazySingleton<BotFaces>(
        [](ServiceRegistry& r) { return std::make_unique<DirectoryBotFaces>(r.get<media::FaceDirectory>()); });
    // One guard for the process: a key copied last is cleared 60 s later.
    registry.registerLazySingleton<ClipboardBoard>([] { return std::make_unique<SystemClipboardBoard>(); });
    // Shared by all bot pages, so closing a page doesn't end the wait for clearing, and a key
    // copied on another page replaces the held one.
    registry.registerLazySingleton<SecretClipboard>(
        [](ServiceRegistry& r) { return std::make_unique<SecretClipboard>(r.get<ClipboardBoard>(), r.get<Clock>()); });
    // A factory and not a singleton: each page closes its own cubit, and a closed one can't serve
    // the next page.
    registry.registerFactory<YourBotsCubit>([](ServiceRegistry& r) {
        return std::make_unique<YourBotsCubit>(r.get<BotMaker>(), r.get<MakerApprovals>(), r.get<BotFaces>());
    });

    // The theme function is called when the page opens, not at registration, so the theme need not
    // exist yet here.
    registry.get<shell::RouteScreens>().add(shell::RouteScreenEntry{
        QStringLiteral("your-bots"), QStringLiteral("qrc:/qt/qml/Kavru/YourBots/YourBotsPage.qml"),
        [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            shell::Router& router = context.router;
            return std::make_unique<YourBotsScreen>(makeYourBotsFacade(registry, theme(), [&router] { router.pop(); }));
        }});
}

std::unique_ptr<YourBotsFacade> makeYourBotsFacade(ServiceRegistry& registry, ThemeController& theme,
                                                   std::function<void()> back) {
    ThemeController& colours = theme;
    // Called for each bot opened. The holder passed in is the list's own cubit, so a change on the
    // bot page shows in the list too. This back belongs to the bot page and is separate from the
    // outer one, which leaves the list.
    BotPageMaker pages = [&registry, &colours](YourBotsCubit& holder, QString botId, std::function<void()> back) {
        // The plain copy function writes without the secret hint and without timed clearing;
        // secrets have to go through the SecretClipboard passed beside it.
        BotPageTools tools{colours,
                           registry.get<Clock>(),
                           registry.get<SecretClipboard>(),
                           [](QString text) { QGuiApplication::clipboard()->setText(text); },
                           QStringLiteral(KAVRU_BOT_KIT_URL),
                           [&registry, &colours](BotPictureUpload upload) {
                               return runBotPictureFlow(registry.get<account::ImagePicker>(),
                                                        registry.get<account::WindowPictureCropper>(), colours,
                                                        std::move(upload));
                           }};
        return std::make_unique<BotPageFacade>(holder, std::move(tools), std::move(botId), std::move(back), nullptr);
    };
    // The cubit comes new from the factory, so the routed page and the settings workspace don't
    // share a list or a shown key.
    return std::make_unique<YourBotsFacade>(
        registry.make<YourBotsCubit>(), colours, QStringLiteral(KAVRU_BOT_KIT_URL), [](QString) {}, std::move(back),
        std::move(pages));
}

void registerYourBotsQmlTypes(ThemeController& theme) {
    // Made once and never deleted, as a registered singleton instance must outlive the engines
    // that use it. Later calls reuse it with the theme of the first call, which has to live as
    // long.
    static TextMap* texts = new TextMap(kYourBotsTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "YourBotsTexts", texts);
    // Uncreatable types let QML name the types and read their properties, while an attempt to
    // create one there fails with the given text.
    qmlRegisterUncreatableType<YourBotsFacade>(kUri, 1, 0, "YourBotsFacade", QStringLiteral("made by its screen"));
    qmlRegisterUncreatableType<BotPageFacade>(kUri, 1, 0, "BotPageFacade", QStringLiteral("made by the bots page"));
    qmlRegisterUncreatableType<BotTextField>(kUri, 1, 0, "BotTextFieldState", QStringLiteral("made by the bot page"));
    qmlRegisterUncreatableType<NewBotForm>(kUri, 1, 0, "NewBotForm", QStringLiteral("made by the bots page"));
}

void addYourBotsQmlModule(ServiceRegistry& registry) {
    // Only stores the callback. The types are registered when it is called, with the theme of the
    // design runtime it is given.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.YourBots"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerYourBotsQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::your_bots
