#include "features/groups/groups_module.h"

#include "base/registry/service_registry.h"
#include "features/groups/group_pictures_flow.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "core/conversation/api_conversation_services.h"
#include "core/network/conversation_api.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/sync/picture_directory.h"
#include "features/groups/friend_presence.h"
#include "features/groups/friends_picker.h"
#include "features/groups/friends_picker_facade.h"
#include "features/groups/groups_adapters.h"
#include "features/groups/groups_facades.h"
#include "features/groups/groups_texts.h"
#include "features/shell/router.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::groups {

namespace {

// A facade handed to a view, which owns it from then on.
QObject* viewOwned(std::unique_ptr<QObject> facade) {
    QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::JavaScriptOwnership);
    return facade.release();
}

QString groupsFile(const char* name) {
    return QStringLiteral("qrc:/qt/qml/Kavru/Groups/%1.qml").arg(QLatin1String(name));
}

std::vector<shell::RouteScreenEntry> groupsRouteScreens(ServiceRegistry& registry);

}  // namespace

void registerGroups(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addGroupsQmlModule(registry);
    registerGroupPictures(registry, theme);

    // Creating and changing conversations, for the other conversation
    // screens too.
    registry.registerLazySingleton<conversation::ApiConversationServices>([](ServiceRegistry& r) {
        return std::make_unique<conversation::ApiConversationServices>(
            r.get<ConversationApi>(), r.get<UserApi>(), r.get<TokenStorage>(), r.get<crypto::SenderKeyManager>(),
            r.get<sync::FaceUpdates>());
    });
    registry.registerAlias<conversation::ConversationServices, conversation::ApiConversationServices>();
    registry.registerLazySingleton<conversation::DatabaseConversationRows>([](ServiceRegistry& r) {
        return std::make_unique<conversation::DatabaseConversationRows>(r.get<storage::AppDatabase>());
    });
    registry.registerAlias<conversation::ConversationRows, conversation::DatabaseConversationRows>();

    registry.registerLazySingleton<DatabaseFriendsReader>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseFriendsReader>(r.get<storage::AppDatabase>()); });
    registry.registerAlias<FriendsReader, DatabaseFriendsReader>();
    registry.registerLazySingleton<conversation::ApiUserLookup>([](ServiceRegistry& r) {
        return std::make_unique<conversation::ApiUserLookup>(r.get<UserApi>(), r.get<sync::FaceUpdates>());
    });
    registry.registerAlias<conversation::UserLookup, conversation::ApiUserLookup>();
    registry.registerLazySingleton<SyncGroupCreator>([](ServiceRegistry& r) {
        return std::make_unique<SyncGroupCreator>(r.get<conversation::ConversationServices>(),
                                                  r.get<conversation::ConversationRows>());
    });
    registry.registerAlias<GroupCreator, SyncGroupCreator>();
    registry.registerLazySingleton<ApiGroupInfoServices>([](ServiceRegistry& r) {
        return std::make_unique<ApiGroupInfoServices>(
            r.get<ConversationApi>(), r.get<InviteApi>(), r.get<TokenStorage>(), r.get<storage::AppDatabase>(),
            r.get<sync::FaceUpdates>(), r.get<conversation::ConversationServices>(),
            r.get<conversation::ConversationRows>());
    });
    registry.registerAlias<GroupInfoServices, ApiGroupInfoServices>();
    registry.registerLazySingleton<QtTextClipboard>(
        [](ServiceRegistry&) { return std::make_unique<QtTextClipboard>(); });
    registry.registerAlias<TextClipboard, QtTextClipboard>();
    registry.registerLazySingleton<GroupsScreens>([theme = std::move(theme)](ServiceRegistry& r) {
        auto screens = std::make_unique<GroupsScreens>(
            GroupsScreens::Collaborators{r.get<GroupCreator>(), r.get<FriendsReader>(),
                                         r.get<social::FriendPresenceStore>(), r.get<conversation::UserLookup>(),
                                         r.get<GroupInfoServices>(), r.get<TextClipboard>(), r.get<GroupPictures>(),
                                         r.get<ConversationListRefresh>(), r.get<GroupsNavigator>()},
            theme());
        // Handed to the views through the window's doors; the registry keeps it.
        QQmlEngine::setObjectOwnership(screens.get(), QQmlEngine::CppOwnership);
        return screens;
    });
    registry.get<shell::RouteScreens>().add(groupsRouteScreens(registry));
}

