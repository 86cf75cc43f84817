#pragma once

// The host side of "kavru/self_update". Linux has no update framework: no
// feed is configured, so the updater never starts. The channel still
// answers as a host without an updater does — "state" reports it not
// available, "install" answers false, "later" does nothing — and the host
// never calls the application on it.

#include "base/channels/method_codec.h"
#include "host/registration.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kavru::host {

inline constexpr const char* kSelfUpdateChannel = "kavru/self_update";

// What the state map reports of the running program.
struct RunningProgram {
    QString version;
    QString path;
    std::optional<double> launchedAtMs;
};

// The state map with its eleven keys.
QVariantMap selfUpdateState(const RunningProgram& program);

// Answers one call; other methods throw ChannelNotImplemented.
QVariant handleSelfUpdateCall(const RunningProgram& program, const MethodCall& call);

// Opens the channel for the life of the process; the program counts as
// launched from this moment.
void registerSelfUpdateChannel(const Registrar& registrar);

}  // namespace kavru::host
