#pragma once

// "ChannelScreens": opens a text channel's view over the fakes of the
// channel's ports on the manual clock, and plays the service's part (pages
// held or refused, acknowledgements and refusals of sends) for Qt Quick
// tests and the gallery.

#include "base/random/random_source.h"
#include "base/time/manual_clock.h"
#include "core/media/transfer_failure.h"
#include "features/channel/channel_view.h"
#include "tests/fakes/channel/channel_fakes.h"
#include "tests/fakes/channel/channel_list_screens.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>

namespace kavru::channel::test {

class ChannelScreens : public QObject {
    Q_OBJECT
public:
    ChannelScreens(ThemeController& theme, ManualClock& clock) : theme_(theme), clock_(clock) {}
    ~ChannelScreens() override { close(); }

    // One opened channel; the last one opened is the one played.
    struct Session {
        std::unique_ptr<FakeChannelHistory> history;
        std::unique_ptr<FakeChannelSocket> socket;
        std::unique_ptr<FakeChannelReading> reading;
        std::unique_ptr<FakeChannelFiles> files;
        std::unique_ptr<FakeChannelUploads> uploads;
        std::unique_ptr<FakeChannelPictures> pictures;
        std::unique_ptr<FakeChannelUser> user;
        std::unique_ptr<ChannelChatBloc> bloc;
        std::unique_ptr<ChannelViewFacade> facade;
    };

