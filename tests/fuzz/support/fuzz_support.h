#pragma once

// What every fuzz program shares: the Qt application object made once in
// LLVMFuzzerInitialize (fuzz_support.cpp), quiet logs, and a way to run a
// task to its end on the event loop. Each program defines only
// LLVMFuzzerTestOneInput.

#include <QCoroTask>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavru::fuzz {

// Runs the task on the event loop until it completes and gives its value.
template <class T>
T runTask(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A private temporary folder of this run, removed when the program ends.
QString scratchDir();

// Stops the program with the input's reading named: a reader broke its
// promise (returned something it must never return).
[[noreturn]] void broken(const char* what);

}  // namespace kavru::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
