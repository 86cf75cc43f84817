/*
 * Keeps one entry of screen factories and QML names per channel kind, and opens a channel as a
 * page or as a pane. A page's screen is wrapped so that it reports the kind's page QML; a pane
 * gets the bare screen, and its QML is asked for separately through viewQml. Both look the kind up
 * first, and an unregistered one yields null or an empty string.
 */
#include "features/channel/channel_kinds.h"

#include <string>

namespace kavru::channel {

namespace {

// A kind's screen drawn with its kind's page.
class KindPageScreen final : public shell::RouteScreen {
public:
    // Takes ownership of the kind's screen and passes facade() and close() on to it; only the QML
    // file is replaced.
    KindPageScreen(std::unique_ptr<shell::RouteScreen> screen, QString pageQml)
        : screen_(std::move(screen)), pageQml_(std::move(pageQml)) {}
    QObject* facade() override { return screen_->facade(); }
    void close() override { screen_->close(); }
    QString qmlFile() const override { return pageQml_; }

private:
    std::unique_ptr<shell::RouteScreen> screen_;
    QString pageQml_;
};

}  // namespace

void ChannelKinds::add(ChannelKindScreens entry) {
    // Checked before the push, so a refused entry leaves the registry unchanged and find() has at
    // most one match per kind.
    if (find(entry.kind) != nullptr)
        throw ChannelKindRefused("a channel kind was registered twice: " + std::to_string(int(entry.kind)));
    entries_.push_back(std::move(entry));
}

const ChannelKindScreens* ChannelKinds::find(ChannelKind kind) const {
    for (const ChannelKindScreens& entry : entries_)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

std::unique_ptr<shell::RouteScreen> ChannelKinds::openPage(const notification::ChannelRouteArgs& args,
                                                           shell::Router& router) const {
    const ChannelKindScreens* entry = find(args.kind);
    if (entry == nullptr) return nullptr;
    return std::make_unique<KindPageScreen>(entry->open(args, &router), entry->pageQml);
}

bool ChannelKinds::creates(ChannelKind kind) const {
    const ChannelKindScreens* entry = find(kind);
    return entry != nullptr && entry->create && !entry->createQml.isEmpty();
}

std::optional<servers::ChannelCreation> ChannelKinds::create(ChannelKind kind, const QString& serverId) const {
    if (!creates(kind)) return std::nullopt;
    // Not null here: creates() has already found the entry and checked that its factory is set.
    const ChannelKindScreens* entry = find(kind);
    std::unique_ptr<QObject> form = entry->create(serverId);
    if (!form) return std::nullopt;
    return servers::ChannelCreation{std::move(form), entry->createQml};
}

std::unique_ptr<shell::RouteScreen> KindChannelPanes::open(const servers::ChannelRouteArgs& channel) {
    const ChannelKindScreens* entry = kinds_.find(channel.kind);
    if (entry == nullptr) return nullptr;
    // A pane passes no router, so a kind's `open` must accept null.
    return entry->open(channelRouteArgsOf(channel), nullptr);
}

QString KindChannelPanes::viewQml(ChannelKind kind) const {
    const ChannelKindScreens* entry = kinds_.find(kind);
    return entry ? entry->viewQml : QString();
}

notification::ChannelRouteArgs channelRouteArgsOf(const servers::ChannelRouteArgs& c) {
    // Filled by position: the order must follow the fields of notification::ChannelRouteArgs. A
    // missing server name becomes an empty string.
    return notification::ChannelRouteArgs{c.serverId, c.channelId, c.channelName, c.serverName.value_or(QString()),
                                          c.role,     c.kind,      c.permissions};
}

}  // namespace kavru::channel
