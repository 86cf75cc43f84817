#include "log.h"

#include <QDateTime>

#include <cstdio>

namespace kavru::devservice {

void logLine(const std::string& line) {
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    std::fprintf(stderr, "%s kavru-devservice: %s\n", stamp.constData(), line.c_str());
    std::fflush(stderr);
}

}  // namespace kavru::devservice
