/*
 * Turns a channel's override state into plain lists and strings that QML can read, and turns the
 * page's calls into events for the holder. Lists and texts are rebuilt from the holder's state on
 * each read, so a state or language signal is enough to refresh them. The facade's own mutable
 * part is the working copy of the row being edited: `edit` fills it, `change` alters it in memory,
 * and `save` sends it. The permission and rank checks run against the state of that moment, not
 * the state when the form opened.
 */
#include "features/channel/channel_overrides_page.h"

#include "core/community/role_ladder.h"
#include "core/text/user_labels.h"
#include "shared/theme/theme_controller.h"

#include <algorithm>

namespace kavru::channel {

namespace {

// These two words go out in the rows and come back through `edit` and `remove`, so they must match
// what `overrideKindOf` reads.
QString overrideKindName(OverrideTarget target) {
    return target == OverrideTarget::member ? QStringLiteral("member") : QStringLiteral("role");
}

// Anything but "member" counts as a role. An unknown word is not rejected here; in `edit` it then
// simply finds no row unless a role has that id.
OverrideTarget overrideKindOf(const QString& kind) {
    return kind == QLatin1String("member") ? OverrideTarget::member : OverrideTarget::role;
}

// `inherit` leaves the switch and shares the last return, which also answers for a value outside
// the enum.
QString overrideSettingName(OverrideSetting setting) {
    switch (setting) {
    case OverrideSetting::allow:
        return QStringLiteral("allow");
    case OverrideSetting::deny:
        return QStringLiteral("deny");
    case OverrideSetting::inherit:
        break;
    }
    return QStringLiteral("inherit");
}

// The everyone role first, then every other role in the state's order.
std::vector<const Role*> rolesInEditorOrder(const std::vector<Role>& roles) {
    // The pointers lead into the caller's vector, so the result must not outlive it or a change to
    // it. Two passes keep the given order within each group: Mods, everyone, Guests becomes
    // everyone, Mods, Guests.
    std::vector<const Role*> ordered;
    for (const Role& r : roles)
        if (r.isEveryone) ordered.push_back(&r);
    for (const Role& r : roles)
        if (!r.isEveryone) ordered.push_back(&r);
    return ordered;
}

// Kind and id must both match, so a role and a member that shared an id would stay apart. The
// first match wins; null means no exception. The pointer leads into `state.overrides` and is good
// only while that list stays unchanged.
const ChannelOverride* overrideFor(const community::ChannelOverridesState& state, OverrideTarget kind,
                                   const QString& id) {
    const auto it = std::find_if(state.overrides.begin(), state.overrides.end(),
                                 [&](const ChannelOverride& o) { return o.targetKind == kind && o.targetId == id; });
    return it == state.overrides.end() ? nullptr : &*it;
}

community::OverrideTargetRow roleTargetRow(const Role& role, ChannelOverride channelOverride) {
    return community::OverrideTargetRow{OverrideTarget::role, role.id,
                                        role.isEveryone ? QStringLiteral("Everyone") : role.name, role.color,
                                        std::move(channelOverride)};
}

// A member row has no colour, which `rows` passes on as an empty string. Missing names go to
// `resolveUserName` as empty strings, along with the id.
community::OverrideTargetRow memberTargetRow(const ServerMember& member, ChannelOverride channelOverride) {
    return community::OverrideTargetRow{
        OverrideTarget::member, member.userId,
        resolveUserName(member.displayName.value_or(QString()), member.userId, member.username.value_or(QString())),
        std::nullopt, std::move(channelOverride)};
}

// Only the target is filled in, so that an exception built up in the form already names whom it is
// for when it is saved.
ChannelOverride emptyOverrideOf(OverrideTarget kind, const QString& id) {
    ChannelOverride empty;
    empty.targetKind = kind;
    empty.targetId = id;
    return empty;
}

}  // namespace

// Walks the listed roles and members and looks up each one's exception, instead of walking the
// exceptions. That gives the rows their order and drops an exception whose target is gone.
std::vector<community::OverrideTargetRow> overrideTargets(const community::ChannelOverridesState& state) {
    std::vector<community::OverrideTargetRow> rows;
    for (const Role* role : rolesInEditorOrder(state.roles))
        if (const ChannelOverride* o = overrideFor(state, OverrideTarget::role, role->id))
            rows.push_back(roleTargetRow(*role, *o));
    for (const ServerMember& member : state.members)
        if (const ChannelOverride* o = overrideFor(state, OverrideTarget::member, member.userId))
            rows.push_back(memberTargetRow(member, *o));
    return rows;
}

std::vector<community::OverrideTargetRow> addableTargets(const community::ChannelOverridesState& state) {
    std::vector<community::OverrideTargetRow> rows;
    for (const Role* role : rolesInEditorOrder(state.roles)) {
        if (overrideFor(state, OverrideTarget::role, role->id)) continue;
        // The comparison is strict: a user at position 5 may add a role at 4 but not one at 5,
        // their own level. The owner skips it.
        if (state.rank.isOwner || role->position < state.rank.position)
            rows.push_back(roleTargetRow(*role, emptyOverrideOf(OverrideTarget::role, role->id)));
    }
    for (const ServerMember& member : state.members) {
        if (overrideFor(state, OverrideTarget::member, member.userId)) continue;
        const bool memberIsOwner = member.role == ServerRole::owner;
        const community::Rank rank = community::rankOf(member.roleIds, memberIsOwner, state.roles);
        // The server's owner is ruled out explicitly for everyone but the owner, so the outcome
        // does not hang on the position `rankOf` gives them.
        if (state.rank.isOwner || (!memberIsOwner && rank.position < state.rank.position))
            rows.push_back(memberTargetRow(member, emptyOverrideOf(OverrideTarget::member, member.userId)));
    }
    return rows;
}

ChannelOverridesFacade::ChannelOverridesFacade(ChannelOverridesHolder& holder, ThemeController& theme,
                                               QString channelName, QObject* parent)
    : StateFacade(parent), holder_(holder), theme_(theme), channelName_(std::move(channelName)) {
    follow<community::ChannelOverridesState>(holder_);
    // The texts are looked up on each read, so a new language changes what the getters return
    // without any new state. Both signals are needed because the form's properties listen to
    // `editChanged` alone.
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        emit stateChanged();
        emit editChanged();
    });
}

