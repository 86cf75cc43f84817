#pragma once

#include "base/channels/messenger.h"

namespace kavru {

// The application's end of the host messenger, as handed to the entry
// point. Channels to the host are opened on it. Null before start-up.
const KavruMessenger* hostMessenger();
void setHostMessenger(const KavruMessenger* messenger);

}  // namespace kavru