GroupsScreens::GroupsScreens(Collaborators collaborators, ThemeController& theme, QObject* parent)
    : QObject(parent), c_(collaborators), theme_(theme) {}

FriendPickers GroupsScreens::pickers() {
    return FriendPickers(c_.friends, c_.presence, c_.users, theme_);
}

std::unique_ptr<CreateGroupFacade> GroupsScreens::createGroup(bool inDialog) {
    return std::make_unique<CreateGroupFacade>(std::make_unique<CreateGroupForm>(c_.creator, inDialog),
                                               pickers().make({}), theme_, c_.navigator);
}

QObject* GroupsScreens::createGroupDialogForm() {
    return viewOwned(createGroup(true));
}

void GroupsScreens::openCreatedConversation(const QString& conversationId) {
    c_.navigator.openCreatedConversation(conversationId, false);
}

void GroupsScreens::pushCreateGroup() {
    c_.navigator.pushCreateGroup();
}

std::unique_ptr<CreateGroupFacade> GroupsScreens::createGroupPage() {
    return createGroup(false);
}

std::unique_ptr<GroupInfoFacade> GroupsScreens::groupInfo(const QString& conversationId, std::function<void()> close) {
    auto cubit = std::make_unique<GroupInfoCubit>(conversationId, c_.info, c_.clipboard, c_.pictures, c_.listRefresh);
    return std::make_unique<GroupInfoFacade>(std::move(cubit), theme_, std::move(close), pickers(), c_.navigator);
}

namespace {

std::vector<shell::RouteScreenEntry> groupsRouteScreens(ServiceRegistry& registry) {
    std::vector<shell::RouteScreenEntry> entries;
    entries.push_back({QStringLiteral("create-group"), groupsFile("CreateGroupPage"),
                       [&registry](const shell::RouteContext&) -> std::unique_ptr<shell::RouteScreen> {
                           return std::make_unique<shell::FacadeScreen>(
                               registry.get<GroupsScreens>().createGroupPage());
                       }});
    entries.push_back({QStringLiteral("group-info"), groupsFile("GroupInfoPage"),
                       [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                           shell::Router* router = &context.router;
                           const QString id = context.params.value(QStringLiteral("id"));
                           return std::make_unique<shell::FacadeScreen>(
                               registry.get<GroupsScreens>().groupInfo(id, [router] { router->pop(); }));
                       }});
    return entries;
}

}  // namespace

void registerGroupsQmlTypes(DesignRuntime& design, ServiceRegistry& registry) {
    ThemeController& theme = design.theme();
    static TextMap* texts = new TextMap(kGroupsTexts, theme);
    static FriendPresenceSource* presence =
        new FriendPresenceSource(registry.get<FriendsHolder>(), registry.get<social::FriendPresenceStore>(), theme);
    design.carrier().provide(*presence);
    qmlRegisterSingletonInstance("Kavru.Groups", 1, 0, "GroupsTexts", texts);
    qmlRegisterType<FriendPresenceLink>("Kavru.Groups", 1, 0, "FriendPresenceLink");
    qmlRegisterUncreatableType<FriendPresenceSource>("Kavru.Groups", 1, 0, "FriendPresenceSource",
                                                     QStringLiteral("carried by the engines"));
    const QString made = QStringLiteral("made by GroupsScreens and the routes");
    qmlRegisterUncreatableType<GroupsScreens>("Kavru.Groups", 1, 0, "GroupsScreens",
                                              QStringLiteral("handed by the window's doors"));
    qmlRegisterUncreatableType<FriendsPickerFacade>("Kavru.Groups", 1, 0, "FriendsPickerFacade", made);
    qmlRegisterUncreatableType<CreateGroupFacade>("Kavru.Groups", 1, 0, "CreateGroupFacade", made);
    qmlRegisterUncreatableType<GroupInfoFacade>("Kavru.Groups", 1, 0, "GroupInfoFacade", made);
}

GroupInfoPane groupInfoPaneScreen(ServiceRegistry& registry, const QString& conversationId,
                                  std::function<void()> closePane) {
    return GroupInfoPane{std::make_unique<shell::FacadeScreen>(
                             registry.get<GroupsScreens>().groupInfo(conversationId, std::move(closePane))),
                         groupsFile("GroupInfoPane")};
}

void addGroupsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Groups"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerGroupsQmlTypes(design, r);
                                    }});
}

}  // namespace kavru::groups
