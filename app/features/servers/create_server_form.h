#pragma once

// The create-server form: a name, trimmed, and nothing else. Busy from the
// request until the end; after a success it stays busy, so it cannot send
// again.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/community/server_list_ports.h"

#include <exception>
#include <optional>

namespace kavru::servers {

struct CreateServerFormState {
    bool busy = false;
    // The name was empty.
    bool nameMissing = false;
    std::exception_ptr failure;
    std::optional<ServerSummary> created;
};

class CreateServerForm final : public Cubit<CreateServerFormState> {
public:
    explicit CreateServerForm(community::ServerCreation& creation);
    ~CreateServerForm() override;

    QCoro::Task<> submit(QString text);
    // The name field changed: its error and the failure go.
    void edited();

private:
    community::ServerCreation& creation_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
