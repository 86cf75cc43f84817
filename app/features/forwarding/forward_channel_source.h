#pragma once

// The channels a message may be forwarded to: the stored ones, and for
// servers with no stored channels, those the service lists (not stored).
// Which of them the picker offers is the picker's business.

#include "features/forwarding/forwarding_ports.h"

#include <QCoroTask>

#include <vector>

namespace kavru::forwarding {

class ForwardChannelSource {
public:
    explicit ForwardChannelSource(ForwardReads& reads) : reads_(reads) {}

    // Stored text channels and stored secret channels the user reads.
    QCoro::Task<std::vector<storage::ForwardChannelDest>> held();
    // `held()` plus the text channels of servers with none stored, asked of
    // the service all at once; a server whose request fails adds nothing.
    // Grouped by server in the order of the stored servers.
    QCoro::Task<std::vector<storage::ForwardChannelDest>> all();

private:
    ForwardReads& reads_;
};

}  // namespace kavru::forwarding
