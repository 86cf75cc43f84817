#include "core/community/secret_reader_rules.h"

namespace kavru::community {

std::optional<SecretNotice> SecretNotice::fromJson(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto channel = payload.find("channel_id");
    const auto server = payload.find("server_id");
    if (channel == payload.end() || !channel->is_string() || channel->get<std::string>().empty()) return std::nullopt;
    if (server == payload.end() || !server->is_string()) return std::nullopt;
    SecretNotice n;
    n.channelId = QString::fromStdString(channel->get<std::string>());
    n.serverId = QString::fromStdString(server->get<std::string>());
    if (const Json* rev = memberOf(payload, "revision")) {
        n.revision = countOf(*rev).value_or(0);
    }
    const auto gone = payload.find("gone");
    const auto readers = payload.find("readers");
    if (gone != payload.end() && gone->is_boolean() && gone->get<bool>()) {
        return n;  // readers stay none
    }
    if (readers == payload.end() || !readers->is_array()) return std::nullopt;
    QStringList list;
    for (const Json& r : *readers) {
        if (r.is_string() && !r.get<std::string>().empty())
            list.push_back(QString::fromStdString(r.get<std::string>()));
    }
    n.readers = list;
    const auto by = payload.find("by_user_id");
    if (by != payload.end() && by->is_string()) n.byUserId = QString::fromStdString(by->get<std::string>());
    return n;
}

SecretNoticeEffects handleSecretNotice(const SecretNotice& notice, const SecretNoticeLocalState& local) {
    SecretNoticeEffects fx;
    const bool cached = local.cachedReaders.has_value();
    const int64_t cachedRevision = local.cachedRevision.value_or(0);
    if (cached && (notice.revision < cachedRevision || (notice.revision == cachedRevision && notice.readers))) {
        return fx;
    }
    if (!notice.readers) {
        fx.clear = true;
        return fx;
    }
    const QString by = notice.byUserId.value_or(QString());
    if (!cached) {
        if (!by.isEmpty()) {
            if (local.ownUserId && by == *local.ownUserId) {
                fx.rows.push_back({messages::NoticeKind::youJoined, std::nullopt, std::nullopt});
            } else {
                fx.rows.push_back({messages::NoticeKind::addedYou, std::nullopt, by});
            }
        }
        fx.refetch = true;
        return fx;
    }
    const QStringList& before = *local.cachedReaders;
    const QStringList& after = *notice.readers;
    QStringList removed;
    QStringList added;
    for (const auto& r : before) {
        if (!after.contains(r)) removed.push_back(r);
    }
    for (const auto& r : after) {
        if (!before.contains(r)) added.push_back(r);
    }
    for (const auto& r : removed) {
        if (r == by) {
            fx.rows.push_back({messages::NoticeKind::left, r, std::nullopt});
        } else {
            fx.rows.push_back({messages::NoticeKind::removedBy, r, by});
        }
    }
    for (const auto& r : added) {
        if (r == by) {
            fx.rows.push_back({messages::NoticeKind::joined, r, std::nullopt});
        } else {
            fx.rows.push_back({messages::NoticeKind::addedBy, r, by});
        }
    }
    fx.mustRenew = !removed.isEmpty();
    fx.forget = removed + added;
    fx.storeReaders = after;
    fx.storeRevision = notice.revision;
    if (local.ownUserId) fx.ownIsReader = after.contains(*local.ownUserId);
    return fx;
}

messages::SystemNotice secretNoticeOf(const SecretNoticeRow& row,
                                      const std::function<QString(const QString&)>& nameOf) {
    messages::SystemNotice n;
    n.kind = row.kind;
    const auto name = [&](const std::optional<QString>& id) { return nameOf(id.value_or(QString())); };
    switch (row.kind) {
    case messages::NoticeKind::addedYou:
        n.args.insert(QStringLiteral("by"), name(row.by));
        break;
    case messages::NoticeKind::left:
    case messages::NoticeKind::joined:
        n.args.insert(QStringLiteral("name"), name(row.user));
        break;
    case messages::NoticeKind::removedBy:
    case messages::NoticeKind::addedBy:
        n.args.insert(QStringLiteral("name"), name(row.user));
        n.args.insert(QStringLiteral("by"), name(row.by));
        break;
    case messages::NoticeKind::youJoined:
    case messages::NoticeKind::deviceAdded:
        break;
    }
    return n;
}

std::vector<storage::CachedChannel> keepHeldReaderLists(const std::vector<storage::CachedChannel>& cached,
                                                        const std::vector<storage::CachedChannel>& fetched) {
    std::vector<storage::CachedChannel> out;
    out.reserve(fetched.size());
    for (const auto& f : fetched) {
        storage::CachedChannel next = f;
        if (f.kind == QLatin1String("secret")) {
            for (const auto& c : cached) {
                if (c.id == f.id && c.kind == QLatin1String("secret") && c.readers) {
                    next.readers = c.readers;
                    next.readerRevision = c.readerRevision;
                    next.isReader = c.isReader;
                    break;
                }
            }
        }
        out.push_back(std::move(next));
    }
    return out;
}

}  // namespace kavru::community
