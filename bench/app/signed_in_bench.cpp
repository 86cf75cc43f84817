// Whole starts of the real program against the development service: the
// time from exec to the signed-in shell with a stored session, the time
// from pressing "Sign in" on a new device to the signed-in shell, the
// resident memory after 30 s of idling signed in over 100,000 stored
// messages, and the private memory (anonymous mappings and the heap, from
// /proc/<pid>/smaps; the device draws with the software renderer) idle over
// 1,000 stored conversations, with their 100,000-message thread open, and
// after it closed. The account is made once through the screens; the
// messages are written into its database between starts.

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
    bool conversationsStored = false;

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

    // 999 more conversations of twenty messages each beside the long one.
    void storeConversations() {
        storeMessages();
        if (conversationsStored) return;
        const QString data = root() + QStringLiteral("/data/kavru");
        kavru::FileKeychainStore keychain(data + QStringLiteral("/dev-keychain/keychain.json"));
        kavru::storage::AppDatabaseOptions options;
        options.folder = data;
        kavru::storage::AppDatabase db(kavru::Clock::system(), keychain, QStringList{}, options);
        QCoro::waitFor(db.open());
        QCoro::waitFor(db.transaction([](kavru::storage::Conn& c) {
            using namespace kavru::storage;
            for (int k = 1; k < 1000; ++k) {
                const QString conv = QStringLiteral("00000000-0000-4000-8000-1%1").arg(k, 11, 10, QLatin1Char('0'));
                const QString peer = QStringLiteral("00000000-0000-4000-8000-2%1").arg(k, 11, 10, QLatin1Char('0'));
                auto row = ConversationsCompanion::insert(conv, peer);
                row.participantName = std::optional<QString>(QStringLiteral("Person %1").arg(k));
                const int64_t last = 1'700'000'000'000 - int64_t(k) * 900'000;
                row.lastMessageAt = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(last));
                q::insertConversationIfAbsent(c, row);
                for (int i = 0; i < 20; ++i) {
                    auto m = MessagesCompanion::insert(
                        QStringLiteral("m-%1-%2").arg(k).arg(i), conv, peer,
                        QStringLiteral("Message %1 of conversation %2, of an ordinary length for a preview line")
                            .arg(i)
                            .arg(k),
                        1, 2);
                    m.createdAt = fromEpochMs(last - int64_t(19 - i) * 30'000);
                    q::insertMessage(c, m, 0);
                }
            }
        }));
        conversationsStored = true;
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

// Private memory in KiB: the private pages (clean and dirty, and those
// swapped out) of the heap and of the other anonymous mappings (thread
// arenas, the script engine's pages, the renderer's images).
struct PrivateMemory {
    qint64 heapKiB = 0;
    qint64 anonymousKiB = 0;
    double totalMiB() const { return static_cast<double>(heapKiB + anonymousKiB) / 1024.0; }
};

PrivateMemory privateMemoryOf(qint64 pid) {
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    PrivateMemory memory;
    if (!smaps.open(QIODevice::ReadOnly)) return memory;
    qint64* counted = nullptr;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.front().isEmpty()) continue;
        if (!words.front().endsWith(':')) {
            // A mapping's header: address, perms, offset, device, inode, path.
            const QByteArray path = words.size() >= 6 ? words[5] : QByteArray();
            counted = path == "[heap]"                             ? &memory.heapKiB
                      : path.isEmpty() || path.startsWith("[anon") ? &memory.anonymousKiB
                                                                   : nullptr;
        } else if (counted && words.size() >= 2 &&
                   (words.front() == "Private_Clean:" || words.front() == "Private_Dirty:" ||
                    words.front() == "Swap:")) {
            *counted += words[1].toLongLong();
        }
    }
    return memory;
}

void reportPrivateMemory(benchmark::State& state, const std::string& name, qint64 pid) {
    const PrivateMemory memory = privateMemoryOf(pid);
    state.counters[name + "_private_mb"] = memory.totalMiB();
    state.counters[name + "_heap_mb"] = static_cast<double>(memory.heapKiB) / 1024.0;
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

// Signed in over 1,000 stored conversations: idle on the list, then the
// 100,000-message conversation opened, then closed (a conversation of
// twenty messages opened in its place), three times; each figure after 5 s
// of rest. The window is wide: the workspace shows the list beside the
// conversation.
void BM_PrivateMemoryOverAThreadOf100k(benchmark::State& state) {
    Account& a = account();
    if (!a.error.isEmpty()) {
        state.SkipWithError(qPrintable(a.error));
        return;
    }
    a.storeConversations();
    for (auto _ : state) {
        Device device(a.root(), a.service->base());
        if (device.command(QStringLiteral("wait home-shell 30000")) != QLatin1String("ok")) {
            state.SkipWithError("the signed-in shell did not appear");
            return;
        }
        QThread::sleep(5);
        reportPrivateMemory(state, "idle", device.pid());
        for (int round = 1; round <= 3; ++round) {
            if (device.command(QStringLiteral("go /chat/00000000-0000-4000-8000-000000000001")) !=
                    QLatin1String("ok") ||
                device.command(QStringLiteral("wait chat-thread 30000")) != QLatin1String("ok")) {
                state.SkipWithError("the thread did not open");
                return;
            }
            QThread::sleep(5);
            const std::string n = std::to_string(round);
            reportPrivateMemory(state, "open" + n, device.pid());
            // Closed by opening a short conversation in its place.
            if (device.command(QStringLiteral("go /chat/00000000-0000-4000-8000-100000000001")) !=
                    QLatin1String("ok") ||
                device.command(QStringLiteral("wait chat-thread 30000")) != QLatin1String("ok")) {
                state.SkipWithError("the short conversation did not open");
                return;
            }
            QThread::sleep(5);
            reportPrivateMemory(state, "closed" + n, device.pid());
        }
        state.counters["rss_mb"] = static_cast<double>(residentKiB(device.pid())) / 1024.0;
        device.command(QStringLiteral("close"));
        device.finish();
    }
}
BENCHMARK(BM_PrivateMemoryOverAThreadOf100k)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
