#pragma once

// The shell's screens over fakes, for the views' tests and the gallery:
// each call makes a real holder and facade with the fake services behind
// them, owned by this object, and the fakes can be driven from QML.

#include "base/time/manual_clock.h"
#include "features/shell/suspended_screen.h"
#include "platform/url/url_opener.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/shell/shell_fakes.h"
#endif

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavru::shell::test {

class ShellScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(int signOutRequests READ signOutRequests NOTIFY changed)
    Q_PROPERTY(int checksStarted READ checksStarted NOTIFY changed)
    // Every address the views asked the system to open, oldest first.
    Q_PROPERTY(QStringList opened READ opened NOTIFY changed)

public:
    // The views' clock (the design's timers run on it) and opener.
    Clock& clock() { return clock_; }
    UrlOpener& opener() { return opener_; }
    QStringList opened() const { return opener_.opened; }
    Q_INVOKABLE void clearOpened() {
        opener_.opened.clear();
        emit changed();
    }

    Q_INVOKABLE QObject* suspended(const QString& reason, bool signingOut) {
        session_.signingOut().set(signingOut);
        cubits_.push_back(std::make_unique<SuspendedCubit>(AccountSuspension{reason, std::nullopt}, check_, session_,
                                                           resumes_, clock_));
        return new SuspendedFacade(*cubits_.back(), this);
    }
    Q_INVOKABLE void setSigningOut(bool signingOut) { session_.signingOut().set(signingOut); }
    Q_INVOKABLE void resume() { resumes_.resumed.add(1); }
    Q_INVOKABLE void finishCheck() {
        if (check_.running()) check_.finish();
    }
    Q_INVOKABLE void advance(int ms) {
        clock_.advance(ms);
        emit changed();
    }
    int signOutRequests() const { return session_.requests; }
    int checksStarted() const { return check_.started; }

signals:
    void changed();

private:
    class RecordingOpener final : public UrlOpener {
    public:
        explicit RecordingOpener(ShellScreens& owner) : owner_(owner) {}
        bool open(const QUrl& url) override {
            opened.push_back(url.toString());
            emit owner_.changed();
            // The mail program may be missing: the views go on either way.
            return false;
        }
        QStringList opened;

    private:
        ShellScreens& owner_;
    };

    ManualClock clock_{0};
    RecordingOpener opener_{*this};
    FakeSuspensionCheck check_;
    FakeSessionExit session_;
    FakeResumeEvents resumes_;
    std::vector<std::unique_ptr<SuspendedCubit>> cubits_;
};

}  // namespace kavru::shell::test
