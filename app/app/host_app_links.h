#pragma once

// The links the desktop opens the program with, as the host passes them on
// over "kavru/app_links": the ones it held until the application listened,
// then each new one as it arrives.

#include "base/channels/method_channel.h"

#include <QString>

#include <functional>

namespace kavru {

class AppLinkSource {
public:
    virtual ~AppLinkSource() = default;
    // Begins the delivery: every held link, then each later one, in order.
    virtual void listen(std::function<void(const QString& link)> onLink) = 0;
};

class HostAppLinks final : public AppLinkSource {
public:
    explicit HostAppLinks(const KavruMessenger* messenger);
    void listen(std::function<void(const QString& link)> onLink) override;

private:
    MethodChannel channel_;
};

}  // namespace kavru
