#pragma once

// The surfaces other views ask the window to open: the forward picker, the
// report sheets, group creation, the picture cropper, the screen-share box
// of a voice session and the toasts of flows without a view of their own. The application root answers them
// over the whole window; the root view's facade hands this object to it.

#include <QObject>
#include <QString>

namespace kavru::shell {

class ViewDoors final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void askForward(const QString& messageId) { emit forwardMessage(messageId); }
    void askReport(const QString& messageId, const QString& place) { emit reportMessage(messageId, place); }
    // `screens`: the groups area's screens, which make the creation's forms.
    void askCreateGroup(QObject* screens) { emit createGroup(screens); }
    // The account's cropper over the window, for a picture of a group.
    void askCrop(QObject* cropper) { emit cropPicture(cropper); }
    void askToast(const QString& text, bool failure) { emit toast(text, failure); }
    // The screen-share box over the window, for a box's facade.
    void askShareBox(QObject* box) { emit shareBox(box); }
    void askReportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username) {
        emit reportUser(isBot, displayName, userId, username);
    }
    void askReportServer(const QString& serverName, const QString& serverId) {
        emit reportServer(serverName, serverId);
    }
    void askReportChannelMessage(const QString& channelId, const QString& messageId, const QString& senderId,
                                 bool senderIsBot, const QString& displayName, const QString& handle) {
        emit reportChannelMessage(channelId, messageId, senderId, senderIsBot, displayName, handle);
    }

signals:
    void forwardMessage(const QString& messageId);
    // `place`: "direct" or "group".
    void reportMessage(const QString& messageId, const QString& place);
    void createGroup(QObject* screens);
    void cropPicture(QObject* cropper);
    void toast(const QString& text, bool failure);
    void shareBox(QObject* box);
    // The report sheet about a user (from a profile).
    void reportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username);
    // The report sheet about a server (from its menu).
    void reportServer(const QString& serverName, const QString& serverId);
    // The report sheet about a message of a text channel.
    void reportChannelMessage(const QString& channelId, const QString& messageId, const QString& senderId,
                              bool senderIsBot, const QString& displayName, const QString& handle);
};

}  // namespace kavru::shell
