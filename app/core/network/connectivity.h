#pragma once

#include "base/stream/stream.h"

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

// Whether the current network is unmetered (Wi-Fi or Ethernet).
class NetworkStatus {
public:
    explicit NetworkStatus(std::shared_ptr<ConnectivityMonitor> monitor) : monitor_(std::move(monitor)) {}
    // False when no network is Wi-Fi or Ethernet, and when the question fails.
    QCoro::Task<bool> isUnmetered() const;

private:
    std::shared_ptr<ConnectivityMonitor> monitor_;
};

}  // namespace kavru
