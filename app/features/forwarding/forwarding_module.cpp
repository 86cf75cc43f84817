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

void registerForwarding(ServiceRegistry& registry) {
    addForwardingQmlModule(registry);
    if (registry.isRegistered<ApiClient>()) {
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
    }
    registry.registerLazySingleton<DatabaseForwardReads>([](ServiceRegistry& r) {
        return std::make_unique<DatabaseForwardReads>(r.get<storage::AppDatabase>(), r.get<ServerApi>());
    });
    registry.registerAlias<ForwardReads, DatabaseForwardReads>();
    registry.registerLazySingleton<DatabaseStoredMessages>([](ServiceRegistry& r) {
        media::FaceDirectory* faces = r.isRegistered<media::FaceDirectory>() ? &r.get<media::FaceDirectory>() : nullptr;
        return std::make_unique<DatabaseStoredMessages>(r.get<storage::AppDatabase>(), faces);
    });
    registry.registerAlias<StoredMessages, DatabaseStoredMessages>();
    registry.registerLazySingleton<SyncForwardSends>([](ServiceRegistry& r) {
        ForwardMedia media;
        if (r.isRegistered<sync::AttachmentMessageSender>())
            media.attachments = &r.get<sync::AttachmentMessageSender>();
        if (r.isRegistered<media::AttachmentSender>()) media.describer = &r.get<media::AttachmentSender>();
        if (r.isRegistered<media::AttachmentUploadManager>()) media.uploads = &r.get<media::AttachmentUploadManager>();
        return std::make_unique<SyncForwardSends>(r.get<sync::MessageSender>(), r.get<WsManager>(),
                                                  r.get<SocketEvents>(), r.get<Clock>(), RandomSource::system(), media);
    });
    registry.registerAlias<ForwardSends, SyncForwardSends>();
    if (registry.isRegistered<media::AttachmentDownloader>() &&
        registry.isRegistered<media::ChannelAttachmentDownloader>()) {
        registry.registerLazySingleton<MediaForwardDownloads>([](ServiceRegistry& r) {
            return std::make_unique<MediaForwardDownloads>(r.get<media::AttachmentDownloader>(),
                                                           r.get<media::ChannelAttachmentDownloader>());
        });
        registry.registerAlias<ForwardDownloads, MediaForwardDownloads>();
    } else {
        registry.registerLazySingleton<UnavailableDownloads>([] { return std::make_unique<UnavailableDownloads>(); });
        registry.registerAlias<ForwardDownloads, UnavailableDownloads>();
    }
}

void registerForwardingQmlTypes(ThemeController& theme, ServiceRegistry& registry) {
    static TextMap* texts = new TextMap(kForwardingTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Forwarding", 1, 0, "ForwardingTexts", texts);
    const QString made = QStringLiteral("made by the forwarding entry points");
    qmlRegisterUncreatableType<ForwardPickerFacade>("Kavru.Forwarding", 1, 0, "ForwardPickerFacade", made);
    qmlRegisterUncreatableType<ForwardFlow>("Kavru.Forwarding", 1, 0, "ForwardFlow", made);
    qmlRegisterUncreatableType<ReportFormFacade>("Kavru.Forwarding", 1, 0, "ReportFormFacade", made);
    qmlRegisterUncreatableType<FeedbackFormFacade>("Kavru.Forwarding", 1, 0, "FeedbackFormFacade", made);
    if (!registry.isRegistered<ForwardSends>() || !registry.isRegistered<ForwardDownloads>() ||
        !registry.isRegistered<ForwardReads>() || !registry.isRegistered<StoredMessages>())
        return;
    ForwardingServices services{registry.get<ForwardSends>(), registry.get<ForwardDownloads>(),
                                registry.get<ForwardReads>(), registry.get<StoredMessages>()};
    if (registry.isRegistered<ReportSending>()) services.reports = &registry.get<ReportSending>();
    if (registry.isRegistered<FeedbackSending>()) services.feedback = &registry.get<FeedbackSending>();
    if (registry.isRegistered<account::Blocks>()) services.blocks = &registry.get<account::Blocks>();
    static ForwardingActions* actions = new ForwardingActions(services, theme);
    qmlRegisterSingletonInstance("Kavru.Forwarding", 1, 0, "Forwarding", actions);
}

void addForwardingQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Forwarding"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerForwardingQmlTypes(design.theme(), r);
                                    }});
}

}  // namespace kavru::forwarding
