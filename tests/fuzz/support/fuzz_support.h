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
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace kavru::fuzz {

// Runs the task on the event loop until it completes and gives its value;
// what it throws is rethrown here (an exception must not leave the loop
// waiting for an end that never comes).
template <class T>
T runTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    }());
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}
inline void runTask(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }());
    if (error) std::rethrow_exception(error);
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
