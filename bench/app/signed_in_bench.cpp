// Whole starts of the real program against the development service: the
// time from exec to the signed-in shell with a stored session, the time
// from pressing "Sign in" on a new device to the signed-in shell, and the
// resident memory after 30 s of idling signed in over 100,000 stored
// messages. The account is made once through the screens; the messages are
// written into its database between starts.

#include "bench/support/bench_support.h"
#include "core/storage/app_database.h"
#include "platform/keychain/file_keychain_store.h"
#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/devservice/harness.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

using kavru::devtest::Device;

struct Account {
    QTemporaryDir dir;
    std::unique_ptr<kavru::devtest::ServiceProcess> service = std::make_unique<kavru::devtest::ServiceProcess>();
    QString root() const { return dir.path() + QStringLiteral("/device"); }
    QString error;
    bool messagesStored = false;

    Account() {
        Device device(root(), service->base());
        if (const auto failed = kavru::devtest::signUpThroughTheScreens(
                device, service->base(), QStringLiteral("bench@example.com"), QStringLiteral("bench_user"))) {
            error = *failed;
            return;
        }
        device.command(QStringLiteral("close"));
        device.finish();
    }

    // One conversation of 100,000 messages, written the way the engine
    // stores them, while the program is not running.
    void storeMessages() {
        if (messagesStored) return;
        const QString data = root() + QStringLiteral("/data/kavru");
        kavru::FileKeychainStore keychain(data + QStringLiteral("/dev-keychain/keychain.json"));
        kavru::storage::AppDatabaseOptions options;
        options.folder = data;
        kavru::storage::AppDatabase db(kavru::Clock::system(), keychain, QStringList{}, options);
        QCoro::waitFor(db.open());
        QCoro::waitFor(db.transaction([](kavru::storage::Conn& c) {
            using namespace kavru::storage;
            const QString conv = QStringLiteral("00000000-0000-4000-8000-000000000001");
            const QString peer = QStringLiteral("00000000-0000-4000-8000-000000000002");
            q::insertConversationIfAbsent(c, ConversationsCompanion::insert(conv, peer));
            for (int n = 0; n < 100'000; ++n) {
                auto m = MessagesCompanion::insert(
                    QStringLiteral("m-%1").arg(n), conv, peer,
                    QStringLiteral("a stored message of ordinary length, number %1").arg(n), 1, 2);
                m.createdAt = fromEpochMs(1'700'000'000'000 + n * 1000LL);
                q::insertMessage(c, m, 0);
            }
        }));
        messagesStored = true;
    }
};

Account& account() {
    static Account shared;
    return shared;
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

void BM_ExecToSignedInShell(benchmark::State& state) {
    Account& a = account();
    if (!a.error.isEmpty()) {
        state.SkipWithError(qPrintable(a.error));
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Device device(a.root(), a.service->base());
        // The device answers as soon as the shell is visible (20 ms polls).
        if (device.command(QStringLiteral("wait home-shell 30000")) != QLatin1String("ok")) {
            state.SkipWithError("the signed-in shell did not appear");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        device.command(QStringLiteral("close"));
        device.finish();
    }
}
BENCHMARK(BM_ExecToSignedInShell)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A new device each time (its own folders), signed out: the credentials are
// typed, then the time runs from the click on "Sign in" until the shell
// shows. The device limit is raised so that every sign-in is admitted.
void BM_SubmitToSignedInShell(benchmark::State& state) {
    Account& a = account();
    if (!a.error.isEmpty()) {
        state.SkipWithError(qPrintable(a.error));
        return;
    }
    kavru::devtest::Http http(a.service->base());
    if (http.post("/_test/config", kavru::devtest::Json{{"device_limit", 1000}}).status >= 300) {
        state.SkipWithError("the device limit could not be raised");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        Device device(a.dir.path() + QStringLiteral("/new-%1").arg(++run), a.service->base());
        for (const QString& line :
             {QStringLiteral("wait sign-in-screen 30000"), QStringLiteral("type sign-in-email bench@example.com"),
              QStringLiteral("type sign-in-password correct horse")}) {
            if (device.command(line) != QLatin1String("ok")) {
                state.SkipWithError(qPrintable(line + QStringLiteral(" failed")));
                return;
            }
        }
        QElapsedTimer timer;
        timer.start();
        if (device.command(QStringLiteral("click sign-in-submit")) != QLatin1String("ok") ||
            device.command(QStringLiteral("wait home-shell 30000")) != QLatin1String("ok")) {
            state.SkipWithError("the signed-in shell did not appear");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        device.command(QStringLiteral("close"));
        device.finish();
    }
}
BENCHMARK(BM_SubmitToSignedInShell)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ResidentAfterIdleOver100kMessages(benchmark::State& state) {
    Account& a = account();
    if (!a.error.isEmpty()) {
        state.SkipWithError(qPrintable(a.error));
        return;
    }
    a.storeMessages();
    for (auto _ : state) {
        Device device(a.root(), a.service->base());
        if (device.command(QStringLiteral("wait home-shell 30000")) != QLatin1String("ok")) {
            state.SkipWithError("the signed-in shell did not appear");
            return;
        }
        QThread::sleep(30);
        state.counters["rss_mb"] = static_cast<double>(residentKiB(device.pid())) / 1024.0;
        device.command(QStringLiteral("close"));
        device.finish();
    }
}
BENCHMARK(BM_ResidentAfterIdleOver100kMessages)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
