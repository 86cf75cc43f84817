#pragma once

// The message sync engine's registrations: every service by its own type,
// made from the registered database, session items, endpoints, socket,
// encryption layer and clock, and from the faces of the areas the engine
// hands work to (the picture directory, notifications, the window and the
// screens on it, calls and voice rooms, the media store and uploads).
//
// The signed-in services are also registered as `session::SessionService`
// under the names of their steps ("router", "outbox", "uploads",
// "friends", "presence", "unread", "own presence"); the session controller
// starts and stops them one by one.

namespace kavru {
class ServiceRegistry;
}

namespace kavru::sync {

void registerSync(ServiceRegistry& registry);

}  // namespace kavru::sync
