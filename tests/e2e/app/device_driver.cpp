#include "tests/e2e/app/device_driver.h"

#include "tests/e2e/devservice/harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace kavru::devtest {

namespace {

QString& chosenSessionBus() {
    static QString address;
    return address;
}

// A path as a D-Bus address value: bytes outside the plain set are escaped.
QString busAddressValue(const QString& path) {
    QString out;
    for (const char byte : path.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '_' || c == '/' || c == '.';
        if (plain)
            out += QLatin1Char(char(c));
        else
            out += QLatin1Char('%') + QString::number(c, 16).rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

}  // namespace

void setDeviceSessionBus(const QString& address) {
    chosenSessionBus() = address;
}

QProcessEnvironment deviceEnvironment(const QString& root, const QString& apiBase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("KAVRU_DEV_MODE", "1");
    env.insert("KAVRU_API_BASE_URL", apiBase);
    env.insert("KAVRU_APP_LIBRARY", QStringLiteral(KAVRU_APP_LIB));
    env.remove("KAVRU_SMOKE_QUIT_MS");
    const QString bus = chosenSessionBus();
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               bus.isEmpty() ? "unix:path=" + busAddressValue(root + "/runtime/no-session-bus") : bus);
    env.remove("DBUS_STARTER_ADDRESS");
    env.remove("DBUS_STARTER_BUS_TYPE");
    return env;
}

Device::Device(const QString& root, const QString& apiBase, const QString& language) {
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = deviceEnvironment(root, apiBase);
    env.insert("LC_ALL", language);
    env.insert("LANG", language);
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral(KAVRU_E2E_DEVICE));
    process_.start();
    started_ = process_.waitForStarted(10000);
}

Device::~Device() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString Device::command(const QString& line, int capMs) {
    // Numbered, so that an answer that comes after its command was given up
    // on is never taken for a later command's.
    const QString tag = QStringLiteral("#%1 ").arg(++commands_);
    process_.write(tag.toUtf8() + line.toUtf8() + '\n');
    // A wait is given its own time and a margin to say so.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 3 && words[0] == QLatin1String("wait")) capMs = std::max(capMs, words[2].toInt() + 10000);
    const std::optional<QString> answer = next("= " + tag, capMs);
    // Answers to commands given up on are dropped once a later one is answered.
    lines_.removeIf([](const QString& l) { return l.startsWith(QLatin1String("= #")); });
    return answer ? answer->mid(tag.size()) : QStringLiteral("<no answer>");
}

std::optional<QString> Device::event(const QString& prefix, int capMs) {
    return next("! " + prefix, capMs);
}

int Device::finish(int capMs) {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(capMs)) return -1;
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString Device::errors() {
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return stderr_;
}

std::optional<QString> Device::next(const QString& prefix, int capMs) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->startsWith(prefix)) {
                // Both kinds of line drop their two-character mark.
                const QString found = it->mid(2);
                lines_.erase(it);
                return found;
            }
        }
        if (timer.elapsed() > capMs || process_.state() == QProcess::NotRunning) return std::nullopt;
        // The test's own servers (a notification server on the test's bus)
        // answer the devices while the test waits for them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process_.waitForReadyRead(20);
        // Only the line's end goes: an empty value still reads "= ".
        while (process_.canReadLine()) {
            QString line = QString::fromUtf8(process_.readLine());
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
            lines_ << line;
        }
    }
}

bool pollFor(const std::function<bool()>& done, int capMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > capMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(50);
    }
    return true;
}

std::optional<QString> signUpThroughTheScreens(Device& a, const QString& serviceBase, const QString& email,
                                               const QString& username) {
    const auto step = [&a](const QString& line) -> std::optional<QString> {
        const QString answer = a.command(line);
        if (answer == QLatin1String("ok")) return std::nullopt;
        return line + QStringLiteral(" → ") + answer + QLatin1Char('\n') + a.errors();
    };
    for (const QString& line :
         {QStringLiteral("wait sign-in-screen 30000"), QStringLiteral("click sign-in-create-account"),
          QStringLiteral("wait create-account-screen 5000"), QStringLiteral("type create-account-email ") + email,
          QStringLiteral("type create-account-username ") + username,
          QStringLiteral("type create-account-password correct horse"), QStringLiteral("click create-account-submit"),
          QStringLiteral("wait check-email-screen 15000")}) {
        if (auto failed = step(line)) return failed;
    }
    Http http(serviceBase);
    const HttpResult answer = http.get("/_test/email-code?email=" + email.toStdString());
    const std::string code = answer.body.is_object() ? answer.body.value("code", "") : "";
    if (code.size() != 6) return QStringLiteral("no e-mailed code");
    // The sixth digit submits.
    if (auto failed = step(QStringLiteral("type verify-code ") + QString::fromStdString(code))) return failed;
    if (auto failed = step(QStringLiteral("wait home-shell 20000"))) return failed;
    // The shell shows before the new device has published its keys (that
    // runs on after start-up); until then nobody can write to the account,
    // and a friend's first message would be refused. A person is never that
    // quick; the journeys wait for it.
    const std::string userId = http.get("/_test/users/by-email?email=" + email.toStdString()).body.value("user_id", "");
    const auto published = [&] {
        const Json stored = http.get("/_test/users/" + userId + "/stored").body;
        if (!stored.is_object() || !stored["devices"].is_array() || stored["devices"].empty()) return false;
        for (const Json& device : stored["devices"])
            if (!device.value("revoked", false) &&
                (device.value("weekly_prekeys", 0) == 0 || device.value("prekeys", 0) == 0))
                return false;
        return true;
    };
    if (userId.empty() || !pollFor(published)) return QStringLiteral("the new device published no keys");
    return std::nullopt;
}

}  // namespace kavru::devtest