    // `setup`: "count" messages from "peer" (default 3); "hold" keeps the
    // first page waiting; "fail" refuses it; "pictures" adds a picture
    // from "ada" (message 4, not on this device); "mayNotSend" takes the right to
    // send away; "wide"; "sampler" fills the channel with one row of each
    // look (own, others, edited, deleted, a mention, a bot's arrival, a
    // pending and a failed send).
    Q_INVOKABLE QObject* open(const QVariantMap& setup) {
        auto session = std::make_unique<Session>();
        session->history = std::make_unique<FakeChannelHistory>();
        session->socket = std::make_unique<FakeChannelSocket>();
        session->reading = std::make_unique<FakeChannelReading>();
        session->files = std::make_unique<FakeChannelFiles>();
        session->uploads = std::make_unique<FakeChannelUploads>();
        session->pictures = std::make_unique<FakeChannelPictures>();
        session->user = std::make_unique<FakeChannelUser>();
        sessions_.push_back(std::move(session));
        Session& at = *sessions_.back();
        const bool sampler = setup.value(QStringLiteral("sampler")).toBool();
        if (sampler) {
            fillSampler(*at.history);
            // "goneQuote": the mention quotes a message the service no longer has.
            if (setup.value(QStringLiteral("goneQuote")).toBool()) at.history->stored[7].replyTo->id = 99;
        } else
            at.history->fill(1, setup.value(QStringLiteral("count"), 3).toInt());
        if (setup.value(QStringLiteral("pictures")).toBool()) {
            ChannelMessage picture = channelMessageOf(4, QStringLiteral("ada"), QStringLiteral("Our new office"));
            ChannelAttachmentDescriptor a;
            a.kind = QStringLiteral("image");
            a.storageKey = QStringLiteral("com/5f0b3c1e-7d2a-4c1b-9e8f-0a1b2c3d4e5f");
            a.filename = QStringLiteral("office.jpg");
            a.size = 120000;
            a.width = 800;
            a.height = 600;
            a.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
            picture.attachment = a;
            at.history->stored[4] = picture;
        }
        at.history->hold = setup.value(QStringLiteral("hold")).toBool();
        at.history->fail = setup.value(QStringLiteral("fail")).toBool();
        at.bloc =
            std::make_unique<ChannelChatBloc>(*at.history, *at.socket, *at.reading, *at.files, *at.uploads, *at.user,
                                              clock_, random_, QStringLiteral("ch1"), QStringLiteral("s1"), false);
        notification::ChannelRouteArgs args;
        args.serverId = QStringLiteral("s1");
        args.channelId = QStringLiteral("ch1");
        args.channelName = QStringLiteral("general");
        args.serverName = QStringLiteral("Kavru");
        Permissions allowed{Permission::viewChannel, Permission::addReactions};
        if (!setup.value(QStringLiteral("mayNotSend")).toBool()) allowed = allowed.with(Permission::sendMessages);
        // "mayAttach": the user may attach files.
        if (setup.value(QStringLiteral("mayAttach")).toBool()) allowed = allowed.with(Permission::attachFiles);
        // "mentionEveryone": the user may mention @everyone.
        if (setup.value(QStringLiteral("mentionEveryone")).toBool())
            allowed = allowed.with(Permission::mentionEveryone);
        // "manage": the user may manage the channel.
        if (setup.value(QStringLiteral("manage")).toBool()) allowed = allowed.with(Permission::manageChannels);
        args.permissions = allowed;
        // "secret": a secret channel.
        if (setup.value(QStringLiteral("secret")).toBool()) args.kind = ChannelKind::secret;
        // "commands": the channel's menu, read when the channel opens.
        const bool commands = setup.value(QStringLiteral("commands")).toBool();
        if (commands) at.history->menu = commandMenu(setup);
        at.facade = std::make_unique<ChannelViewFacade>(*at.bloc, theme_, *at.pictures, nullptr, args,
                                                        setup.value(QStringLiteral("wide")).toBool());
        // Reports are offered; the sheet is the window's, here a record.
        at.facade->onReport = [this](const ChannelMessageReport& m) {
            reports_ << m.messageId + QLatin1Char(':') + m.senderId + QLatin1Char(':') + m.displayName +
                            (m.senderIsBot ? QStringLiteral(":bot") : QString());
        };
        // The channel's permissions, opened by the route: a record.
        permissionsOpened_.clear();
        at.facade->onPermissions = [this](const notification::ChannelRouteArgs& channel) {
            permissionsOpened_ << channel.serverId + QLatin1Char('/') + channel.channelId + QLatin1Char(' ') +
                                      channel.channelName;
        };
        if (sampler) sendSamples(*at.bloc);
        if (commands) {
            offerCommands(*at.facade);
            // The menu is read once the channel is ready; a page typed at
            // once finds it.
            for (int turn = 0; turn < 20 && !(at.bloc->ready() && at.bloc->ready()->hasCommands()); ++turn)
                QCoreApplication::processEvents();
        }
        // "levels": the header's bell reads and writes the user's levels
        // ("#general" is on "Only @mentions").
        if (setup.value(QStringLiteral("levels")).toBool()) {
            levels_.writes.clear();
            levels_.levels[QStringLiteral("ch1")] = NotificationLevel::mentionsOnly;
            at.facade->offerLevels(levels_);
        }
        // "askers": two commands in flight and a private answer.
        if (setup.value(QStringLiteral("askers")).toBool()) {
            for (int turn = 0; turn < 10 && !at.bloc->ready(); ++turn) QCoreApplication::processEvents();
            privateAnswer(QStringLiteral("Your secret number is 4."), QStringLiteral("secret"));
            commandSent(QStringLiteral("c1"), QStringLiteral("roll"));
            commandSent(QStringLiteral("c2"), QStringLiteral("flip"));
        }
        // The fixture owns it, not the script that asked.
        QQmlEngine::setObjectOwnership(at.facade.get(), QQmlEngine::CppOwnership);
        return at.facade.get();
    }

