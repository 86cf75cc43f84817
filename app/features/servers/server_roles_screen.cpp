/*
 * Turns the state of a server's roles holder into rows, texts and a form for QML, and QML's calls
 * into events for that holder. A new state comes back through onState, which reports a fresh
 * failure and has rebuildForm compare the stored role with the open form. The selection is kept
 * here and not in the holder, so picking a role sends no event. Methods that change the selection
 * set it before calling rebuildForm, which reads it.
 */
#include "features/servers/server_roles_screen.h"

#include "core/community/role_ladder.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

namespace {

// Joins the role's stored fields into one string, so that a change to one of them gives
// rebuildForm a different key. A role "Mods" with colour 255, no permissions, shown separately and
// not mentionable gives "Mods|255||1|0". A missing colour becomes an empty part, which keeps it
// apart from colour 0.
QString storedKeyOf(const Role& role) {
    QStringList wires;
    for (const Permission p : role.permissions.members()) wires << QString::fromLatin1(wireName(p));
    return QStringList{role.name, role.color ? QString::number(*role.color) : QString(), wires.join(QLatin1Char(',')),
                       role.displaySeparately ? QStringLiteral("1") : QStringLiteral("0"),
                       role.mentionable ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QLatin1Char('|'));
}

}  // namespace

std::optional<QStringList> reorderedRoleIds(const QStringList& ids, int from, int slot) {
    if (from < 0 || from >= ids.size() || slot < 0 || slot > ids.size()) return std::nullopt;
    // Taking the row out moves the later rows up by one, so a slot past the row shrinks by one.
    // With ids a, b, c and from 0, slot 2 gives to 1 and the order b, a, c; slots 0 and 1 both
    // give 0, which is no move.
    const int to = from < slot ? slot - 1 : slot;
    if (to == from) return std::nullopt;
    QStringList out = ids;
    out.move(from, to);
    return out;
}

QString deleteRoleMessage(TextLanguage language, const QString& name, int64_t holders) {
    const AppLocalizations& lang = lookupAppLocalizations(language == TextLanguage::turkish ? u"tr" : u"en");
    const QString count = holders == 0   ? kNoHoldersPhrase.pick(lang)
                          : holders == 1 ? kOneHolderPhrase.pick(lang)
                                         : QString::number(holders) + kHoldersPhrase.pick(lang);
    return kDeleteRoleBefore.pick(lang) + name + kDeleteRoleMiddle.pick(lang) + count + kDeleteRoleAfter.pick(lang);
}

ServerRolesFacade::ServerRolesFacade(std::unique_ptr<community::ServerRolesBloc> bloc, ServersNavigator& navigator,
                                     ThemeController& theme, QString serverName, QObject* parent)
    : StateFacade(parent),
      bloc_(std::move(bloc)),
      navigator_(navigator),
      theme_(theme),
      serverName_(std::move(serverName)) {
    follow<community::ServerRolesState>(*bloc_, [this](const community::ServerRolesState& state) { onState(state); });
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        emit stateChanged();
        rebuildForm();
    });
}

ServerRolesFacade::~ServerRolesFacade() {
    // Following ends before the holder closes, so closing it cannot call onState on a facade that
    // is being destroyed.
    stopFollowing();
    bloc_->close();
}

