/*
 * Presents a channel list holder as the plain ServerChannelsView that the workspace reads, and
 * hands new-channel forms over to QML. Opening a server makes a BlocServerChannelList with its own
 * bloc; load() and refresh() add events to it, and the states it emits come back through
 * serverChannelsViewOf into view_. The channel area's list view works on that same bloc, so the
 * order in which the members are destroyed matters. The two free functions at the top level take a
 * kind by name and accept a null list.
 */
#include "features/servers/server_channel_lists.h"

#include <QQmlEngine>

#include <variant>

namespace kavru::servers {

ServerChannelsView serverChannelsViewOf(const community::ServerChannelsState& state) {
    ServerChannelsView view;
    const auto* ready = std::get_if<community::ServerChannelsReady>(&state);
    // Before the first ready state the view keeps its defaults: ready false, no rows and no
    // failure.
    if (!ready) return view;
    view.ready = true;
    view.dropped = ready->dropped;
    view.failure = ready->error;
    view.rows.reserve(ready->rows.size());
    // The position is the row's index in the ready state, counted anew on each conversion: three
    // rows get 0, 1 and 2.
    int64_t position = 0;
    for (const community::ServerChannelRow& row : ready->rows)
        view.rows.push_back(ChannelSummary{row.id, row.kind, position++, row.name, row.readers, row.permissions});
    return view;
}

std::optional<ChannelKind> channelKindNamed(const QString& name) {
    // The match is exact and case-sensitive against the wire names, so an unknown or empty name
    // falls through to no kind.
    for (ChannelKind kind : {ChannelKind::text, ChannelKind::voice, ChannelKind::secret})
        if (name == QLatin1String(wireName(kind))) return kind;
    return std::nullopt;
}

bool listCreatesChannel(const ServerChannelList* list, const QString& kind) {
    const std::optional<ChannelKind> named = channelKindNamed(kind);
    // The order of the tests matters: the list and the kind are both dereferenced in the last one,
    // so a null list or unknown name must stop before it.
    return list != nullptr && named && list->creates(*named);
}

QVariantMap listChannelCreation(ServerChannelList* list, const QString& kind) {
    const std::optional<ChannelKind> named = channelKindNamed(kind);
    if (list == nullptr || !named) return {};
    std::optional<ChannelCreation> creation = list->creation(*named);
    // A creation that carries no form counts as none, so a caller that gets a non-empty map can
    // rely on its form being there.
    if (!creation || !creation->form) return {};
    // The form passes to the QML engine's garbage collector. The ownership is set while the
    // unique_ptr still holds the form, and release() then gives up that hold; without it the form
    // would be deleted as this function returns and the map would carry a dangling pointer.
    QQmlEngine::setObjectOwnership(creation->form.get(), QQmlEngine::JavaScriptOwnership);
    return QVariantMap{{QStringLiteral("form"), QVariant::fromValue(creation->form.release())},
                       {QStringLiteral("dialog"), creation->dialogQml}};
}

namespace {

class BlocServerChannelList final : public ServerChannelList {
public:
    BlocServerChannelList(community::ServerChannelsPorts& ports, storage::AppDatabase& db,
                          community::CommunityUnreadStore& unread, social::ServerPermissionsNudge& nudge,
                          ChannelListViews& views, ChannelCreations& creations, const ServerRouteArgs& server)
        : bloc_(ports, db, unread, nudge, server.serverId), creations_(creations), serverId_(server.serverId) {
        listView_ = views.open(bloc_, server);
        listViewQml_ = views.viewQml();
        // Filled from the current state before listening, so view() is right from construction on
        // and does not wait for the next state.
        view_ = serverChannelsViewOf(bloc_.state());
        states_ = bloc_.stream().listen(
            [this](const community::ServerChannelsState& state) { view_ = serverChannelsViewOf(state); });
    }
    // The body of a destructor runs before the members are destroyed, so the holder is closed
    // while the list view and states_ still exist.
    ~BlocServerChannelList() override { bloc_.close(); }

    const ServerChannelsView& view() const override { return view_; }
    Subscription onChange(std::function<void()> listener) override {
        // The view is brought up to date here too: the listener reads it,
        // whichever of the two hears the state first.
        return bloc_.stream().listen(
            [this, listener = std::move(listener)](const community::ServerChannelsState& state) {
                view_ = serverChannelsViewOf(state);
                listener();
            });
    }
    void load() override { bloc_.add(community::ServerChannelsLoadRequested{}); }
    void refresh() override { bloc_.add(community::ServerChannelsRefreshRequested{}); }
    QObject* listView() override { return listView_.get(); }
    QString listViewQml() const override { return listViewQml_; }
    bool creates(ChannelKind kind) const override { return creations_.creates(kind); }
    std::optional<ChannelCreation> creation(ChannelKind kind) override { return creations_.create(kind, serverId_); }

private:
    // Must stay declared before states_ and listView_. Members are destroyed in reverse order, so
    // the list view goes first, then the subscription, and the holder both depend on goes last.
    community::ServerChannelsBloc bloc_;
    ChannelCreations& creations_;
    QString serverId_;
    ServerChannelsView view_;
    Subscription states_;
    // Goes first: it follows the holder.
    std::unique_ptr<QObject> listView_;
    QString listViewQml_;
};

}  // namespace

BlocServerChannelLists::BlocServerChannelLists(community::ServerChannelsPorts& ports, storage::AppDatabase& db,
                                               community::CommunityUnreadStore& unread,
                                               social::ServerPermissionsNudge& nudge, ChannelListViews& views,
                                               ChannelCreations& creations)
    : ports_(ports), db_(db), unread_(unread), nudge_(nudge), views_(views), creations_(creations) {}

std::unique_ptr<ServerChannelList> BlocServerChannelLists::open(const ServerRouteArgs& server) {
    // Nothing is cached here: opening the same server twice gives two lists with separate holders,
    // each read on its own.
    return std::make_unique<BlocServerChannelList>(ports_, db_, unread_, nudge_, views_, creations_, server);
}

}  // namespace kavru::servers
