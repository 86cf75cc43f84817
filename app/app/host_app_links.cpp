#include "app/host_app_links.h"

#include "base/async/spawn.h"

namespace kavru {

HostAppLinks::HostAppLinks(const KavruMessenger* messenger) : channel_(QStringLiteral("kavru/app_links"), messenger) {}

void HostAppLinks::listen(std::function<void(const QString& link)> onLink) {
    auto shared = std::make_shared<std::function<void(const QString&)>>(std::move(onLink));
    channel_.setMethodCallHandler([shared](const MethodCall& call) -> QVariant {
        if (call.method != QLatin1String("link"))
            throw ChannelNotImplemented(QStringLiteral("kavru/app_links"), call.method);
        if (call.arguments.typeId() == QMetaType::QString) (*shared)(call.arguments.toString());
        return {};
    });
    auto held = [](MethodChannel& channel,
                   std::shared_ptr<std::function<void(const QString&)>> deliver) -> QCoro::Task<> {
        auto asking = channel.invokeMethod(QStringLiteral("listen"));
        const QVariant answer = co_await asking;
        for (const QVariant& link : answer.toList()) {
            if (link.typeId() == QMetaType::QString) (*deliver)(link.toString());
        }
    };
    spawn(held(channel_, shared), "held app links");
}

}  // namespace kavru
