#pragma once

// One forward: a leg per target, strictly one after another, each routed by
// where the message lives and where it goes. The attachment's bytes are
// fetched at most once per forward, by the first leg that needs them. A leg
// that fails (a refusal, a throw, no answer in time, bytes that cannot be
// had) marks its target failed and the next leg still runs.

#include "features/forwarding/forward_source.h"
#include "features/forwarding/forwarding_ports.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::forwarding {

// The failure of a leg whose attachment bytes cannot be had.
sync::MessageSendResult attachmentUnavailable();

class Forwarder {
public:
    Forwarder(ForwardSends& sends, ForwardDownloads& downloads) : sends_(sends), downloads_(downloads) {}

    // One outcome per target in the order given; `onProgress` gets the
    // 1-based position of each target before its leg starts.
    QCoro::Task<std::vector<ForwardOutcome>> forward(ForwardSource source, std::vector<ForwardTarget> targets,
                                                     std::function<void(int)> onProgress);

private:
    QCoro::Task<sync::MessageSendResult> leg(const ForwardSource& source, const ForwardTarget& target);
    QCoro::Task<std::optional<Bytes>> recover(const ForwardSource& source);

    ForwardSends& sends_;
    ForwardDownloads& downloads_;
    // Set once the bytes were asked for: none inside when they could not be had.
    std::optional<std::optional<Bytes>> recovered_;
};

}  // namespace kavru::forwarding
