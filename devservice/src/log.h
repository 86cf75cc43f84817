// The service log: one line per event on stderr. Tokens are never passed
// here; e-mail codes only in the development log lines that print them.
#pragma once

#include <string>

namespace kavru::devservice {

void logLine(const std::string& line);
// Turns the log off and on (fuzz programs run millions of requests).
void setLogEnabled(bool on);

}  // namespace kavru::devservice
