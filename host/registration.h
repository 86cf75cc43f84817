#pragma once

#include "base/channels/messenger.h"

#include <QString>
#include <QStringList>

#include <span>

class QQuickView;

namespace kavru::host {

// What a plugin or a host channel receives when it is registered: its key,
// the host's end of the messenger and the main window.
struct Registrar {
    QString key;
    const KavruMessenger* messenger = nullptr;
    QQuickView* window = nullptr;
};

// One row of a registration table. A row without a function only reserves
// its key (a registrar is requested and nothing is registered with it).
struct Registration {
    const char* key;
    void (*registerWith)(const Registrar& registrar);
};

// The native plugins, in the fixed order they are registered.
std::span<const Registration> hostPlugins();
// The host's own channels, in the order they are opened after the plugins.
std::span<const Registration> hostChannels();

// Registers every row of `table` in order and returns the keys in that
// order. A missing or repeated key is a programming error: throws
// std::logic_error before anything is registered.
QStringList registerAll(std::span<const Registration> table, const KavruMessenger* messenger, QQuickView* window);

}  // namespace kavru::host
