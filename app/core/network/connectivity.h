#pragma once

#include "base/stream/stream.h"
#include "core/settings/preference_ports.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace kavru {

enum class NetworkKind { none, wifi, ethernet, mobile, other };

// What networks the machine has now, and every change of them.
class ConnectivityMonitor {
public:
    virtual ~ConnectivityMonitor() = default;
    virtual QCoro::Task<std::vector<NetworkKind>> current() = 0;
    virtual Stream<std::vector<NetworkKind>>& changes() = 0;

    // The one process-wide monitor over Qt's network information.
    static std::shared_ptr<ConnectivityMonitor> shared();
};

// Whether the current network is unmetered (Wi-Fi or Ethernet): what the
// auto-download preference asks.
class NetworkStatus final : public UnmeteredNetworkCheck {
public:
    explicit NetworkStatus(std::shared_ptr<ConnectivityMonitor> monitor) : monitor_(std::move(monitor)) {}
    // False when no network is Wi-Fi or Ethernet, and when the question fails.
    QCoro::Task<bool> isUnmetered() const override;

private:
    std::shared_ptr<ConnectivityMonitor> monitor_;
};

}  // namespace kavru