    // Lets the held pages answer, and every later one at once.
    Q_INVOKABLE void release() { releaseAll(last()); }
    Q_INVOKABLE void setLoadFails(bool fails) { last().history->fail = fails; }
    // Time passes on the manual clock.
    Q_INVOKABLE void advance(int ms) { clock_.advance(ms); }
    // The last frame written: "channel_send:<text>" or
    // "channel_edit:<id>:<text>"; empty before any.
    Q_INVOKABLE QString lastSent() const {
        const auto& sent = sessions_.back()->socket->sent;
        if (sent.empty()) return {};
        const auto& s = sent.back();
        if (s.type == QLatin1String("channel_edit"))
            return s.type + QLatin1Char(':') + QString::number(s.messageId) + QLatin1Char(':') + s.text;
        if (s.type == QLatin1String("channel_delete")) return s.type + QLatin1Char(':') + QString::number(s.messageId);
        if (s.type == QLatin1String("channel_react"))
            return s.type + QLatin1Char(':') + QString::number(s.messageId) + QLatin1Char(':') + s.text +
                   (s.on ? QStringLiteral(":on") : QStringLiteral(":off"));
        if (s.attachment.is_object())
            return s.type + QLatin1Char(':') + s.text + QStringLiteral(":picture:") +
                   QString::fromStdString(s.attachment.value("storage_key", ""));
        if (s.replyTo)
            return s.type + QLatin1Char(':') + s.text + QStringLiteral(":reply:") + QString::number(*s.replyTo);
        return s.type + QLatin1Char(':') + s.text;
    }
    // The socket goes down (sends throw) or comes back.
    Q_INVOKABLE void setConnected(bool connected) { last().socket->connected = connected; }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    // The service plays back the last deletion or reaction sent, as it
    // does for the one who sent it.
    Q_INVOKABLE void echoLast() {
        const auto& s = last().socket->sent.back();
        if (s.type == QLatin1String("channel_delete"))
            last().socket->community.add(CommunityEvent{CommunityFrame::channelMessageDeleted,
                                                        Json{{"channel_id", "ch1"}, {"message_id", s.messageId}}});
        if (s.type == QLatin1String("channel_react"))
            last().socket->community.add(
                CommunityEvent{CommunityFrame::channelReaction, Json{{"channel_id", "ch1"},
                                                                     {"message_id", s.messageId},
                                                                     {"emoji", s.text.toStdString()},
                                                                     {"user_id", "me"},
                                                                     {"on", s.on}}});
    }
    // A bot command went out under `clientCmdId`; its line waits for Dice.
    Q_INVOKABLE void commandSent(const QString& clientCmdId, const QString& command) {
        CommandBot bot;
        bot.userId = QStringLiteral("bot1");
        bot.displayName = QStringLiteral("Dice");
        last().bloc->add(ChannelChatCommandSent{clientCmdId, bot, command});
    }
    // Dice answers the user's command privately.
    Q_INVOKABLE void privateAnswer(const QString& text, const QString& command) {
        community::PrivateAnswerFrame answer;
        answer.channelId = QStringLiteral("ch1");
        answer.commandId = QStringLiteral("cmd-") + command;
        answer.botId = QStringLiteral("bot1");
        answer.usedCommand = command;
        answer.text = text;
        answer.serverTs = clock_.nowMs();
        last().bloc->add(ChannelChatPrivateAnswerReceived{answer});
    }
    Q_INVOKABLE QString lastClientId() const {
        const auto& sent = sessions_.back()->socket->sent;
        return sent.empty() ? QString() : sent.back().clientMsgId;
    }
    // The service refuses / confirms the last send.
    Q_INVOKABLE void refuseLast(const QString& code) {
        Json refusal{{"client_msg_id", lastClientId().toStdString()}};
        if (!code.isEmpty()) refusal["code"] = code.toStdString();
        last().socket->answers.add(AnswerEvent{AnswerFrame::refused, refusal});
    }
    Q_INVOKABLE void ackLast(int messageId) {
        last().socket->answers.add(
            AnswerEvent{AnswerFrame::channelAck, Json{{"client_msg_id", lastClientId().toStdString()},
                                                      {"message_id", messageId},
                                                      {"server_ts", clock_.nowMs()}}});
    }
    // The last command the channel sent: "/name" and its wire blanks; empty
    // before any.
    Q_INVOKABLE QString lastCommand() const {
        if (sessions_.empty()) return {};
        const auto& sent = sessions_.back()->socket->sent;
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type == QLatin1String("command_use"))
                return QLatin1Char('/') + it->text + QLatin1Char(' ') + QString::fromStdString(it->blanks.dump());
        return {};
    }
    // The channel's cached row names the user's rights anew (wire names).
    Q_INVOKABLE void setRights(const QStringList& names) {
        Json list = Json::array();
        for (const QString& name : names) list.push_back(name.toStdString());
        last().facade->setPermissions(Permissions::fromWire(list));
    }
    // The channels' permissions the page opened: "<server>/<channel> <name>",
    // joined by "|".
    Q_INVOKABLE QString permissionsOpened() const { return permissionsOpened_.join(QLatin1Char('|')); }
    // The channel's cached row takes a new name.
    Q_INVOKABLE void rename(const QString& name) { last().facade->setChannelName(name); }
    // The levels the bell wrote: "<channel> <level>", joined by "|".
    Q_INVOKABLE QString levelWrites() const { return levels_.writes.join(QLatin1Char('|')); }
    // The service acknowledges the last command sent (as "cmd-1") and Dice
    // answers it, in the channel or only to the user.
    Q_INVOKABLE void answerLastCommand(const QString& text, bool privately) {
        const auto& sent = last().socket->sent;
        const auto use = std::find_if(sent.rbegin(), sent.rend(),
                                      [](const auto& s) { return s.type == QLatin1String("command_use"); });
        if (use == sent.rend()) return;
        last().socket->answers.add(AnswerEvent{
            AnswerFrame::commandAck, Json{{"client_cmd_id", use->clientMsgId.toStdString()}, {"command_id", "cmd-1"}}});
        if (privately) {
            last().socket->community.add(
                CommunityEvent{CommunityFrame::commandPrivateAnswer, Json{{"channel_id", "ch1"},
                                                                          {"command_id", "cmd-1"},
                                                                          {"bot_id", "bot1"},
                                                                          {"used_command", use->text.toStdString()},
                                                                          {"text", text.toStdString()},
                                                                          {"server_ts", clock_.nowMs()}}});
            return;
        }
        last().socket->community.add(
            CommunityEvent{CommunityFrame::channelMessage, Json{{"id", 500},
                                                                {"channel_id", "ch1"},
                                                                {"from_user", "bot1"},
                                                                {"text", text.toStdString()},
                                                                {"used_by", "me"},
                                                                {"used_command", use->text.toStdString()},
                                                                {"command_id", "cmd-1"},
                                                                {"server_ts", clock_.nowMs()}}});
    }
    // Picks the option at `index` for a blank of the open command form.
    Q_INVOKABLE void pickInForm(const QString& blank, int index) {
        CommandFormFacade* form = last().facade->popups()->form();
        if (!form) return;
        form->openPicker(blank);
        if (CommandPickerSheet* sheet = form->sheet()) sheet->choose(index);
    }
    // The next channel pickers' loads fail / succeed.
    Q_INVOKABLE void setChannelsFail(bool fails) { channelsFail_ = fails; }

