#pragma once

// The screen of one server as far as it is built: its name over an empty
// body.

#include <QObject>
#include <QString>

#include <functional>

namespace kavru::servers {

class ServerPageFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(QString serverName READ serverName CONSTANT)

public:
    ServerPageFacade(QString serverId, QString serverName, std::function<void()> back, QObject* parent = nullptr)
        : QObject(parent), serverId_(std::move(serverId)), serverName_(std::move(serverName)), back_(std::move(back)) {}

    QString serverId() const { return serverId_; }
    QString serverName() const { return serverName_; }
    Q_INVOKABLE void back() {
        if (back_) back_();
    }

private:
    QString serverId_;
    QString serverName_;
    std::function<void()> back_;
};

}  // namespace kavru::servers
