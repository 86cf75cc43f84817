#pragma once

// Fakes for the shortcut tests: the host's end of "mavrel/push_to_talk"
// with scripted answers, and the media room's busy flag and talk gate.

#include "base/async/completer.h"
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "core/calls/push_to_talk.h"

#include <QVariantList>
#include <QVariantMap>

#include <deque>
#include <string>
#include <vector>

namespace kavru::calls::test {

// The host's side: records every call; answers "watch" with `watchAnswer`
// (or holds the answers while `holding`), everything else with `other`.
class ScriptedShortcutHost {
public:
    explicit ScriptedShortcutHost(const KavruMessenger* end) : channel_(QStringLiteral("mavrel/push_to_talk"), end) {
        channel_.setAsyncMethodCallHandler([this](MethodCall call) { return answer(std::move(call)); });
    }

    // "pressed" or "released" with a binding's name.
    void send(const char* method, const char* name) {
        channel_.invokeMethodWithoutReply(QString::fromLatin1(method), QString::fromLatin1(name));
    }

    // The names in one "watch" call's bindings.
    static std::vector<std::string> namesOf(const MethodCall& call) {
        std::vector<std::string> names;
        for (const QVariant& binding : call.arguments.toMap().value(QStringLiteral("bindings")).toList())
            names.push_back(binding.toMap().value(QStringLiteral("name")).toString().toStdString());
        return names;
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const MethodCall& call : calls) out.push_back(call.method.toStdString());
        return out;
    }

    std::vector<MethodCall> calls;
    QVariant watchAnswer = QStringLiteral("watching");
    QVariant other;
    bool holding = false;
    std::deque<Completer<QVariant>> held;

private:
    QCoro::Task<QVariant> answer(MethodCall call) {
        calls.push_back(call);
        if (call.method == QLatin1String("watch") && holding) {
            Completer<QVariant> later;
            held.push_back(later);
            co_return co_await later.future();
        }
        // A copy: the task's promise takes what it returns by moving it.
        QVariant answerNow = call.method == QLatin1String("watch") ? watchAnswer : other;
        co_return answerNow;
    }

    MethodChannel channel_;
};

class FakeRoomMediaTalk final : public RoomMediaTalk {
public:
    Observable<bool>& busy() override { return busy_; }
    void setTalkGate(bool open) override { gates.push_back(open); }

    std::vector<bool> gates;

private:
    Observable<bool> busy_{false};
};

}  // namespace kavru::calls::test
