#pragma once

// A PulseAudio server of the test's own, on a socket in a temporary folder,
// with the null sinks and sources the test names; the process's clients
// (GStreamer's pulse elements and device monitor) are pointed at it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>

namespace kavru::media_room::test {

class PrivatePulse {
public:
    // `modules`: lines of a PulseAudio script after the socket's own.
    explicit PrivatePulse(const QStringList& modules) {
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QFile script(dir_.filePath(QStringLiteral("start.pa")));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                         .arg(socket)
                         .toUtf8());
        for (const QString& line : modules) script.write((line + QLatin1Char('\n')).toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("HOME"), dir_.path());
        server_.setProcessEnvironment(env);
        // The server ends with the test, however the test ends.
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=0"), QStringLiteral("-F"),
                       script.fileName()});
        address_ = QStringLiteral("unix:") + socket;
        ready_ = server_.waitForStarted() && QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000);
        if (ready_) qputenv("PULSE_SERVER", address_.toUtf8());
    }
    ~PrivatePulse() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
    }
    bool ready() const { return ready_; }
    // Runs one pactl command on the server; true when it succeeded.
    bool command(const QStringList& arguments) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address_} + arguments);
        return pactl.waitForFinished(20000) && pactl.exitCode() == 0;
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QString address_;
    bool ready_ = false;
};

}  // namespace kavru::media_room::test
