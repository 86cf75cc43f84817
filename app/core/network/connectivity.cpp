/*
 * Turns Qt's network information into a single NetworkKind and publishes it, both on request and
 * as a stream of changes. The monitor reads the state afresh through kindsNow each time, and
 * NetworkStatus asks that monitor whether the link is Wi-Fi or Ethernet, treating errors as no.
 */
#include "core/network/connectivity.h"

#include <QNetworkInformation>

namespace kavru {

namespace {

std::vector<NetworkKind> kindsNow() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) {
        return {NetworkKind::other};  // unknown: assume a network, never block the socket
    }
    // Tested before the medium, so an offline machine reports none even if a medium is still
    // named; an unknown reachability goes on to the medium.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return {NetworkKind::none};
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {NetworkKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {NetworkKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {NetworkKind::mobile};
    default:
        return {NetworkKind::other};
    }
}

class QtConnectivityMonitor : public ConnectivityMonitor {
public:
    QtConnectivityMonitor() {
        // Without a backend nothing is connected: current() still answers, and changes() stays
        // silent.
        if (QNetworkInformation::loadDefaultBackend()) {
            QNetworkInformation* info = QNetworkInformation::instance();
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                             [this] { changes_.add(kindsNow()); });
            // One switch of network may fire both signals, so listeners can get the same kinds
            // twice.
            QObject::connect(info, &QNetworkInformation::transportMediumChanged, info,
                             [this] { changes_.add(kindsNow()); });
        }
    }
    QCoro::Task<std::vector<NetworkKind>> current() override { co_return kindsNow(); }
    Stream<std::vector<NetworkKind>>& changes() override { return changes_; }

private:
    Stream<std::vector<NetworkKind>> changes_;
};

}  // namespace

std::shared_ptr<ConnectivityMonitor> ConnectivityMonitor::shared() {
    static std::shared_ptr<ConnectivityMonitor> monitor = std::make_shared<QtConnectivityMonitor>();
    return monitor;
}

QCoro::Task<bool> NetworkStatus::isUnmetered() const {
    try {
        const std::vector<NetworkKind> kinds = co_await monitor_->current();
        for (NetworkKind k : kinds) {
            if (k == NetworkKind::wifi || k == NetworkKind::ethernet) {
                co_return true;
            }
        }
    } catch (...) {}
    // Reached for none, mobile and other, and after an exception, so an unknown network counts as
    // metered.
    co_return false;
}

}  // namespace kavru