QString ServerRolesFacade::status() const {
    switch (bloc_->state().status) {
    case community::ServerRolesStatus::loading:
        return QStringLiteral("loading");
    case community::ServerRolesStatus::ready:
        return QStringLiteral("ready");
    case community::ServerRolesStatus::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("loading");
}

QString ServerRolesFacade::errorText() const {
    const auto& error = bloc_->state().error;
    return error ? (*error)(lookupAppLocalizations(theme_.language())) : QString();
}

QVariantMap ServerRolesFacade::rowOf(const Role& role) const {
    const auto& state = bloc_->state();
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    const bool touch = state.mayTouch(role);
    // A role with no entry in holders counts as held by nobody.
    const auto held = state.holders.find(role.id);
    QString subtitle = community::holderCountLabel(texts, held == state.holders.end() ? 0 : held->second);
    if (!touch) subtitle += QStringLiteral(" · ") + community::aboveRankLine(texts);
    // A bot's role that the user may touch can be moved but not deleted; the everyone role can be
    // neither, even when it is open to editing.
    return QVariantMap{{"id", role.id},
                       {"name", role.isEveryone ? kEveryoneName.pick(theme_.language()) : role.name},
                       {"color", role.color ? roleColourHex(*role.color) : QString()},
                       {"subtitle", subtitle},
                       {"readOnly", !touch},
                       {"deletable", touch && !role.isEveryone && !role.botId},
                       {"movable", touch && !role.isEveryone},
                       {"bot", role.botId.has_value()},
                       {"everyone", role.isEveryone},
                       {"selected", selection_ == role.id}};
}

QVariantList ServerRolesFacade::rows() const {
    QVariantList out;
    for (const Role& role : bloc_->state().ordinary()) out.push_back(rowOf(role));
    return out;
}

QVariantMap ServerRolesFacade::everyoneRow() const {
    const auto everyone = bloc_->state().everyone();
    return everyone ? rowOf(*everyone) : QVariantMap();
}

void ServerRolesFacade::load() {
    bloc_->add(community::ServerRolesLoadRequested{});
}

void ServerRolesFacade::newRole() {
    // The new role's form starts from a draft taken from the state, so nothing opens until the
    // roles are ready.
    if (bloc_->state().status != community::ServerRolesStatus::ready) return;
    selection_ = QStringLiteral("new");
    rebuildForm();
    emit stateChanged();
}

void ServerRolesFacade::openRole(const QString& roleId) {
    selection_ = roleId;
    rebuildForm();
    emit stateChanged();
}

void ServerRolesFacade::clearSelection() {
    if (selection_.isEmpty()) return;
    selection_.clear();
    rebuildForm();
    emit stateChanged();
}

std::optional<Role> ServerRolesFacade::selectedRole() const {
    for (const Role& role : bloc_->state().roles) {
        if (role.id == selection_) return role;
    }
    return std::nullopt;
}

void ServerRolesFacade::rebuildForm() {
    const auto& state = bloc_->state();
    // Holds its own copy of the permissions, because the form keeps this function after the state
    // it came from has been replaced.
    auto mayGrant = [permissions = state.actorPermissions](Permission p) { return permits(permissions, p); };
    QString key;
    std::optional<RoleFormSetup> setup;
    std::function<void(community::RoleDraft)> onSave;
    if (selection_ == QLatin1String("new")) {
        // This key holds no stored fields, so states arriving while a new role is being filled in
        // leave its form alone.
        key = QStringLiteral("role-detail-new");
        setup = RoleFormSetup{kNewRoleTitle.pick(theme_.language()), state.newRoleDraft(), mayGrant};
        onSave = [this](community::RoleDraft draft) {
            bloc_->add(community::ServerRoleCreateRequested{std::move(draft)});
            // Deferred: the form that calls this goes with the selection.
            QMetaObject::invokeMethod(this, &ServerRolesFacade::clearSelection, Qt::QueuedConnection);
        };
    } else if (const auto role = selectedRole()) {
        key = QStringLiteral("role-detail-") + role->id + QLatin1Char('-') + storedKeyOf(*role);
        setup = RoleFormSetup{role->isEveryone ? kEveryoneName.pick(theme_.language()) : role->name,
                              community::RoleDraft::of(*role),
                              mayGrant,
                              role->isEveryone,
                              role->botId.has_value(),
                              !state.mayTouch(*role)};
        // Captures the id rather than reading selection_, so a save goes to the role the form was
        // made for.
        onSave = [this, id = role->id](community::RoleDraft draft) {
            bloc_->add(community::ServerRoleEditRequested{id, std::move(draft)});
        };
    }
    // An unchanged key keeps the present form object, so a state that doesn't touch this role does
    // not replace it. A selected role that is gone leaves the key empty and setup unset, and the
    // form is then dropped below.
    if (key == formKey_ && (form_ != nullptr) == setup.has_value()) return;
    formKey_ = key;
    // The old form stays alive in a local until selectionChanged has been emitted, and is then
    // deleted from the event loop. Destroying it at once could pull it from under a view still
    // bound to it, or under its own save call.
    std::unique_ptr<RoleFormFacade> old = std::move(form_);
    if (setup) form_ = std::make_unique<RoleFormFacade>(theme_, std::move(*setup), std::move(onSave));
    emit selectionChanged();
    // The view lets go of the old form first.
    if (old) old.release()->deleteLater();
}

void ServerRolesFacade::onState(const community::ServerRolesState& state) {
    // Compares with the previous state's error, so further states carrying the same failure stay
    // quiet. A state without an error resets the memory, and the same failure is then announced
    // again.
    if (state.actionError && !(lastActionError_ && *lastActionError_ == *state.actionError))
        emit toast((*state.actionError)(lookupAppLocalizations(theme_.language())));
    lastActionError_ = state.actionError;
    rebuildForm();
}

QString ServerRolesFacade::deleteMessage(const QString& roleId) const {
    const auto& state = bloc_->state();
    for (const Role& role : state.roles) {
        if (role.id != roleId) continue;
        const auto held = state.holders.find(role.id);
        return deleteRoleMessage(languageOf(theme_.language()), role.name,
                                 held == state.holders.end() ? 0 : held->second);
    }
    return {};
}

void ServerRolesFacade::deleteRole(const QString& roleId) {
    bloc_->add(community::ServerRoleDeleteRequested{roleId});
}

void ServerRolesFacade::moveRole(int from, int slot) {
    const auto& state = bloc_->state();
    if (state.saving) return;
    QStringList ids;
    // Built from the same ordinary() list as rows(), so the view's indexes fit; the everyone role
    // is outside the reorder.
    for (const Role& role : state.ordinary()) ids << role.id;
    if (auto order = reorderedRoleIds(ids, from, slot)) bloc_->add(community::ServerRolesReorderRequested{*order});
}

}  // namespace kavru::servers
