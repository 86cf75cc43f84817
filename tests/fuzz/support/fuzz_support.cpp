/*
 * Sets the process up once, before libFuzzer sends its first input, and gives the fuzz programs a
 * shared temporary folder. Their own failures and fatal Qt messages both abort, which libFuzzer
 * reports as a crash.
 */
#include "tests/fuzz/support/fuzz_support.h"

#include "base/log/log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kavru::fuzz {
namespace {

std::unique_ptr<QTemporaryDir>& scratch() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void quietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

}  // namespace

QString scratchDir() {
    auto& dir = scratch();
    // Made on first use and shared by later calls, so files from one input are still there for the
    // next unless the program removes them.
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) broken("no temporary folder");
    }
    return dir->path();
}

void broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace kavru::fuzz

// The application object lives for the whole run; its arguments are the
// fuzzer's. Everything goes offscreen and nothing is logged per input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*=false");
    qInstallMessageHandler(kavru::fuzz::quietQt);
    kavru::log::setSink([](kavru::log::Level, const QString&) {});
    // QCoreApplication keeps referring to the count and the argument array, so both are static
    // like the application itself.
    static int count = 1;
    static char* args[] = {(*argv)[0], nullptr};
    (void)argc;
    static QCoreApplication app(count, args);
    return 0;
}
