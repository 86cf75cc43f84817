/*
 * Checks that token values in a URL's query are masked, and that log lines carry their component
 * while quick repeats are dropped. The second test swaps the shared sink and throttle window and
 * puts both back.
 */
#include "base/log/log.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kavru;

TEST(RedactUrl, HidesTokenQueryValuesOnly) {
    // The whole parameter name must match, in either letter case: "mytoken" and "tokens" keep
    // their values. An empty value is masked too, and text in the path is left alone.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"wss://h/v1/ws?token=abc.def", "wss://h/v1/ws?token=***"},
        {"https://h/x?a=1&access_token=s3cr3t&b=2", "https://h/x?a=1&access_token=***&b=2"},
        {"https://h/x?Token=abc#frag", "https://h/x?Token=***#frag"},
        {"https://h/x?token=&v=1", "https://h/x?token=***&v=1"},
        {"https://h/x?mytoken=keep&tokens=keep", "https://h/x?mytoken=keep&tokens=keep"},
        {"https://h/token=path?q=1", "https://h/token=path?q=1"},
        {"https://h/x", "https://h/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactUrl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(Log, PrefixesTheComponentAndCountsRepeats) {
    QStringList lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines << line; });
    const int window = log::setThrottleWindowMs(60'000);

    log::debug("Outbox", "flush started");
    log::debug("Outbox", "flush started");
    log::debug("Outbox", "flush started");
    log::info("Socket", QStringLiteral("connected"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[Outbox] flush started"), QStringLiteral("[Socket] connected")}));

    // A zero window turns suppression off, so both repeats arrive: 2 + 2 = 4 lines.
    log::setThrottleWindowMs(0);
    log::debug("Outbox", "flush started");
    log::debug("Outbox", "flush started");
    EXPECT_EQ(lines.size(), 4);

    log::setThrottleWindowMs(window);
    // The temporary sink refers to a local list, so it must be replaced before this function
    // returns.
    log::setSink(std::move(previous));
}
