#include "app/conversation_bindings.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_module.h"
#include "features/conversations/chat_workspace_cubit.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/start_chat.h"
#include "features/forwarding/forward_source.h"
#include "features/forwarding/forwarding_ports.h"
#include "features/groups/groups_module.h"
#include "features/media_views/media_preview_screen.h"
#include "features/shell/router.h"

namespace kavru {

WorkspacePanes::WorkspacePanes(ServiceRegistry& registry, std::function<ThemeController&()> theme,
                               conversations::ChatWorkspaceCubit& workspace)
    : registry_(registry), theme_(std::move(theme)), workspace_(workspace) {}

conversations::ConversationPane WorkspacePanes::chatPane(const QString& conversationId,
                                                         const conversations::ConversationFacts& facts) {
    return chat::chatPane(registry_, conversationId, facts);
}

conversations::ConversationPane WorkspacePanes::groupInfoPane(const QString& conversationId) {
    auto& workspace = workspace_;
    groups::GroupInfoPane pane =
        groups::groupInfoPaneScreen(registry_, theme_(), conversationId, [&workspace] { workspace.closeInfo(); });
    return {std::move(pane.screen), std::move(pane.qmlFile)};
}

bool ChatDoorVerbs::offersForward(const storage::Message& message) const {
    return forwarding::offersForward(message);
}

void ChatDoorVerbs::forwardStoredMessage(const storage::Message& message) {
    doors_.askForward(message.id);
}

void ChatDoorVerbs::reportStoredMessage(const storage::Message& message, bool inGroup,
                                        std::function<std::optional<QString>(const QString&)>) {
    if (!reportsOffered_) return;
    doors_.askReport(message.id, inGroup ? QStringLiteral("group") : QStringLiteral("direct"));
}

QCoro::Task<std::optional<std::vector<chat::OutgoingFile>>> ChatMediaPreview::present(
    QString composerText, std::vector<media::PickedFile> files) {
    auto shown = previews_.present(std::move(composerText), std::move(files));
    media_views::PreviewOutcome outcome = co_await std::move(shown);
    if (!outcome) co_return std::nullopt;
    std::vector<chat::OutgoingFile> out;
    out.reserve(outcome->size());
    for (media_views::OutgoingAttachment& item : *outcome) {
        sync::AttachmentContent content = item.path.isEmpty()
                                              ? sync::AttachmentContent(std::move(item.bytes))
                                              : sync::AttachmentContent::ofFile(item.path, item.size, item.modifiedNs);
        out.push_back({std::move(item.name), std::move(content), std::move(item.caption)});
    }
    co_return out;
}

void ListRefreshOnChange::refreshConversationList() {
    list_.add(conversations::ConversationListRefreshRequested{});
}

void ConversationGroupsNavigator::openCreatedConversation(const QString& conversationId, bool) {
    // The creation page, when it is on top, is the flow's own page.
    conversations::openCreatedConversation(navigation_, conversationId, {QStringLiteral("/group/create")});
}

void ConversationGroupsNavigator::popPage() {
    navigation_.pop();
}

void ConversationGroupsNavigator::pushCreateGroup() {
    navigation_.push(QStringLiteral("/group/create"));
}

void ConversationGroupsNavigator::openUserCard(const QString& userId) {
    navigation_.push(QStringLiteral("/users/") + userId);
}

void registerConversationBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    registry.registerLazySingleton<ViewDoors>([] { return std::make_unique<ViewDoors>(); });
    registry.registerLazySingleton<conversations::ConversationPanes>(
        [theme = std::move(theme)](ServiceRegistry& r) -> std::unique_ptr<conversations::ConversationPanes> {
            return std::make_unique<WorkspacePanes>(r, theme, r.get<conversations::ChatWorkspaceCubit>());
        });
    registry.registerLazySingleton<ChatDoorVerbs>([](ServiceRegistry& r) {
        return std::make_unique<ChatDoorVerbs>(r.get<ViewDoors>(), r.isRegistered<forwarding::ReportSending>());
    });
    registry.registerAlias<chat::MessageForwarding, ChatDoorVerbs>();
    registry.registerAlias<chat::MessageReporting, ChatDoorVerbs>();
    // Profiles offer "Report" only where reports can be sent.
    if (registry.isRegistered<forwarding::ReportSending>()) {
        registry.registerLazySingleton<UserReportsThroughDoors>(
            [](ServiceRegistry& r) { return std::make_unique<UserReportsThroughDoors>(r.get<ViewDoors>()); });
        registry.registerAlias<account::UserReports, UserReportsThroughDoors>();
    }
    registry.registerLazySingleton<chat::AttachPreview>([](ServiceRegistry& r) -> std::unique_ptr<chat::AttachPreview> {
        return std::make_unique<ChatMediaPreview>(r.get<media_views::MediaPreviews>());
    });
    registry.registerLazySingleton<groups::ConversationListRefresh>(
        [](ServiceRegistry& r) -> std::unique_ptr<groups::ConversationListRefresh> {
            return std::make_unique<ListRefreshOnChange>(r.get<conversations::ConversationListBloc>());
        });
    registry.registerLazySingleton<conversations::GroupCreation>(
        [](ServiceRegistry& r) -> std::unique_ptr<conversations::GroupCreation> {
            return std::make_unique<CreateGroupThroughDoors>(r.get<ViewDoors>());
        });
    registry.registerLazySingleton<groups::GroupsNavigator>(
        [](ServiceRegistry& r) -> std::unique_ptr<groups::GroupsNavigator> {
            return std::make_unique<ConversationGroupsNavigator>(r.get<conversations::ConversationNavigation>());
        });
}

}  // namespace kavru
