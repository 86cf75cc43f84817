/*
 * Writes UTC-stamped lines to stderr and flushes each one; an atomic switch lets setLogEnabled
 * silence logLine before it formats anything.
 */
#include "log.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>

namespace kavru::devservice {

namespace {
std::atomic<bool> logEnabled{true};
}  // namespace

void setLogEnabled(bool on) {
    logEnabled = on;
}

void logLine(const std::string& line) {
    if (!logEnabled) return;
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    std::fprintf(stderr, "%s kavru-devservice: %s\n", stamp.constData(), line.c_str());
    std::fflush(stderr);
}

}  // namespace kavru::devservice
