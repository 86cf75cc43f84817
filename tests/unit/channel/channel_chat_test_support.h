/*
 * Builds a ChannelChatBloc over fake ports and gives the tests short ways to drive it. Input
 * enters as events on the holder or as frames on the fake socket's streams, and the helpers that
 * send it drain the loop, so the effects are in the state when they return. Results are read back
 * through ready(), which throws until the channel has loaded. Call make() or opened() before any
 * helper that uses bloc, since it is empty until then.
 */
#pragma once

// A channel's state holder over the fakes of its ports, on the manual clock.

#include "base/random/random_source.h"
#include "features/channel/channel_chat_bloc.h"
#include "l10n/app_localizations.h"
#include "tests/fakes/channel/channel_fakes.h"
#include "tests/support/loop_test.h"

#include <memory>

namespace kavru::channel::test {

class ChannelChatTest : public kavru::test::LoopTest {
protected:
    FakeChannelHistory history;
    FakeChannelSocket socket;
    FakeChannelReading reading;
    FakeChannelFiles files;
    FakeChannelUploads uploads;
    FakeChannelUser user;
    // The fixed seed makes whatever the holder draws repeat from run to run.
    SeededRandom random{7};
    // Declared after the fakes it refers to, so it is destroyed before them.
    std::unique_ptr<ChannelChatBloc> bloc;

    // Closes and drains while the fakes still live, so queued work does not outlast them.
    void TearDown() override {
        if (bloc) bloc->close();
        drain();
    }

    // A second call builds the new holder before the old one is destroyed, so for a moment both
    // stand over the same fakes. Frames meant for it must name ch1 or s1.
    ChannelChatBloc& make(bool canManage = false) {
        bloc = std::make_unique<ChannelChatBloc>(history, socket, reading, files, uploads, user, clock, random,
                                                 QStringLiteral("ch1"), QStringLiteral("s1"), canManage);
        return *bloc;
    }
    // Made and opened; the first page answered.
    ChannelChatBloc& opened(bool canManage = false) {
        make(canManage);
        bloc->add(ChannelChatOpened{});
        drain();
        return *bloc;
    }
    // The same holder opened again (what it learned stays).
    void reopen() {
        bloc->add(ChannelChatOpened{});
        drain();
    }
    // Refers into the current state; copy what must survive the next event.
    const ChannelChatReady& ready() const {
        const ChannelChatReady* r = bloc->ready();
        if (!r) throw std::logic_error("the channel is not ready");
        return *r;
    }
    const std::vector<ChannelChatRow>& rows() const { return ready().list(); }
    // The rows' message ids, oldest first; 0 for rows without one.
    std::vector<int64_t> ids() const {
        std::vector<int64_t> out;
        for (const ChannelChatRow& row : rows()) out.push_back(row.messageId.value_or(0));
        return out;
    }
    static std::vector<int64_t> span(int64_t from, int64_t to) {
        std::vector<int64_t> out;
        for (int64_t id = from; id <= to; ++id) out.push_back(id);
        return out;
    }
    QString errorText(const char* language = "en") const {
        const auto& error = ready().error;
        return error ? (*error)(lookupAppLocalizations(QString::fromLatin1(language))) : QString();
    }

    // Sends `text`; answers the client id it went under.
    QString send(const QString& text, std::optional<ChannelChatRow> replyTo = std::nullopt) {
        bloc->add(ChannelChatSendRequested{text, std::move(replyTo), std::nullopt});
        drain();
        return socket.sent.empty() ? QString() : socket.sent.back().clientMsgId;
    }
    void community(CommunityFrame kind, Json payload) {
        socket.community.add(CommunityEvent{kind, std::move(payload)});
        drain();
    }
    void answer(AnswerFrame kind, Json payload) {
        socket.answers.add(AnswerEvent{kind, std::move(payload)});
        drain();
    }
    // A "channel_message" payload in this channel.
    static Json messageFrame(int64_t id, const QString& from = QStringLiteral("peer")) {
        // The time grows by a second per id, so order by time and by id agree: id 5 is stamped
        // 5000 ms after the base.
        return Json{{"id", id},
                    {"channel_id", "ch1"},
                    {"from_user", from.toStdString()},
                    {"text", "m" + std::to_string(id)},
                    {"server_ts", 1767225600000 + id * 1000}};
    }
    void ack(const QString& clientId, int64_t id) {
        answer(AnswerFrame::channelAck, Json{{"client_msg_id", clientId.toStdString()}, {"message_id", id}});
    }
    void reconnect() {
        socket.reconnects.add(std::monostate{});
        drain();
    }
    const ChannelChatRow* rowWithClientId(const QString& clientId) const {
        for (const ChannelChatRow& row : rows())
            if (row.clientId == clientId) return &row;
        return nullptr;
    }
};

}  // namespace kavru::channel::test
