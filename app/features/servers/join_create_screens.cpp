/*
 * Puts two QML facades over a state holder each: one for joining a server by invite code, one for
 * creating a server. Calls from QML become events on the join bloc or a submit on the create form,
 * and the resulting state comes back through the followed state, from which the getters compute
 * their answers on each read. Reaching the end state queues a signal at most once per facade.
 * Opening the server is a separate call, which reads the server from that end state.
 */
#include "features/servers/join_create_screens.h"

#include "base/async/spawn.h"
#include "core/network/invite_api.h"
#include "features/servers/servers_rules.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

namespace {

// Text that does not normalize to an invite code is kept as typed, so it is still shown and looked
// up.
QString canonicalOrTyped(const QString& code) {
    return normalizeServerInviteCode(code).value_or(code);
}

}  // namespace

JoinServerFacade::JoinServerFacade(std::unique_ptr<community::JoinServerBloc> bloc, community::ServerListActions& list,
                                   ServersNavigator& navigator, ThemeController& theme, const QString& code,
                                   QObject* parent)
    : StateFacade(parent),
      bloc_(std::move(bloc)),
      list_(list),
      navigator_(navigator),
      theme_(theme),
      initialCode_(code.isEmpty() ? QString() : canonicalOrTyped(code)) {
    // Following starts before the first look-up is added, so the states that look-up causes reach
    // onState.
    follow<community::JoinServerState>(*bloc_, [this](const community::JoinServerState& state) { onState(state); });
    // The texts are built when read, so announcing a state change is enough to redraw them in the
    // new language.
    connect(&theme_, &ThemeController::languageChanged, this, &JoinServerFacade::stateChanged);
    if (!initialCode_.isEmpty()) bloc_->add(community::JoinPreviewRequested{initialCode_});
}

JoinServerFacade::~JoinServerFacade() {
    // Members are destroyed before the base class, so following has to end here, while the bloc
    // still exists.
    stopFollowing();
}

void JoinServerFacade::onState(const community::JoinServerState& state) {
    // Kept when the state moves on, so the name and subtitle stay readable while joining and after
    // it.
    if (const auto* ready = std::get_if<community::JoinServerReady>(&state)) lastPreview_ = ready->preview;
    if (std::holds_alternative<community::JoinServerJoined>(state) && !joinedTold_) {
        joinedTold_ = true;
        // After the views redrew for this state.
        QMetaObject::invokeMethod(this, &JoinServerFacade::joined, Qt::QueuedConnection);
    }
}

QString JoinServerFacade::stage() const {
    // The stage follows the position of the state's alternative in the variant, so reordering the
    // alternatives would rename the stages.
    switch (bloc_->state().index()) {
    case 0:
        return QStringLiteral("entry");
    case 1:
        return QStringLiteral("checking");
    case 2:
        return QStringLiteral("ready");
    case 3:
        return QStringLiteral("joining");
    default:
        return QStringLiteral("joined");
    }
}

QString JoinServerFacade::failureText() const {
    const auto* entry = std::get_if<community::JoinServerEntry>(&bloc_->state());
    if (!entry || !entry->failure) return {};
    return joinFailureMessage(languageOf(theme_.language()), entry->failure);
}

const ServerInvitePreview* JoinServerFacade::preview() const {
    return lastPreview_ ? &*lastPreview_ : nullptr;
}

QString JoinServerFacade::previewName() const {
    return preview() ? preview()->name : QString();
}

QString JoinServerFacade::previewSubtitle() const {
    return preview() ? preview()->subtitleIn(languageOf(theme_.language())) : QString();
}

void JoinServerFacade::submit(const QString& text) {
    const QString code = text.trimmed();
    if (code.isEmpty() || std::holds_alternative<community::JoinServerChecking>(bloc_->state())) return;
    bloc_->add(community::JoinPreviewRequested{code});
}

void JoinServerFacade::confirm() {
    bloc_->add(community::JoinConfirmed{});
}

void JoinServerFacade::restart() {
    bloc_->add(community::JoinRestarted{});
}

void JoinServerFacade::openJoined() {
    const auto* joined = std::get_if<community::JoinServerJoined>(&bloc_->state());
    if (!joined) return;
    // The pointer refers into the bloc's state, so the arguments are built before the refresh is
    // started. Navigation does not wait for the refresh to finish.
    const ServerRouteArgs args = serverArgsOfSummary(joined->result.server);
    spawn(list_.refresh(), "server list refresh");
    navigator_.openServer(args);
}

void JoinServerFacade::back() {
    navigator_.back();
}

CreateServerFacade::CreateServerFacade(std::unique_ptr<CreateServerForm> form, ServersNavigator& navigator,
                                       ThemeController& theme, QObject* parent)
    : StateFacade(parent), form_(std::move(form)), navigator_(navigator), theme_(theme) {
    follow<CreateServerFormState>(*form_, [this](const CreateServerFormState& state) {
        if (state.created && !createdTold_) {
            createdTold_ = true;
            // Queued, so the signal is delivered from the event loop after this state change has
            // been handled.
            QMetaObject::invokeMethod(this, &CreateServerFacade::created, Qt::QueuedConnection);
        }
    });
    connect(&theme_, &ThemeController::languageChanged, this, &CreateServerFacade::stateChanged);
}

CreateServerFacade::~CreateServerFacade() {
    stopFollowing();
}

QString CreateServerFacade::nameError() const {
    return form_->state().nameMissing ? kNameRequired.pick(theme_.language()) : QString();
}

QString CreateServerFacade::failureText() const {
    const std::exception_ptr& failure = form_->state().failure;
    return failure ? apiFailureLine(languageOf(theme_.language()), failure) : QString();
}

void CreateServerFacade::submit(const QString& text) {
    // The outcome is not awaited here; it shows up in the form's state as busy, a missing name, a
    // failure or the created server.
    spawn(form_->submit(text), "create server");
}

void CreateServerFacade::openCreated() {
    const auto& created = form_->state().created;
    if (created) navigator_.openServer(serverArgsOfSummary(*created));
}

void CreateServerFacade::back() {
    navigator_.back();
}

}  // namespace kavru::servers