    // A picture the preview let through goes to the channel at once.
    Q_INVOKABLE void postPicture(const QString& caption) {
        last().bloc->add(ChannelChatAttachmentRequested{Bytes{1, 2, 3}, QStringLiteral("lunch.jpg"), caption, {}});
    }
    // The reports asked for: "<message id>:<sender id>:<name>[:bot]".
    Q_INVOKABLE QStringList reports() const { return reports_; }
    // The row key of the newest picture sent from here (its client id).
    Q_INVOKABLE QString lastPictureKey() const {
        const ChannelChatReady* ready = sessions_.back()->bloc->ready();
        if (!ready) return {};
        for (auto it = ready->list().rbegin(); it != ready->list().rend(); ++it)
            if (it->attachment && it->clientId) return *it->clientId;
        return {};
    }
    // The library offers one picture.
    Q_INVOKABLE void offerPicture(const QString& name) {
        media::PickedFile file;
        file.bytes = Bytes{1, 2, 3};
        file.name = name;
        last().pictures->picked = file;
    }
    // The preview's caption draft while it is shown, else "<closed>".
    Q_INVOKABLE QString previewCaption() const {
        return sessions_.back()->pictures->previewCaption.value_or(QStringLiteral("<closed>"));
    }
    Q_INVOKABLE void answerPreview(bool send, const QString& caption) { last().pictures->answerPreview(send, caption); }
    // The oldest upload ends.
    Q_INVOKABLE void finishUpload() { last().uploads->finish(); }
    Q_INVOKABLE QStringList cancelledUploads() const {
        const auto& cancelled = sessions_.back()->uploads->cancelled;
        return QStringList(cancelled.begin(), cancelled.end());
    }
    // The message ids of the downloads asked for, oldest first.
    Q_INVOKABLE QStringList downloadsAsked() const {
        QStringList out;
        for (const auto& d : sessions_.back()->pictures->downloads) out << d.messageId;
        return out;
    }
    // The oldest download runs half way / ends (stored, or refused as gone).
    Q_INVOKABLE void downloadHalfWay() { last().pictures->downloads.front().progress(0.5); }
    Q_INVOKABLE void endDownload(bool gone) {
        last().pictures->endDownload(
            gone ? std::make_exception_ptr(media::AttachmentTransferFailure::of(media::AttachmentProblem::unavailable))
                 : nullptr);
    }
    Q_INVOKABLE QStringList openedPictures() const {
        const auto& opened = sessions_.back()->pictures->opened;
        return QStringList(opened.begin(), opened.end());
    }

