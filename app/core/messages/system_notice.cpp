#include "core/messages/system_notice.h"

#include "base/json/json.h"

#include <algorithm>

namespace kavru::messages {
namespace {

struct KindName {
    NoticeKind kind;
    const char* wire;
};
constexpr KindName kKinds[] = {
    {NoticeKind::deviceAdded, "device_added"},
    {NoticeKind::addedYou, "added_you"},
    {NoticeKind::youJoined, "you_joined"},
    {NoticeKind::left, "left"},
    {NoticeKind::removedBy, "removed_by"},
    {NoticeKind::addedBy, "added_by"},
    {NoticeKind::joined, "joined"},
};

}  // namespace

QString noticeKindWire(NoticeKind kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return QString::fromLatin1(k.wire);
    }
    return QString();
}

std::optional<NoticeKind> noticeKindFromWire(const QString& wire) {
    for (const auto& k : kKinds) {
        if (wire == QLatin1String(k.wire)) return k.kind;
    }
    return std::nullopt;
}

QString SystemNotice::encode() const {
    Json o = Json::object();
    o["kind"] = noticeKindWire(kind).toStdString();
    Json a = Json::object();
    for (auto it = args.cbegin(); it != args.cend(); ++it) a[it.key().toStdString()] = it.value().toStdString();
    o["args"] = std::move(a);
    return QString::fromStdString(o.dump());
}

std::optional<SystemNotice> SystemNotice::decode(const QString& content) {
    Json o;
    try {
        o = Json::parse(content.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!o.is_object()) return std::nullopt;
    const auto k = o.find("kind");
    const auto a = o.find("args");
    if (k == o.end() || a == o.end() || !k->is_string() || !a->is_object()) return std::nullopt;
    const auto kind = noticeKindFromWire(QString::fromStdString(k->get<std::string>()));
    if (!kind) return std::nullopt;
    SystemNotice n;
    n.kind = *kind;
    for (auto it = a->begin(); it != a->end(); ++it) {
        if (!it.value().is_string()) continue;
        n.args.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return n;
}

QSet<QString> SystemNotice::deletedSlots() const {
    QSet<QString> out;
    for (const auto& part : args.value(QStringLiteral("deleted")).split(QLatin1Char(','))) {
        if (!part.isEmpty()) out.insert(part);
    }
    return out;
}

SystemNotice SystemNotice::withDeleted(const QSet<QString>& names) const {
    QStringList removed;
    for (const auto& name : names) {
        if (args.contains(name)) removed.push_back(name);
    }
    if (removed.isEmpty()) return *this;
    std::sort(removed.begin(), removed.end());
    SystemNotice out = *this;
    for (const auto& name : removed) out.args.remove(name);
    out.args.insert(QStringLiteral("deleted"), removed.join(QLatin1Char(',')));
    return out;
}

SystemNotice deviceAddedNotice(const std::optional<QString>& name) {
    SystemNotice n;
    n.kind = NoticeKind::deviceAdded;
    if (name) {
        const QString trimmed = name->trimmed();
        if (!trimmed.isEmpty()) n.args.insert(QStringLiteral("name"), trimmed);
    }
    return n;
}

QString newDeviceRowId(const QString& conversationId, int64_t atMs) {
    return QStringLiteral("sys-dc-") + conversationId + QLatin1Char('-') + QString::number(atMs);
}

QString readerNoticeRowId(const QString& channelId, int64_t revision, int index) {
    return QStringLiteral("sys-secret-") + channelId + QLatin1Char('-') + QString::number(revision) + QLatin1Char('-') +
           QString::number(index);
}

std::vector<int64_t> newDevicesOf(const QSet<int64_t>& known, int64_t highWater, SightingKind kind,
                                  const std::vector<int64_t>& sighted) {
    std::vector<int64_t> out;
    if (!known.isEmpty()) {
        for (int64_t id : sighted) {
            if (!known.contains(id)) out.push_back(id);
        }
        return out;
    }
    if (highWater == 0 && kind != SightingKind::announced) return out;
    for (int64_t id : sighted) {
        if (id > highWater) out.push_back(id);
    }
    return out;
}

}  // namespace kavru::messages
