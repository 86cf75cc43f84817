#pragma once

// One program per user and data folder. A second start hands its link (the
// "kavru" link the desktop passed on the command line, or nothing) to the
// first over a local socket in $XDG_RUNTIME_DIR and ends; the first checks
// that the peer is the same user, reads one line of at most 4 KiB within
// 2 s, raises its window and passes the link on.

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <optional>

namespace kavru::host {

inline constexpr qint64 kMaxHandoffLine = 4096;
inline constexpr int kHandoffReadMs = 2000;

// The socket's path for this user and data folder, or empty when there is
// no runtime folder.
QString handoffSocketPath(const QString& runtimeDir, const QString& dataFolder);

// The first argument that is not an option: the link the desktop opened us
// with (`Exec=kavru %u`).
std::optional<QString> linkArgument(const QStringList& arguments);

// Tries to hand `link` (empty: only raise) to a running program. True when
// one took it: this process should end with 0.
bool handOver(const QString& socketPath, const QString& link);

class HandoffServer final : public QObject {
    Q_OBJECT
public:
    explicit HandoffServer(QObject* parent = nullptr);
    // Listens at `socketPath` (a socket a dead program left is replaced).
    // False when it cannot.
    bool listen(const QString& socketPath);

signals:
    // A second start handed this over (empty: no link, only raise).
    void received(const QString& link);

private:
    void accept();
    QLocalServer server_;
};

}  // namespace kavru::host
