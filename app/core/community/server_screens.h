#pragma once

// What the community services ask of the server screens and of the media
// store that holds the files of channels.

#include <QCoroTask>
#include <QSet>
#include <QString>

namespace kavru::community {

class ServerScreens {
public:
    virtual ~ServerScreens() = default;
    // Whether the channel is the one on screen.
    virtual bool viewingChannel(const QString& channelId) = 0;
};

class ChannelMedia {
public:
    virtual ~ChannelMedia() = default;
    // Removes the channel's attachment files.
    virtual QCoro::Task<void> removeChannelMedia(QString channelId) = 0;
    // Prunes the files of channels a refetch no longer lists.
    virtual QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) = 0;
};

}  // namespace kavru::community
