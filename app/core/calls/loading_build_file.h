#pragma once
// Loading a file that ships with the build: the step's result, or its
// failure unchanged after the build-file-load-failed report (which the
// desktop application does not need).

#include <QString>
#include <QCoroTask>

#include <functional>

namespace kavru {

template <class T>
QCoro::Task<T> loadingBuildFile(QString path, std::function<QCoro::Task<T>()> load) {
    (void)path;  // named for the report only
    auto step = load();
    co_return co_await std::move(step);
}

}  // namespace kavru
