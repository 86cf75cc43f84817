/*
 * Routes each link by one flag: before the application has called "listen" links queue up,
 * afterwards they go straight out as calls.
 */
#include "host/app_links_channel.h"

namespace kavru::host {

AppLinksChannel::AppLinksChannel(const KavruMessenger* messenger)
    : channel_(QString::fromLatin1(kAppLinksChannel), messenger) {
    channel_.setMethodCallHandler([this](const MethodCall& call) -> QVariant {
        if (call.method != QLatin1String("listen"))
            throw ChannelNotImplemented(QString::fromLatin1(kAppLinksChannel), call.method);
        listening_ = true;
        QVariantList links;
        // The exchange empties the queue, so a second "listen" answers an empty list and no link
        // is delivered twice.
        for (const QString& link : std::exchange(held_, {})) links << link;
        return links;
    });
}

void AppLinksChannel::deliver(const QString& link) {
    if (link.isEmpty()) return;
    if (!listening_) {
        held_ << link;
        return;
    }
    channel_.invokeMethodWithoutReply(QStringLiteral("link"), link);
}

}  // namespace kavru::host
