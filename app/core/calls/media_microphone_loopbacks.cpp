/*
 * Runs the microphone test's loop on the media thread and keeps the speaker choice across loops.
 * The owner and the loop opened last point at each other: the owner needs the loop to move its
 * speaker, the loop needs the owner to sign off. Whichever goes first clears the other's pointer,
 * so neither is left dangling.
 */
#include "core/calls/media_microphone_loopbacks.h"

#include "base/async/completer.h"
#include "platform/media_room/audio_paths.h"

namespace kavru::calls {

media_room::LoopInputMaker systemLoopInput(std::optional<QString> deviceId) {
    return [deviceId = deviceId.value_or(QString())] { return media_room::makePulseMicrophone(deviceId); };
}

class MediaMicrophoneLoopbacks::Loopback final : public MicrophoneLoopback {
public:
    // Becomes the owner's current loop before start(), so a speaker selected while it starts
    // reaches it too.
    Loopback(MediaMicrophoneLoopbacks& owner, media_room::LoopInputMaker input)
        : owner_(&owner),
          loop_(std::make_unique<media_room::MicrophoneLoop>(owner.thread_, std::move(input), owner.speaker_,
                                                             [arrival = arrival_]() mutable { arrival.complete(); })) {
        owner.current_ = this;
    }
    ~Loopback() override { forget(); }

    // Opens the microphone and the speaker; fails when either will not.
    QCoro::Task<> start() {
        auto starting = loop_->start();
        co_await std::move(starting);
    }
    // Nothing to negotiate: the loop runs inside one pipeline.
    QCoro::Task<> connect() override { co_return; }
    QCoro::Task<> arrived() override { return arrival_.future(); }
    QCoro::Task<double> level() override { co_return loop_ ? loop_->level() : 0.0; }
    QCoro::Task<> setVolume(double volume) override {
        if (!loop_) co_return;
        auto setting = loop_->setVolume(volume);
        co_await std::move(setting);
    }
    QCoro::Task<> close() override {
        // Signs off first, so selectSpeaker() no longer finds a loop that is about to lose its
        // pipeline. Afterwards level() reads 0.0 and setVolume() does nothing.
        forget();
        loop_.reset();
        co_return;
    }
    QCoro::Task<> moveSpeaker(QString deviceId) {
        if (!loop_) co_return;
        auto moving = loop_->moveSpeaker(std::move(deviceId));
        co_await std::move(moving);
    }
    void ownerGone() { owner_ = nullptr; }

private:
    void forget() {
        // Clears the pointer only when it is still this loop: if B was opened after A, closing A
        // leaves B current.
        if (owner_ && owner_->current_ == this) owner_->current_ = nullptr;
        owner_ = nullptr;
    }

    MediaMicrophoneLoopbacks* owner_;
    // Declared ahead of loop_, because members are built in this order and the loop's callback
    // copies it.
    Completer<void> arrival_;
    std::unique_ptr<media_room::MicrophoneLoop> loop_;
};

MediaMicrophoneLoopbacks::MediaMicrophoneLoopbacks(media_room::MediaThread& thread, LoopInputs inputs)
    : thread_(thread), inputs_(std::move(inputs)) {}

MediaMicrophoneLoopbacks::~MediaMicrophoneLoopbacks() {
    if (current_) current_->ownerGone();
}

QCoro::Task<std::unique_ptr<MicrophoneLoopback>> MediaMicrophoneLoopbacks::open(std::optional<QString> deviceId) {
    auto loop = std::make_unique<Loopback>(*this, inputs_(std::move(deviceId)));
    auto starting = loop->start();
    // If this throws, the local loop is destroyed, and its destructor takes it off the owner.
    co_await std::move(starting);
    co_return std::unique_ptr<MicrophoneLoopback>(std::move(loop));
}

QCoro::Task<> MediaMicrophoneLoopbacks::selectSpeaker(QString deviceId) {
    // Kept even when no loop runs, since the next one is built with it.
    speaker_ = deviceId == QLatin1String("default") ? QString() : deviceId;
    if (!current_) co_return;
    auto moving = current_->moveSpeaker(speaker_);
    co_await std::move(moving);
}

}  // namespace kavru::calls