    // A page still held lets its holder go on before the holder closes:
    // nothing is left waiting on a gate that goes with the fakes.
    Q_INVOKABLE void close() {
        reports_.clear();
        for (auto& session : sessions_) {
            releaseAll(*session);
            // Pictures still waiting end as the user or the service would.
            if (!session->pictures->preview.isCompleted()) session->pictures->preview.complete(std::nullopt);
            while (!session->uploads->carries.empty())
                session->uploads->finish(std::make_exception_ptr(media::AttachmentUploadCancelled()));
            while (!session->pictures->downloads.empty())
                session->pictures->endDownload(std::make_exception_ptr(std::runtime_error("closed")));
        }
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        for (auto& session : sessions_) {
            session->facade.reset();
            session->bloc->close();
        }
        sessions_.clear();
    }

private:
    ChannelMessage sample(int64_t id, const QString& from, const QString& name, const QString& text,
                          int64_t minutes) const {
        ChannelMessage m = channelMessageOf(id, from, text);
        m.serverTime = QDateTime::fromMSecsSinceEpoch(1767225600000 + minutes * 60000, Qt::UTC);
        ChannelSender sender;
        sender.displayName = name;
        m.sender = sender;
        return m;
    }
    Session& last() { return *sessions_.back(); }

    static void releaseAll(Session& session) {
        session.history->hold = false;
        while (!session.history->held.empty()) session.history->release();
    }

    void fillSampler(FakeChannelHistory& history) {
        const QString ada = QStringLiteral("ada");
        const QString me = QStringLiteral("me");
        auto& s = history.stored;
        s[1] = sample(1, ada, QStringLiteral("Ada"), QStringLiteral("Morning! The build is green again."), 0);
        s[2] = sample(2, ada, QStringLiteral("Ada"), QStringLiteral("Release notes are in the usual place."), 1);
        s[3] = sample(3, QStringLiteral("bot1"), QStringLiteral("Dice"), QString(), 2);
        s[3].kind = ChannelMessageKind::botAdded;
        s[3].fromUser = ada;
        s[3].botId = QStringLiteral("bot1");
        s[3].readAll = true;
        s[4] = sample(4, me, QStringLiteral("Deniz"), QStringLiteral("Thanks, reading them now."), 9);
        s[5] = sample(5, me, QStringLiteral("Deniz"), QStringLiteral("Found a typo in the second part."), 10);
        s[5].editedAt = s[5].serverTime.addSecs(30);
        s[6] = sample(6, ada, QStringLiteral("Ada"), QString(), 12);
        s[6].deleted = ChannelDeletedMark{false};
        s[7] = sample(7, ada, QStringLiteral("Ada"), QStringLiteral("<@me> could you look at the last one?"), 20);
        s[7].replyTo = ChannelQuote{5, me, QStringLiteral("Found a typo in the second part.")};
        s[8] = sample(8, QStringLiteral("bot1"), QStringLiteral("Dice"), QStringLiteral("Rolled 17 (1–20)."), 21);
        s[8].sender->isBot = true;
        s[8].usedBy = me;
        s[8].usedCommand = QStringLiteral("roll");
        // Reactions: two on Ada's question (not the user's), the user's own
        // heart on their own line.
        s[7].reactions = {ChannelReaction{QStringLiteral("👍"), 2, false}};
        s[4].reactions = {ChannelReaction{QStringLiteral("❤️"), 1, true},
                          ChannelReaction{QStringLiteral("😂"), 1, false}};
        history.reactorsOf[7] = {ChannelReactors{QStringLiteral("👍"), {ada, QStringLiteral("bot1")}}};
    }
    void sendSamples(ChannelChatBloc& bloc) {
        for (int turn = 0; turn < 10 && !bloc.ready(); ++turn) QCoreApplication::processEvents();
        bloc.add(ChannelChatSendRequested{QStringLiteral("This one did not go out."), std::nullopt, std::nullopt});
        QCoreApplication::processEvents();
        refuseLast(QString());
        bloc.add(ChannelChatSendRequested{QStringLiteral("On its way…"), std::nullopt, std::nullopt});
        QCoreApplication::processEvents();
    }

