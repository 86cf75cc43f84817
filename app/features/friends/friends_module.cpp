/*
 * Wires the friends area into the program: adapters under their port types, the cubits, the
 * friends route and the QML module. Registration mostly stores factories, so services are looked
 * up when something is first asked for. Opening the route builds a chat flow object and a new
 * cubit, which a screen object then owns together with the facade QML sees. The shell's cubit is a
 * separate, named instance, so closing a page leaves it running.
 */
#include "features/friends/friends_module.h"

#include "base/registry/service_registry.h"
#include "core/conversation/conversation_creation.h"
#include "core/conversation/user_lookup.h"
#include "core/network/friend_api.h"
#include "core/social/friends_sync.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"
#include "features/conversations/conversation_calls.h"
#include "features/conversations/conversations_ports.h"
#include "features/conversations/start_chat_screen.h"
#include "features/friends/friends_adapters.h"
#include "features/friends/friends_cubit.h"
#include "features/friends/friends_page.h"
#include "features/friends/friends_texts.h"
#include "features/groups/friends_state.h"
#include "features/shell/route_screens.h"
#include "features/shell/shell_ports.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::friends {

namespace {

constexpr char kUri[] = "Kavru.Friends";
// Keeps the shell's long-lived cubit apart from the unnamed factory for the same type.
constexpr std::string_view kShell = "shell";

// The page's own holder and its facade; the holder closes when the page goes.
class FriendsPageScreen final : public shell::RouteScreen {
public:
    // `cubit_` is declared before `facade_`, so it is already in place when the facade is built
    // from `*cubit_`; swapping the members would break this.
    FriendsPageScreen(std::unique_ptr<FriendsCubit> cubit, social::FriendPresenceStore& presence, FriendCalls& calls,
                      ThemeController& theme, std::unique_ptr<QObject> flows)
        : cubit_(std::move(cubit)),
          facade_(std::make_unique<FriendsPageFacade>(*cubit_, presence, calls, theme, std::move(flows))) {}
    ~FriendsPageScreen() override {
        // The facade goes first because it follows the cubit and holds a reference to it. The
        // cubit is then closed while still alive, and freed after this body.
        facade_.reset();
        cubit_->close();
    }
    QObject* facade() override { return facade_.get(); }
    // Closes only the cubit; the facade stays, so the QML page still has its object to bind to
    // until the screen is destroyed.
    void close() override { cubit_->close(); }

private:
    std::unique_ptr<FriendsCubit> cubit_;
    std::unique_ptr<FriendsPageFacade> facade_;
};

}  // namespace

// `theme` is a function so that the controller is fetched when a page or the calls adapter is
// made, not during registration. The route table and the QML module list are read from the
// registry right here, so both must be obtainable before this call.
void registerFriends(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addFriendsQmlModule(registry);
    registry.registerLazySingleton<DatabaseFriendTables>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseFriendTables>(r.get<storage::AppDatabase>()); });
    // Resolves the port to the same singleton, so consumers need to name only the interface.
    registry.registerAlias<FriendTables, DatabaseFriendTables>();
    registry.registerLazySingleton<ApiFriendActions>(
        [](ServiceRegistry& r) { return std::make_unique<ApiFriendActions>(r.get<FriendApi>()); });
    registry.registerAlias<FriendActions, ApiFriendActions>();
    registry.registerLazySingleton<ManagerFriendsSync>(
        [](ServiceRegistry& r) { return std::make_unique<ManagerFriendsSync>(r.get<social::FriendsSyncManager>()); });
    registry.registerAlias<FriendsSync, ManagerFriendsSync>();
    // `theme` is captured by copy because the factory runs later, when this function's parameter
    // no longer exists.
    registry.registerLazySingleton<ConversationFriendCalls>([theme](ServiceRegistry& r) {
        return std::make_unique<ConversationFriendCalls>(
            r.get<conversation::ConversationServices>(), r.get<conversation::ConversationRows>(),
            r.get<conversations::ConversationNavigation>(), r.get<conversations::CallPlacing>(), theme());
    });
    registry.registerAlias<FriendCalls, ConversationFriendCalls>();

    // One recipe serves both registrations below: the factory gives a new cubit for each `make`,
    // the named singleton gives the shell one shared cubit.
    const auto makeFriends = [](ServiceRegistry& r) {
        return std::make_unique<FriendsCubit>(r.get<FriendTables>(), r.get<FriendActions>(), r.get<FriendsSync>());
    };
    registry.registerFactory<FriendsCubit>(makeFriends);
    // The shell's own: the presence view and the friend-aware rows read it.
    registry.registerLazySingleton<FriendsCubit>(makeFriends, kShell);
    registry.registerAlias<groups::FriendsHolder, FriendsCubit>({}, kShell);
    registry.registerLazySingleton<FriendBadgeCubit>(
        [](ServiceRegistry& r) { return std::make_unique<FriendBadgeCubit>(r.get<FriendTables>()); });
    registry.registerAlias<shell::FriendBadge, FriendBadgeCubit>();

    // The entry's lambda keeps a reference to the registry and uses it whenever the route is
    // opened, so the registry must outlive the entry.
    registry.get<shell::RouteScreens>().add(shell::RouteScreenEntry{
        QStringLiteral("friends"), QStringLiteral("qrc:/qt/qml/Kavru/Friends/FriendsPage.qml"),
        [&registry, theme](const shell::RouteContext&) -> std::unique_ptr<shell::RouteScreen> {
            auto flows = std::make_unique<conversations::ConversationFlows>(
                theme(), registry.get<conversation::UserLookup>(), registry.get<conversation::ConversationServices>(),
                registry.get<conversation::ConversationRows>(), registry.get<conversations::ConversationNavigation>());
            // `make` gives the page its own cubit, which the screen can close without ending the
            // shell's. Presence and calls are shared, so they come from `get`.
            return std::make_unique<FriendsPageScreen>(registry.make<FriendsCubit>(),
                                                       registry.get<social::FriendPresenceStore>(),
                                                       registry.get<FriendCalls>(), theme(), std::move(flows));
        }});
}

void registerFriendsQmlTypes(ThemeController& theme) {
    // Made on the first call and never deleted, so the pointer given to QML stays valid for the
    // rest of the process.
    static TextMap* texts = new TextMap(kFriendsTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "FriendsTexts", texts);
    const QString made = QStringLiteral("made by its screen");
    // QML may name these types, for instance in a property declaration, but trying to create one
    // there fails with this text.
    qmlRegisterUncreatableType<FriendsPageFacade>(kUri, 1, 0, "FriendsPageFacade", made);
    qmlRegisterUncreatableType<AddFriendForm>(kUri, 1, 0, "AddFriendForm", made);
}

void addFriendsQmlModule(ServiceRegistry& registry) {
    // Only queues the registration: the types are registered when the callback runs with a design
    // runtime, which supplies the theme.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Friends"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerFriendsQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::friends