// Following stops in the destructor's body, while the members the getters use still exist.
ChannelOverridesFacade::~ChannelOverridesFacade() {
    stopFollowing();
}

const AppLocalizations& ChannelOverridesFacade::texts() const {
    return lookupAppLocalizations(theme_.language());
}

QString ChannelOverridesFacade::status() const {
    switch (holder_.state().status) {
    case community::ChannelOverridesStatus::ready:
        return QStringLiteral("ready");
    case community::ChannelOverridesStatus::error:
        return QStringLiteral("error");
    case community::ChannelOverridesStatus::loading:
        break;
    }
    return QStringLiteral("loading");
}

// The state holds a function from texts to a message, not a finished string, so the same error
// reads in the new language after a switch.
QString ChannelOverridesFacade::failure() const {
    const auto& error = holder_.state().error;
    return error ? (*error)(texts()) : QString();
}

QString ChannelOverridesFacade::actionFailure() const {
    const auto& error = holder_.state().actionError;
    return error ? (*error)(texts()) : QString();
}

QVariantList ChannelOverridesFacade::rows() const {
    QVariantList out;
    const auto& state = holder_.state();
    for (const community::OverrideTargetRow& row : overrideTargets(state)) {
        const QString kind = overrideKindName(row.target);
        // The colour is padded to six hex digits: 0x00ff00 becomes "#00ff00", where without
        // padding it would shrink to "#ff00".
        out.push_back(QVariantMap{
            {"key", QStringLiteral("override-row-") + kind + QLatin1Char('-') + row.targetId},
            {"kind", kind},
            {"id", row.targetId},
            {"label", row.label},
            {"color", row.color ? QStringLiteral("#%1").arg(*row.color, 6, 16, QLatin1Char('0')) : QString()},
            {"summary", community::overrideSummaryLine(texts(), row.channelOverride)},
            {"editable", state.mayEdit(row)}});
    }
    return out;
}

