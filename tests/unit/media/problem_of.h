#pragma once

// The problem of the transfer failure a step raises (a test failure when
// it raises none).

#include "core/media/transfer_failure.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavru::media::test {

inline AttachmentProblem problemOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AttachmentTransferFailure& e) {
        return e.problem();
    }
    ADD_FAILURE() << "no transfer failure";
    return AttachmentProblem::uploadFailed;
}

}  // namespace kavru::media::test
