// One client program of the end-to-end sync tests (kavru_sync_peer) in a
// process of its own, its output read line by line, killed with SIGKILL.
// The including target defines KAVRU_SYNC_PEER_BIN.
#pragma once

#include "sync_client.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace kavru::synce2e {

// One client program, its output read line by line.
class PeerProcess {
public:
    PeerProcess(const QString& service, const QString& folder, const QStringList& command) {
        process_.setProgram(QStringLiteral(KAVRU_SYNC_PEER_BIN));
        process_.setArguments(QStringList{service, folder} + command);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~PeerProcess() { kill(); }

    // Waits for a line the predicate accepts; answers whether one came.
    bool waitLine(const std::function<bool(const QString&)>& accept, int capMs = 30000) {
        return waitFor(
                   [&] {
                       read();
                       for (const auto& l : lines_) {
                           if (accept(l)) return true;
                       }
                       return process_.state() == QProcess::NotRunning && (read(), false);
                   },
                   capMs) &&
               std::any_of(lines_.begin(), lines_.end(), accept);
    }
    bool waitLine(const QString& exact, int capMs = 30000) {
        return waitLine([&](const QString& l) { return l == exact; }, capMs);
    }
    // The largest N of the lines "<word> N".
    int lastNumber(const QString& word) {
        read();
        int n = -1;
        for (const auto& l : lines_) {
            if (l.startsWith(word + QLatin1Char(' '))) n = std::max(n, l.mid(word.size() + 1).toInt());
        }
        return n;
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();  // SIGKILL
        process_.waitForFinished(5000);
        read();
    }
    bool finishes(int capMs) {
        const bool ok = waitFor([&] { return process_.state() == QProcess::NotRunning; }, capMs);
        read();
        return ok && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    const QStringList& lines() const { return lines_; }

private:
    void read() {
        buffer_ += process_.readAllStandardOutput();
        int nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(buffer_.left(nl));
            buffer_.remove(0, nl + 1);
        }
    }
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

}  // namespace kavru::synce2e
