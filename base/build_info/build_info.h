#pragma once

namespace kavru::build {

// The version the client reports to the service ("X-Kavru-App-Version").
inline constexpr const char* appVersion = "1.0.9";

}  // namespace kavru::build
