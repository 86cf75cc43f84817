#pragma once

// System rows of a thread: new-device notices (type 100) and secret-channel
// reader notices (type 101). Their content is {"kind", "args"}.

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::messages {

enum class NoticeKind { deviceAdded, addedYou, youJoined, left, removedBy, addedBy, joined };

QString noticeKindWire(NoticeKind kind);
std::optional<NoticeKind> noticeKindFromWire(const QString& wire);

struct SystemNotice {
    NoticeKind kind = NoticeKind::deviceAdded;
    QMap<QString, QString> args;

    // The stored content: "kind" first, then "args".
    QString encode() const;
    // None for content that is not a notice; never throws.
    static std::optional<SystemNotice> decode(const QString& content);
    QSet<QString> deletedSlots() const;
    SystemNotice withDeleted(const QSet<QString>& names) const;
    bool operator==(const SystemNotice&) const = default;
};

SystemNotice deviceAddedNotice(const std::optional<QString>& name);

QString newDeviceRowId(const QString& conversationId, int64_t atMs);
QString readerNoticeRowId(const QString& channelId, int64_t revision, int index);

// Device sightings: which of the sighted devices are new.
enum class SightingKind { opened, fetched, announced };
// known: the devices already known of the user; highWater: the highest device
// id seen (0 when none).
std::vector<int64_t> newDevicesOf(const QSet<int64_t>& known, int64_t highWater, SightingKind kind,
                                  const std::vector<int64_t>& sighted);

}  // namespace kavru::messages
