// Qt Quick Test runner of the design components. Besides the program's
// engine set-up it offers the tests a loopback server that counts every
// connection, so a test can prove that views never reach the network, and
// a manual clock ("TestClock") that drives the design's timers (toasts,
// theme blend, popover reopen guard) without waiting on the wall clock.

#include "app/qml_engine_setup.h"
#include "base/time/manual_clock.h"
#include "shared/theme/design_clock.h"

#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQuickTest>

class LoopbackRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(int connections READ connections NOTIFY connectionsChanged)
public:
    LoopbackRecorder() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                socket->close();
                socket->deleteLater();
            }
            emit connectionsChanged();
        });
    }
    int port() const { return server_.serverPort(); }
    int connections() const { return connections_; }

signals:
    void connectionsChanged();

private:
    QTcpServer server_;
    int connections_ = 0;
};

class TestClock : public QObject {
    Q_OBJECT
public:
    kavru::ManualClock clock;

    Q_INVOKABLE void advance(int ms) { clock.advance(ms); }
    Q_INVOKABLE double now() const { return static_cast<double>(clock.nowMs()); }
};

class DesignTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Before the design's singletons are made: they read the clock.
        kavru::setDesignClock(&clock_.clock);
        kavru::configureQmlEngine(*engine);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "Loopback", &recorder_);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "TestClock", &clock_);
    }

private:
    LoopbackRecorder recorder_;
    TestClock clock_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_design, DesignTestSetup)

#include "main.moc"
