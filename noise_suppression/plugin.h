#pragma once
// The host side of the channel "kavru_noise_suppression": the application
// sets the level and gain, hands over the high model's weights, reads the
// model's identity and running state and runs the self-check.

#include "base/async/lifetime.h"
#include "base/channels/method_channel.h"
#include "noise_suppression/processor.h"

#include <QVariant>

namespace kavru::ns {

class KavruNoiseSuppressionPlugin {
public:
    // `faultInjection`: whether "injectHighFault" may arm faults (development
    // and tests only).
    KavruNoiseSuppressionPlugin(const KavruMessenger* messenger, NoiseSuppressionProcessor& processor,
                                bool faultInjection);

    // The process's plugin on the host's messenger end; made once.
    static void registerWith(const KavruMessenger* messenger);

private:
    QCoro::Task<QVariant> handle(MethodCall call);
    QCoro::Task<QVariant> prepareHigh(QVariant arguments);
    QCoro::Task<QVariant> checkHigh();
    QVariant setLevel(const QVariant& arguments);
    QVariant running();

    NoiseSuppressionProcessor& processor_;
    bool faultInjection_;
    MethodChannel channel_;
    Lifetime lifetime_;
};

}  // namespace kavru::ns
