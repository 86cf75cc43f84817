/*
 * Builds log lines, holds back repeats and passes the rest to a sink. The sink, the window and the
 * table of recent lines share one mutex; write checks the table under it and prints after
 * releasing it. The component is part of the table's key, so equal sentences from two components
 * are throttled apart.
 */
#include "base/log/log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <mutex>

Q_LOGGING_CATEGORY(lcKavru, "kavru")

namespace kavru {

QString redactUrl(const QString& url) {
    // The group keeps the separator and the name, and the value runs to the next separator:
    // ?token=abc&x=1 becomes ?token=***&x=1.
    static const QRegularExpression member(QStringLiteral("([?&;#](?:access_)?token=)[^&;#]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.replace(member, QStringLiteral("\\1***"));
    return out;
}

namespace log {
namespace {

struct Seen {
    qint64 printedAtMs = 0;
    int suppressed = 0;
};

struct State {
    std::mutex mutex;
    QElapsedTimer uptime;
    QHash<QString, Seen> seen;
    Sink sink;
    int windowMs = 2000;
};

State& state() {
    static State* s = [] {
        auto* created = new State;  // outlives static destructors that may still log
        created->uptime.start();
        return created;
    }();
    return *s;
}

void defaultSink(Level level, const QString& line) {
    switch (level) {
    case Level::debug:
        qCDebug(lcKavru).noquote() << line;
        break;
    case Level::info:
        qCInfo(lcKavru).noquote() << line;
        break;
    case Level::warning:
        qCWarning(lcKavru).noquote() << line;
        break;
    case Level::error:
        qCCritical(lcKavru).noquote() << line;
        break;
    }
}

}  // namespace

void write(Level level, std::string_view component, const QString& sentence) {
    QString line;
    line.reserve(static_cast<qsizetype>(component.size()) + sentence.size() + 3);
    if (!component.empty()) {
        line += QLatin1Char('[') + QString::fromUtf8(component.data(), static_cast<qsizetype>(component.size())) +
                QLatin1String("] ");
    }
    line += sentence;

    Sink sink;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.windowMs > 0) {
            const qint64 now = s.uptime.elapsed();
            // Sweeping only above 512 entries spares the usual call a full scan. Lines still
            // inside their window stay, so the table can grow past that size.
            if (s.seen.size() > 512) {
                for (auto it = s.seen.begin(); it != s.seen.end();) {
                    it = now - it->printedAtMs >= s.windowMs ? s.seen.erase(it) : std::next(it);
                }
            }
            auto it = s.seen.find(line);
            // A repeat does not renew printedAtMs, so a steadily repeated line still prints about
            // once per window. With 2000 ms, printing at 0 and repeating at 500 and 900 gives
            // "(repeated 2 more times)" at 2100.
            if (it != s.seen.end() && now - it->printedAtMs < s.windowMs) {
                ++it->suppressed;
                return;
            }
            const int suppressed = it != s.seen.end() ? it->suppressed : 0;
            // Stored before the suffix is added; otherwise the next repeat would not match the
            // key.
            s.seen.insert(line, Seen{now, 0});
            if (suppressed > 0) {
                line += QStringLiteral(" (repeated %1 more times)").arg(suppressed);
            }
        }
        // Copied so that the call happens outside the lock: a sink that logs or calls setSink
        // would otherwise block on this mutex.
        sink = s.sink;
    }
    if (sink) {
        sink(level, line);
    } else {
        defaultSink(level, line);
    }
}

Sink setSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.sink, std::move(sink));
}

int setThrottleWindowMs(int windowMs) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.seen.clear();
    return std::exchange(s.windowMs, windowMs);
}

}  // namespace log
}  // namespace kavru