QVariantList ChannelOverridesFacade::addable() const {
    QVariantList out;
    // A target is addable because it has no exception, so a list worked out before the state is
    // ready could offer targets whose exceptions had not arrived yet.
    if (holder_.state().status != community::ChannelOverridesStatus::ready) return out;
    for (const community::OverrideTargetRow& row : addableTargets(holder_.state())) {
        const QString kind = overrideKindName(row.target);
        out.push_back(QVariantMap{{"key", QStringLiteral("add-target-") + kind + QLatin1Char('-') + row.targetId},
                                  {"kind", kind},
                                  {"id", row.targetId},
                                  {"label", row.label},
                                  {"icon", row.target == OverrideTarget::role ? "shield" : "person"}});
    }
    return out;
}

QString ChannelOverridesFacade::editLabel() const {
    return editing_ ? editing_->label : QString();
}

// False with no form open. `change` and `save` both ask this first, so a working copy the user may
// no longer edit is neither altered nor sent.
bool ChannelOverridesFacade::editable() const {
    return editing_ && holder_.state().mayEdit(*editing_);
}

// The settings come from the working copy, so unsaved choices show at once. The permission's wire
// name is what `change` parses back.
QVariantList ChannelOverridesFacade::editRows() const {
    QVariantList out;
    if (!editing_) return out;
    for (const Permission p : community::kChannelOverridePermissions) {
        out.push_back(
            QVariantMap{{"permission", QString::fromLatin1(wireName(p))},
                        {"label", community::permissionLabel(texts(), p)},
                        {"description", community::permissionDescription(texts(), p)},
                        {"setting", overrideSettingName(community::overrideSettingOf(editing_->channelOverride, p))}});
    }
    return out;
}

void ChannelOverridesFacade::load() {
    holder_.add(community::ChannelOverridesLoadRequested{});
}

void ChannelOverridesFacade::remove(const QString& kind, const QString& targetId) {
    holder_.add(community::ChannelOverrideRemoveRequested{overrideKindOf(kind), targetId});
}

// Takes a copy of the row, so later states do not overwrite the choices in the form. The reset
// comes first: a target found in neither list leaves the form closed.
void ChannelOverridesFacade::edit(const QString& kind, const QString& targetId) {
    const OverrideTarget target = overrideKindOf(kind);
    editing_.reset();
    // The lists cannot both hold the target, since `addableTargets` skips those with an exception.
    // `rows` is a copy by value because elements of the braced list are const and could not be
    // moved from; the `!editing_` test stops at the first match.
    for (auto rows : {overrideTargets(holder_.state()), addableTargets(holder_.state())}) {
        for (community::OverrideTargetRow& row : rows)
            if (!editing_ && row.target == target && row.targetId == targetId) editing_ = std::move(row);
    }
    emit editChanged();
}

// Touches the working copy alone; nothing reaches the holder before `save`. An unknown permission
// is ignored, while any setting other than "allow" or "deny" means inherit.
void ChannelOverridesFacade::change(const QString& permission, const QString& setting) {
    if (!editable()) return;
    const std::optional<Permission> p = parsePermission(permission);
    if (!p) return;
    const OverrideSetting chosen = setting == QLatin1String("allow")  ? OverrideSetting::allow
                                   : setting == QLatin1String("deny") ? OverrideSetting::deny
                                                                      : OverrideSetting::inherit;
    editing_->channelOverride = editing_->channelOverride.withSetting(*p, chosen);
    emit editChanged();
}

// The working copy stays in place after sending, so the form remains open and can be changed and
// sent again. The outcome arrives through the holder's state.
void ChannelOverridesFacade::save() {
    if (!editable()) return;
    holder_.add(community::ChannelOverrideSetRequested{editing_->channelOverride});
}

void ChannelOverridesFacade::back() {
    if (onBack) onBack();
}

}  // namespace kavru::channel
