/*
 * Connects the shell's state, the router and the command menu to QML. ShellFacade follows the
 * cubit to refill the server tiles and follows the router to refill one page model per branch. Key
 * presses and menu results travel the other way and end as calls on the cubit or the router. The
 * command menu exists only between toggleCommandMenu and its finished signal. ShellScreen owns the
 * cubit, the loader and the facade, and takes the facade down before it closes the cubit.
 */
#include "features/shell/shell_screen.h"

#include "features/shell/shell_rules.h"
#include "l10n/app_localizations.h"

#include <QQmlEngine>

namespace kavru::shell {

void ServerTileModel::setTiles(std::vector<ShellServer> tiles, const QString& selectedId) {
    // Both selections must be in place before setRows, since sameContent compares the old one with
    // the new one.
    previousSelectedId_ = selectedId_;
    selectedId_ = selectedId;
    setRows(std::move(tiles));
}

bool ServerTileModel::sameContent(const ShellServer& a, const ShellServer& b) const {
    // Selection is not part of ShellServer, so equal rows can still look different. When it moves
    // from "a" to "b", those two rows count as changed and the others do not.
    const bool selectionMoved = (a.id == selectedId_) != (a.id == previousSelectedId_);
    return a == b && !selectionMoved;
}

QVariant ServerTileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ShellServer& row = rowAt(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case PictureRole:
        return row.picture;
    case BadgeKindRole:
        return row.badge == ServerBadgeKind::count ? QStringLiteral("count")
               : row.badge == ServerBadgeKind::dot ? QStringLiteral("dot")
                                                   : QStringLiteral("none");
    case BadgeCountRole:
        return row.badgeCount;
    case SelectedRole:
        return row.id == selectedId_;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerTileModel::roleNames() const {
    return {{IdRole, "serverId"},           {NameRole, "name"},
            {PictureRole, "picture"},       {BadgeKindRole, "badgeKind"},
            {BadgeCountRole, "badgeCount"}, {SelectedRole, "selected"}};
}

QString serverTileSpoken(const QString& name, ServerBadgeKind badge, int count, QStringView language) {
    static constexpr TextPair unread{", unread", ", okunmamış"};
    static constexpr CountedTextPair mentions{{", 1 mention", ", %1 mentions"}, {", 1 bahsetme", ", %1 bahsetme"}};
    switch (badge) {
    case ServerBadgeKind::none:
        return name;
    case ServerBadgeKind::dot:
        return name + unread.pick(language);
    case ServerBadgeKind::count:
        return name + mentions.pick(language, count);
    }
    // Reached only by a value outside the enum; the name alone is then spoken.
    return name;
}

ShellFacade::ShellFacade(ShellCubit& cubit, Router& router, CommandIndexLoader& loader, PrimaryModifier primary,
                         QObject* afterShell, VoiceFurniture& voice, QObject* parent)
    : StateFacade(parent),
      cubit_(cubit),
      router_(router),
      loader_(loader),
      primary_(primary),
      afterShell_(afterShell),
      voiceMark_(voice.makeVoiceBar()),
      voiceMarkQml_(voice.returnMarkQml()),
      voiceStrip_(voice.makeVoiceBar()),
      voiceStripQml_(voice.stripBarQml()) {
    // Each of these objects is held by a unique_ptr, so the QML engine must not delete it as well.
    QQmlEngine::setObjectOwnership(voiceMark_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(voiceStrip_.get(), QQmlEngine::CppOwnership);
    follow(cubit_, std::function<void(const ShellState&)>(
                       [this](const ShellState& state) { tiles_.setTiles(state.servers, state.selectedServerId); }));
    // Fills the tiles from the current state, so the model does not have to wait for the next
    // change.
    tiles_.setTiles(cubit_.state().servers, cubit_.state().selectedServerId);
    routerChanges_ = connect(&router_, &Router::changed, this, &ShellFacade::followRouter);
    followRouter();
}

ShellFacade::~ShellFacade() {
    // The QObject base would drop this connection only after the members are gone. Cut here, a
    // router change can no longer reach branches_ during teardown.
    disconnect(routerChanges_);
}

void ShellFacade::followRouter() {
    // While the router shows something else, the branch models keep the pages they had.
    if (!router_.showsShell()) return;
    for (int i = 0; i < kShellBranches; ++i) {
        std::vector<const RoutePage*> pages;
        for (const RoutePage& page : router_.branch(i)) pages.push_back(&page);
        branches_[static_cast<std::size_t>(i)].setPages(pages);
    }
}

QObject* ShellFacade::branchPages(int index) {
    if (index < 0 || index >= kShellBranches) return nullptr;
    // Returned to QML from an invokable: it must not take the model over.
    QObject* model = &branches_[static_cast<std::size_t>(index)];
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void ShellFacade::go(int index) {
    // The cubit's answer decides whether the branch scrolls to its top instead of merely becoming
    // current.
    if (cubit_.go(index)) emit scrollToTop(index);
}

bool ShellFacade::handleKey(int key, int modifiers, const QString& language) {
    const ShellChord chord = shellChordOf(primary_, key, Qt::KeyboardModifiers(modifiers));
    switch (chord.kind) {
    case ShellChord::none:
        return false;
    case ShellChord::commandMenu:
        toggleCommandMenu(language);
        return true;
    case ShellChord::destination:
        // Digits beyond the last destination are taken but do nothing: digit 7 gives index 6, and
        // the key still counts as handled.
        if (chord.index < kShellBranches) go(chord.index);
        return true;
    }
    return false;
}

QString ShellFacade::withShortcut(const QString& text, int digit) const {
    return text + QStringLiteral(" (") + primaryShortcutLabel(primary_, QString::number(digit)) + QStringLiteral(")");
}

QString ShellFacade::tileSpoken(const QString& name, const QString& badge, int count, const QString& language) const {
    const ServerBadgeKind kind = badge == u"count" ? ServerBadgeKind::count
                                 : badge == u"dot" ? ServerBadgeKind::dot
                                                   : ServerBadgeKind::none;
    return serverTileSpoken(name, kind, count, language);
}

void ShellFacade::toggleCommandMenu(const QString& language) {
    if (menu_) {
        closeCommandMenu();
        return;
    }
    menu_ = std::make_unique<CommandMenuFacade>(loader_, language, primary_ == PrimaryModifier::command);
    // The index points into the hits of the open menu, so the hit is copied out before the menu is
    // released. An index outside the list, such as -1, closes the menu and opens nothing.
    connect(menu_.get(), &CommandMenuFacade::finished, this, [this](int hitIndex) {
        if (!menu_) return;
        std::optional<CommandHit> hit;
        if (hitIndex >= 0 && hitIndex < static_cast<int>(menu_->hits().size())) {
            hit = menu_->hits()[static_cast<std::size_t>(hitIndex)];
        }
        // The menu emitted this signal: it goes once the signal has returned.
        menu_.release()->deleteLater();
        // menu_ is already null here, so QML sees the menu gone before the hit navigates.
        emit commandMenuChanged();
        if (hit) open(*hit);
    });
    emit commandMenuChanged();
}

void ShellFacade::closeCommandMenu() {
    if (menu_) menu_->dismiss();
}

void ShellFacade::open(const CommandHit& hit) {
    if (cubit_.isClosed()) return;
    // With the server strip showing in a wide window, a server hit is selected in place; in a
    // compact window it goes through the router.
    if (hit.kind == CommandKind::server && hit.server && !compact_ && cubit_.state().showsServers) {
        cubit_.openServer(hit.server->id);
        return;
    }
    const HitOpening opening = openingOf(hit);
    std::any extra;
    // The channel wins when a hit carries both a channel and a server; a hit with neither passes
    // an empty extra.
    if (hit.channel) {
        extra = *hit.channel;
    } else if (hit.server) {
        extra = *hit.server;
    }
    switch (opening.kind) {
    case HitOpening::nothing:
        return;
    case HitOpening::startChat:
        router_.push(opening.location);
        return;
    case HitOpening::push:
        router_.push(opening.location, std::move(extra));
        return;
    case HitOpening::go:
        router_.go(opening.location, std::move(extra));
        return;
    }
}

ShellScreen::ShellScreen(Router& router, session::AuthSession& auth, ShellSources& sources,
                         std::unique_ptr<RouteScreen> after, PrimaryModifier primary, VoiceFurniture& voice)
    : cubit_(router, auth, sources),
      loader_(sources),
      after_(std::move(after)),
      facade_(std::make_unique<ShellFacade>(cubit_, router, loader_, primary, after_->facade(), voice)) {}

ShellScreen::~ShellScreen() {
    // The facade follows the cubit, so it goes first and hears nothing of the closing.
    facade_.reset();
    cubit_.close();
}

}  // namespace kavru::shell
