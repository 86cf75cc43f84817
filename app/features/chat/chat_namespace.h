#pragma once

// This area's namespace, kavru::chat, shadows the wire schema's ::chat::v1
// for code inside kavru that names the schema as chat::v1; the alias keeps
// those names resolving to the schema wherever this area's headers are seen
// first.

namespace chat::v1 {}

namespace kavru::chat {
namespace v1 = ::chat::v1;
}
