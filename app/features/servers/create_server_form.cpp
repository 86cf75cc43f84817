/*
 * Runs the request that creates a server and publishes each stage as a complete new state: name
 * missing, busy, created or failed.
 */
#include "features/servers/create_server_form.h"

#include "base/async/guarded.h"

namespace kavru::servers {

CreateServerForm::CreateServerForm(community::ServerCreation& creation)
    : Cubit(CreateServerFormState{}), creation_(creation) {}

CreateServerForm::~CreateServerForm() {
    close();
}

QCoro::Task<> CreateServerForm::submit(QString text) {
    const QString name = text.trimmed();
    if (state().busy) co_return;
    if (name.isEmpty()) {
        emitState(CreateServerFormState{false, true, nullptr, std::nullopt});
        co_return;
    }
    emitState(CreateServerFormState{true, false, nullptr, std::nullopt});
    const auto guard = lifetime_.guard();
    try {
        auto creating = creation_.createServer(name);
        const ServerSummary created = co_await guarded(guard, std::move(creating));
        emitState(CreateServerFormState{true, false, nullptr, created});
    } catch (const OwnerGone&) {
        // Passed on before the catch-all can see it, because emitting a failure state would touch
        // a form that no longer exists.
        throw;
    } catch (...) {
        emitState(CreateServerFormState{false, false, std::current_exception(), std::nullopt});
    }
}

void CreateServerForm::edited() {
    const CreateServerFormState& s = state();
    // With no error showing, typing emits nothing. Otherwise only the errors are dropped; busy and
    // created carry over, so an edit cannot reopen a running or finished form.
    if (!s.nameMissing && !s.failure) return;
    emitState(CreateServerFormState{s.busy, false, nullptr, s.created});
}

}  // namespace kavru::servers
