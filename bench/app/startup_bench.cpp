// Starts of the real program under the offscreen platform, each in fresh
// folders: the time from exec to the first frame (the launch page), read
// from the program's "root view shown" line, and from exec to the end of
// the start (its "start-up steps" line), with each step's own time (the
// medians over the starts). The program is then ended.

#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// "binding 0.0; media playback 0.1; …; total 85.2" into step → ms.
std::map<std::string, double> startupStepsOf(const QByteArray& line) {
    std::map<std::string, double> steps;
    for (const QByteArray& part : line.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype space = item.lastIndexOf(' ');
        if (space <= 0) continue;
        QByteArray name = item.left(space);
        name.replace(' ', '_').replace(',', "");
        steps[name.toStdString()] = item.mid(space + 1).toDouble();
    }
    return steps;
}

void BM_ExecToFirstFrame(benchmark::State& state) {
    std::vector<double> startedMs;
    std::map<std::string, std::vector<double>> stepMs;
    for (auto _ : state) {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), dir.path() + "/" + QString::fromLatin1(name));
        env.insert("KAVRU_DEV_MODE", "1");
        // KAVRU_BENCH_APP_LIBRARY names another build of the library (a
        // before-and-after comparison run alternately at the same load).
        env.insert("KAVRU_APP_LIBRARY", qEnvironmentVariable("KAVRU_BENCH_APP_LIBRARY", QStringLiteral(KAVRU_APP_LIB)));
        // The window stays until the start has finished; the program is
        // ended as soon as its steps are read.
        env.insert("KAVRU_SMOKE_QUIT_MS", "20000");
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(KAVRU_HOST_EXE), {});
        QByteArray err;
        double seconds = -1;
        constexpr QByteArrayView kSteps = "kavru: start-up steps (ms): ";
        while (process.waitForReadyRead(100) || process.state() == QProcess::Running) {
            err += process.readAllStandardError();
            // A library that writes no steps line: the first frame alone.
            if ((seconds >= 0 && timer.elapsed() > 1000 * seconds + 5000) || timer.elapsed() > 60000) break;
            if (seconds < 0 && err.contains("kavru: root view shown"))
                seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            const qsizetype at = err.indexOf(kSteps);
            if (at >= 0 && err.indexOf('\n', at) > at) {
                startedMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                const QByteArray line = err.mid(at + kSteps.size(), err.indexOf('\n', at) - at - kSteps.size());
                for (const auto& [name, ms] : startupStepsOf(line)) stepMs[name].push_back(ms);
                break;
            }
            if (process.state() != QProcess::Running) break;
        }
        process.kill();
        process.waitForFinished(30000);
        if (seconds < 0) {
            state.SkipWithError("the program showed no first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
    std::sort(startedMs.begin(), startedMs.end());
    state.counters["started_p50_ms"] = kavru::bench::percentileOf(startedMs, 0.5);
    for (auto& [name, samples] : stepMs) {
        std::sort(samples.begin(), samples.end());
        state.counters["step_" + name + "_ms"] = kavru::bench::percentileOf(samples, 0.5);
    }
}
BENCHMARK(BM_ExecToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
