#include "features/forwarding/forwarding_module.h"

#include "base/random/random_source.h"
#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "base/time/clock.h"
#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/face_directory.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/network/api_client.h"
#include "core/network/conversation_api.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/storage/app_database.h"
#include "core/sync/outbound/message_sender.h"
#include "features/account/block_actions.h"
#include "features/forwarding/forwarding_actions.h"
#include "features/forwarding/forwarding_adapters.h"
#include "features/forwarding/forwarding_texts.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::forwarding {

void registerForwarding(ServiceRegistry& registry, ThemeLookup theme) {
    addForwardingQmlModule(registry);
    registry.registerLazySingleton<ReportApi>(
        [](ServiceRegistry& r) { return std::make_unique<ReportApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<FeedbackApi>(
        [](ServiceRegistry& r) { return std::make_unique<FeedbackApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<ApiReportSending>(
        [](ServiceRegistry& r) { return std::make_unique<ApiReportSending>(r.get<ReportApi>()); });
    registry.registerAlias<ReportSending, ApiReportSending>();
    registry.registerLazySingleton<ApiFeedbackSending>(
        [](ServiceRegistry& r) { return std::make_unique<ApiFeedbackSending>(r.get<FeedbackApi>()); });
    registry.registerAlias<FeedbackSending, ApiFeedbackSending>();
    registry.registerLazySingleton<DatabaseForwardReads>([](ServiceRegistry& r) {
        return std::make_unique<DatabaseForwardReads>(r.get<storage::AppDatabase>(), r.get<ServerApi>());
    });
    registry.registerAlias<ForwardReads, DatabaseForwardReads>();
    registry.registerLazySingleton<DatabaseStoredMessages>([](ServiceRegistry& r) {
        return std::make_unique<DatabaseStoredMessages>(r.get<storage::AppDatabase>(), r.get<media::FaceDirectory>());
    });
    registry.registerAlias<StoredMessages, DatabaseStoredMessages>();
    registry.registerLazySingleton<SyncForwardSends>([](ServiceRegistry& r) {
        return std::make_unique<SyncForwardSends>(
            r.get<sync::MessageSender>(), r.get<WsManager>(), r.get<SocketEvents>(), r.get<Clock>(),
            RandomSource::system(),
            ForwardMedia{r.get<sync::AttachmentMessageSender>(), r.get<media::AttachmentSender>(),
                         r.get<media::AttachmentUploadManager>()});
    });
    registry.registerAlias<ForwardSends, SyncForwardSends>();
    registry.registerLazySingleton<MediaForwardDownloads>([](ServiceRegistry& r) {
        return std::make_unique<MediaForwardDownloads>(r.get<media::AttachmentDownloader>(),
                                                       r.get<media::ChannelAttachmentDownloader>());
    });
    registry.registerAlias<ForwardDownloads, MediaForwardDownloads>();
    registry.registerLazySingleton<ForwardingActions>([theme](ServiceRegistry& r) {
        return std::make_unique<ForwardingActions>(
            r.get<ForwardSends>(), r.get<ForwardDownloads>(), r.get<ForwardReads>(), r.get<StoredMessages>(),
            r.get<ReportSending>(), r.get<FeedbackSending>(), r.get<account::Blocks>(), theme());
    });
}

void registerForwardingQmlTypes(ThemeController& theme, std::function<ForwardingActions&()> doorActions) {
    static TextMap* texts = new TextMap(kForwardingTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Forwarding", 1, 0, "ForwardingTexts", texts);
    const QString made = QStringLiteral("made by the forwarding entry points");
    qmlRegisterUncreatableType<ForwardPickerFacade>("Kavru.Forwarding", 1, 0, "ForwardPickerFacade", made);
    qmlRegisterUncreatableType<ForwardFlow>("Kavru.Forwarding", 1, 0, "ForwardFlow", made);
    qmlRegisterUncreatableType<ReportFormFacade>("Kavru.Forwarding", 1, 0, "ReportFormFacade", made);
    qmlRegisterUncreatableType<FeedbackFormFacade>("Kavru.Forwarding", 1, 0, "FeedbackFormFacade", made);
    // The entry points of the doors other areas' screens open
    // (ForwardingDoors): the program's one instance, taken at first use.
    qmlRegisterSingletonType<ForwardingActions>(
        "Kavru.Forwarding", 1, 0, "Forwarding",
        [doorActions = std::move(doorActions)](QQmlEngine*, QJSEngine*) -> QObject* {
            ForwardingActions& actions = doorActions();
            QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
            return &actions;
        });
}

void addForwardingQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Forwarding"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerForwardingQmlTypes(design.theme(), [&r]() -> ForwardingActions& {
                                            return r.get<ForwardingActions>();
                                        });
                                    }});
}

}  // namespace kavru::forwarding
