// Starts of the real program under the offscreen platform, each in fresh
// folders: the time from exec to the first frame (the launch page), read
// from the program's "root view shown" line. The window then closes.

#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

void BM_ExecToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), dir.path() + "/" + QString::fromLatin1(name));
        env.insert("KAVRU_DEV_MODE", "1");
        env.insert("KAVRU_APP_LIBRARY", QStringLiteral(KAVRU_APP_LIB));
        env.insert("KAVRU_SMOKE_QUIT_MS", "0");
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(KAVRU_HOST_EXE), {});
        QByteArray err;
        double seconds = -1;
        while (process.waitForReadyRead(30000) || process.state() == QProcess::Running) {
            err += process.readAllStandardError();
            if (err.contains("kavru: root view shown")) {
                seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                break;
            }
            if (process.state() != QProcess::Running) break;
        }
        process.waitForFinished(30000);
        if (seconds < 0) {
            state.SkipWithError("the program showed no first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ExecToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
