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

std::vector<shell::RouteScreenEntry> groupsRouteScreens(ServiceRegistry& registry,
                                                        std::function<ThemeController&()> theme);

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
    registry.get<shell::RouteScreens>().add(groupsRouteScreens(registry, std::move(theme)));
}

GroupsScreens::GroupsScreens(ServiceRegistry& registry, ThemeController& theme, QObject* parent)
    : QObject(parent), registry_(registry), theme_(theme) {}

FriendPickers GroupsScreens::pickers() {
    return FriendPickers(registry_.get<FriendsReader>(), registry_.get<social::FriendPresenceStore>(),
                         registry_.get<conversation::UserLookup>(), theme_);
}

std::unique_ptr<CreateGroupFacade> GroupsScreens::createGroup(bool inDialog) {
    return std::make_unique<CreateGroupFacade>(
        std::make_unique<CreateGroupForm>(registry_.get<GroupCreator>(), inDialog), pickers().make({}), theme_,
        registry_.get<GroupsNavigator>());
}

QObject* GroupsScreens::createGroupDialogForm() {
    return viewOwned(createGroup(true));
}

void GroupsScreens::openCreatedConversation(const QString& conversationId) {
    registry_.get<GroupsNavigator>().openCreatedConversation(conversationId, false);
}

void GroupsScreens::pushCreateGroup() {
    registry_.get<GroupsNavigator>().pushCreateGroup();
}

std::unique_ptr<CreateGroupFacade> GroupsScreens::createGroupPage() {
    return createGroup(false);
}

std::unique_ptr<GroupInfoFacade> GroupsScreens::groupInfo(const QString& conversationId, std::function<void()> close) {
    auto cubit = std::make_unique<GroupInfoCubit>(conversationId, registry_.get<GroupInfoServices>(),
                                                  registry_.get<TextClipboard>(), registry_.get<GroupPictures>(),
                                                  registry_.get<ConversationListRefresh>());
    return std::make_unique<GroupInfoFacade>(std::move(cubit), theme_, std::move(close), pickers(),
                                             registry_.get<GroupsNavigator>());
}

namespace {

GroupsScreens* screens_ = nullptr;

GroupsScreens& screensOf(ServiceRegistry& registry, ThemeController& theme) {
    if (!screens_) screens_ = new GroupsScreens(registry, theme);
    return *screens_;
}

std::vector<shell::RouteScreenEntry> groupsRouteScreens(ServiceRegistry& registry,
                                                        std::function<ThemeController&()> theme) {
    std::vector<shell::RouteScreenEntry> entries;
    entries.push_back({QStringLiteral("create-group"), groupsFile("CreateGroupPage"),
                       [&registry, theme](const shell::RouteContext&) -> std::unique_ptr<shell::RouteScreen> {
                           return std::make_unique<shell::FacadeScreen>(screensOf(registry, theme()).createGroupPage());
                       }});
    entries.push_back({QStringLiteral("group-info"), groupsFile("GroupInfoPage"),
                       [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                           shell::Router* router = &context.router;
                           const QString id = context.params.value(QStringLiteral("id"));
                           return std::make_unique<shell::FacadeScreen>(
                               screensOf(registry, theme()).groupInfo(id, [router] { router->pop(); }));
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
    qmlRegisterSingletonInstance("Kavru.Groups", 1, 0, "GroupsScreens", &screensOf(registry, theme));
    const QString made = QStringLiteral("made by GroupsScreens and the routes");
    qmlRegisterUncreatableType<FriendsPickerFacade>("Kavru.Groups", 1, 0, "FriendsPickerFacade", made);
    qmlRegisterUncreatableType<CreateGroupFacade>("Kavru.Groups", 1, 0, "CreateGroupFacade", made);
    qmlRegisterUncreatableType<GroupInfoFacade>("Kavru.Groups", 1, 0, "GroupInfoFacade", made);
}

GroupInfoPane groupInfoPaneScreen(ServiceRegistry& registry, ThemeController& theme, const QString& conversationId,
                                  std::function<void()> closePane) {
    return GroupInfoPane{std::make_unique<shell::FacadeScreen>(
                             screensOf(registry, theme).groupInfo(conversationId, std::move(closePane))),
                         groupsFile("GroupInfoPane")};
}

void addGroupsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Groups"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerGroupsQmlTypes(design, r);
                                    }});
}

}  // namespace kavru::groups