    // The bots Dice (connected), Poll Master (switched off) and Helper
    // (offline) with their commands. "quietBots" leaves the bots without
    // commands.
    static std::vector<CommandBot> commandMenu(const QVariantMap& setup) {
        auto blank = [](const char* name, BlankKind kind, bool required, const char* description,
                        QStringList choices = {}) {
            return CommandBlank{QString::fromUtf8(name), QString::fromUtf8(description), kind, required, choices};
        };
        auto command = [](const char* name, const char* description, std::vector<CommandBlank> blanks) {
            return BotCommand{QString::fromUtf8(name), QString::fromUtf8(description), std::nullopt, std::move(blanks)};
        };
        std::vector<CommandBot> bots{
            CommandBot{QStringLiteral("bot1"),
                       QStringLiteral("dice"),
                       QStringLiteral("Dice"),
                       CommandBotState::connected,
                       {command("roll", "Roll a die with as many sides as you like",
                                {blank("sides", BlankKind::wholeNumber, true, "How many sides"),
                                 blank("times", BlankKind::wholeNumber, false, "How many rolls")}),
                        command("coin", "Flip a coin", {})}},
            CommandBot{QStringLiteral("bot2"),
                       QStringLiteral("pollster"),
                       QStringLiteral("Poll Master"),
                       CommandBotState::switchedOff,
                       {command("vote", "Ask the channel a question and count the answers",
                                {blank("question", BlankKind::text, true, "What to ask"),
                                 blank("who", BlankKind::member, true, "Who decides"),
                                 blank("anonymous", BlankKind::yesNo, false, ""),
                                 blank("colour", BlankKind::choice, false, "Colour of the poll",
                                       {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")}),
                                 blank("where", BlankKind::channel, false, "Channel for results"),
                                 blank("role", BlankKind::role, false, "Who may answer")})}},
            CommandBot{QStringLiteral("bot3"),
                       QStringLiteral("helper"),
                       QStringLiteral("Helper"),
                       CommandBotState::offline,
                       {command("remind", "Remind me later", {blank("when", BlankKind::text, false, "When")}),
                        command("weigh", "A weight in kilograms", {blank("kg", BlankKind::number, true, "")})}},
        };
        if (setup.value(QStringLiteral("quietBots")).toBool())
            for (auto& bot : bots) bot.commands.clear();
        return bots;
    }
    // Members, roles and the server's channels for mentions and blanks.
    void offerCommands(ChannelViewFacade& facade) {
        ChannelPopups& popups = *facade.popups();
        std::vector<std::pair<QString, QString>> names;
        std::map<QString, QString> handles;
        const char* members[][3] = {
            {"u-alice", "alice", "alice"},  {"u-alina", "Alina", "alina"}, {"u-bob", "Bob", "bob"},
            {"u-carol", "Carol", "carol"},  {"u-deniz", "Deniz", "deniz"}, {"u-emre", "Emre", "emre"},
            {"u-fatma", "Fatma", "fatma"},  {"u-gul", "Gül", "gul"},       {"u-irmak", "İrmak", "irmak"},
            {"u-isik", "Işık Tan", "isik"}, {"bot1", "Dice", "dice"},
        };
        for (const auto& m : members) {
            names.emplace_back(QString::fromUtf8(m[0]), QString::fromUtf8(m[1]));
            handles[QString::fromUtf8(m[0])] = QString::fromUtf8(m[2]);
        }
        std::sort(names.begin(), names.end());
        popups.setDirectory(std::move(names), std::move(handles), {QStringLiteral("bot1")});
        Role everyone;
        everyone.id = QStringLiteral("r0");
        everyone.name = QStringLiteral("everyone");
        everyone.isEveryone = true;
        Role mods;
        mods.id = QStringLiteral("r1");
        mods.name = QStringLiteral("moderators");
        mods.color = 0x2e9f5b;
        mods.position = 2;
        mods.mentionable = true;
        popups.setRoles({everyone, mods});
        popups.setChannelLoader([this]() -> QCoro::Task<std::vector<community::BlankOption>> {
            if (channelsFail_) throw std::runtime_error("no channels");
            ChannelSummary general{QStringLiteral("c1"), ChannelKind::text, 0, QStringLiteral("general")};
            ChannelSummary lounge{QStringLiteral("c2"), ChannelKind::voice, 1, QStringLiteral("Lounge")};
            co_return community::channelOptions({general, lounge});
        });
    }

    bool channelsFail_ = false;
    FakeChannelLevels levels_;
    ThemeController& theme_;
    ManualClock& clock_;
    SeededRandom random_{7};
    std::vector<std::unique_ptr<Session>> sessions_;
    QStringList reports_;
    QStringList permissionsOpened_;
};

}  // namespace kavru::channel::test
