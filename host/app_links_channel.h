#pragma once

// The host's end of "kavru/app_links": the links the desktop opens us with
// (the command line of this start, and those a second start hands over).
// They are held until the application listens ("listen" answers the held
// ones in order); later links are sent to it as "link" calls.

#include "base/channels/method_channel.h"

#include <QStringList>

#include <memory>

namespace kavru::host {

inline constexpr const char* kAppLinksChannel = "kavru/app_links";

class AppLinksChannel {
public:
    explicit AppLinksChannel(const KavruMessenger* messenger);
    void deliver(const QString& link);
    bool listening() const { return listening_; }

private:
    MethodChannel channel_;
    QStringList held_;
    bool listening_ = false;
};

}  // namespace kavru::host
