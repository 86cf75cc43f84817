#pragma once

// One test device seen from outside: the real program (tests/e2e/app's
// device) in its own process and folders, against the development service,
// driven by view identifiers over its standard input. Shared by the
// end-to-end tests and the benchmarks of whole starts.
//
// The including target defines KAVRU_APP_LIB and KAVRU_E2E_DEVICE.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavru::devtest {

// The environment of one device: its own XDG folders and runtime folder,
// the development mode, the service's address, and a session bus that is
// never the developer's desktop (see setDeviceSessionBus).
QProcessEnvironment deviceEnvironment(const QString& root, const QString& apiBase);

// The session bus of the devices started from now on. A test that serves
// something on a bus of its own (our notification server on a private
// dbus-daemon) names that bus here. Empty (the default): an address in the
// device's runtime folder where no bus listens, so a journey reaches no
// notification server, portal or other service of a real desktop and nothing
// is autolaunched.
void setDeviceSessionBus(const QString& address);

class Device {
public:
    Device(const QString& root, const QString& apiBase, const QString& language = QStringLiteral("C.UTF-8"));
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }

    // One command and its answer (without "= ").
    QString command(const QString& line, int capMs = 30000);
    // The next event with this prefix (without "! ").
    std::optional<QString> event(const QString& prefix, int capMs = 30000);
    // Waits for the end; the exit code, or -1.
    int finish(int capMs = 30000);
    QString errors();

private:
    std::optional<QString> next(const QString& prefix, int capMs);

    QProcess process_;
    bool started_ = false;
    QStringList lines_;
    QString stderr_;
    int commands_ = 0;
};

// Calls `done` every 100 ms until it answers true or `capMs` have passed;
// whether it answered true.
bool pollFor(const std::function<bool()>& done, int capMs = 20000);

// A new account made through the screens (create account, then the e-mailed
// code), ending in the signed-in shell. None when it got there, else what
// did not happen.
std::optional<QString> signUpThroughTheScreens(Device& device, const QString& serviceBase, const QString& email,
                                               const QString& username);

}  // namespace kavru::devtest
