/*
 * Turns each keychain read, write and delete into one QtKeychain job and awaits it. The calls
 * share one path: makeJob sets the job up, run starts it and suspends until it has finished, and
 * the job's error code then decides between a normal return and fail, which throws a
 * KeychainError. The calling coroutine owns the job throughout, because error and data are read
 * from it after it finishes. Calls share nothing but the service name.
 */
#include "platform/keychain/qt_keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <memory>

namespace kavru {
namespace {

// The waiting coroutine can be resumed from inside the job's own finished signal, so the job may
// still be on the call stack when its owner lets go. deleteLater puts the deletion off until the
// event loop runs.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <class J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // With auto-delete on, QtKeychain would delete the finished job itself, while the callers
    // still read error() and textData() from it and JobPtr would delete it a second time.
    job->setAutoDelete(false);
    // Never QtKeychain's plaintext settings file: secrets stay in the
    // Secret Service or nowhere.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for it to finish. QtKeychain may finish a job
// inside start() (no backend at all), so the finish is noted before start.
QCoro::Task<> run(QKeychain::Job* job) {
    // Shared with the slot rather than captured by reference, as the connection lasts as long as
    // the job and so can outlive this coroutine's frame.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    // When start() has already finished the job, the signal is gone, and awaiting it now would
    // suspend for good.
    if (!*finished) co_await qCoro(job, &QKeychain::Job::finished);
}

// Why a job failed when QtKeychain only says "unknown error": no session
// bus, or no Secret Service (nor KWallet) on it. Empty when the store is
// there and the failure is something else.
std::string missingStoreReason() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "there is no D-Bus session bus, so no Secret Service can be reached";
    QDBusConnectionInterface* names = bus.interface();
    if (!names) return "the D-Bus session bus does not answer";
    const QStringList wanted{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                             QStringLiteral("org.kde.kwalletd6")};
    for (const QString& name : wanted) {
        const QDBusReply<bool> registered = names->isServiceRegistered(name);
        if (registered.isValid() && registered.value()) return {};
    }
    // A wallet that is not running still counts as present if the bus can start it on demand.
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    if (activatable.isValid()) {
        for (const QString& name : wanted) {
            if (activatable.value().contains(name)) return {};
        }
    }
    return "no Secret Service is running or activatable on the D-Bus session bus";
}

// Picks the error kind in steps, the first match winning: the job's own code, then for OtherError
// a look at the bus, then phrases in the error text. So OtherError with no wallet on the bus
// becomes `unavailable`, while OtherError with a running wallet and a text without any of the
// phrases ends as `other`. It always throws, so callers need no return after it.
[[noreturn]] void fail(const char* what, const QString& key, const QKeychain::Job& job) {
    const std::string prefix = std::string("keychain ") + what + " of \"" + key.toStdString() + "\" failed: ";
    const std::string detail = job.errorString().toStdString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        throw KeychainError(KeychainErrorKind::unavailable,
                            prefix +
                                "no Secret Service is available on the session bus "
                                "(start GNOME Keyring, KWallet or KeePassXC with its Secret Service "
                                "integration); secrets are never stored in plain text (" +
                                detail + ")");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw KeychainError(KeychainErrorKind::accessDenied, prefix + "access denied (" + detail + ")");
    default:
        break;
    }
    // Without a session bus or a Secret Service, libsecret reports a
    // generic error: it is still a missing keychain, not a bad item.
    if (job.error() == QKeychain::OtherError) {
        const std::string missing = missingStoreReason();
        if (!missing.empty()) {
            throw KeychainError(KeychainErrorKind::unavailable,
                                prefix + "the Secret Service is unavailable: " + missing +
                                    " (start GNOME Keyring, KWallet or KeePassXC with its Secret Service "
                                    "integration); secrets are never stored in plain text");
        }
    }
    // Last resort for codes that do not tell a missing service from a bad item: the lowercased
    // text is searched for words that point to D-Bus or the Secret Service.
    const QString lower = job.errorString().toLower();
    if (lower.contains(QLatin1String("dbus")) || lower.contains(QLatin1String("d-bus")) ||
        lower.contains(QLatin1String("secret service")) || lower.contains(QLatin1String("secrets")) ||
        lower.contains(QLatin1String("org.freedesktop")) || lower.contains(QLatin1String("no such interface")) ||
        lower.contains(QLatin1String("not provided by any .service"))) {
        throw KeychainError(KeychainErrorKind::unavailable, prefix + "the Secret Service cannot be reached (" + detail +
                                                                "); secrets are never stored in plain text");
    }
    throw KeychainError(KeychainErrorKind::other, prefix + detail + " (code " + std::to_string(int(job.error())) + ")");
}

}  // namespace

QtKeychainStore::QtKeychainStore(QString serviceName) : service_(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> QtKeychainStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    // A missing item is an answer, not a failure, so it has to be sorted out before the general
    // error check.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("read", key, *job);
    co_return job->textData();
}

QCoro::Task<> QtKeychainStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) fail("write", key, *job);
}

QCoro::Task<> QtKeychainStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    // Deleting what is not there counts as done, which makes a repeated remove harmless.
    if (job->error() == QKeychain::EntryNotFound) co_return;
    if (job->error() != QKeychain::NoError) fail("delete", key, *job);
}

}  // namespace kavru
