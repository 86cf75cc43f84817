#pragma once

// The host side of "mavrel/media": back-up exclusion of a folder (a
// CACHEDIR.TAG, the cache-directory mark back-up tools skip) and the free
// space of the volume that holds a path.

#include "base/channels/method_codec.h"
#include "host/registration.h"

#include <QVariant>

namespace kavru::host {

inline constexpr const char* kMediaChannel = "mavrel/media";
inline constexpr const char* kCacheDirTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// Answers one call; throws ChannelError ("BAD_ARGS", "EXCLUDE_FAILED") or
// ChannelNotImplemented.
QVariant handleMediaCall(const MethodCall& call);

// Opens the channel for the life of the process.
void registerMediaChannel(const Registrar& registrar);

}  // namespace kavru::host
