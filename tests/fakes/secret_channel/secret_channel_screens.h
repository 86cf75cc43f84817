/*
 * Builds real secret channel views, forms and pickers from a map of options and hands them to QML
 * as plain objects. open() fills a fresh database, scripts the roster and the sends, then stacks
 * scope, channel and facade on top; createForm() and info() share a second service that is made
 * anew on each call. What the screens report comes back as strings in one toast list, announced by
 * changed(). The objects stay owned here, so close() or a later call of the same kind ends them,
 * and close() takes them down from the top layer to the folder.
 */
#pragma once

// "SecretScreens": opens a secret channel's view over a temporary database
// and fakes of the pipeline, the roster, the screen and the window, for Qt
// Quick tests and the gallery. Sends are recorded; the test stores rows.

#include "base/async/spawn.h"
#include "base/time/manual_clock.h"
#include "core/messages/system_notice.h"
#include "core/settings/other_prefs.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "features/secret_channel/secret_channel_info.h"
#include "features/secret_channel/secret_channel_view.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/secret_channel/secret_channel_fakes.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace kavru::secret_channel::test {

class SecretScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sent READ sent NOTIFY changed)
    Q_PROPERTY(QStringList toasts READ toasts NOTIFY changed)
public:
    // Both references are kept, not copied, so the theme and the clock must outlive this object
    // and the screens it makes.
    SecretScreens(ThemeController& theme, Clock& clock) : theme_(theme), clock_(clock) {}
    ~SecretScreens() override { close(); }

    // `setup`: "readers" (comma-joined ids, default "own,me,bob"); "count"
    // messages of Bob (default 3); "sampler" one row of each look (own,
    // others, failed, sending, unreadable, a reader notice, a reply quoting
    // a message not on this device); "predates"; "wide"; "rosterFails";
    // "failNext" refuses the next send.
    Q_INVOKABLE QObject* open(const QVariantMap& setup) {
        // Ends the previous channel first, so each open starts with an empty database and empty
        // records.
        close();
        dir_ = std::make_unique<QTemporaryDir>();
        storage::AppDatabaseOptions options;
        options.folder = dir_->filePath(QStringLiteral("data"));
        db_ = std::make_unique<storage::AppDatabase>(clock_, keychain_, QStringList{}, options);
        auto opening = db_->open();
        // Runs an event loop until the database is open, which lets this synchronous call return a
        // finished view. The transaction below needs the open database.
        QCoro::waitFor(opening);
        const int64_t now = clock_.nowMs();
        const QString readers = setup.value(QStringLiteral("readers"), QStringLiteral("own,me,bob")).toString();
        const bool predates = setup.value(QStringLiteral("predates")).toBool();
        const bool sampler = setup.value(QStringLiteral("sampler")).toBool();
        const int count = setup.value(QStringLiteral("count"), 3).toInt();
        // The options are captured by copy, so the work does not lean on this function's locals.
        // The rows go in as one transaction, before the channel that reads them exists.
        auto filling = db_->transaction([=](storage::Conn& c) {
            storage::CachedChannel row{
                kChannel,    QStringLiteral("secret"), 0, QStringLiteral("vault"), std::nullopt, readers, 1, true,
                std::nullopt};
            storage::q::replaceChannels(c, QStringLiteral("s1"), {row});
            // Marks the conversation only after its channel row is in place, within the same
            // transaction.
            if (predates) storage::q::markConversationsPredateDevice(c, {kChannel});
            auto put = [&](const QString& id, const QString& sender, const QString& text, int64_t type, int64_t status,
                           int64_t atMs) -> storage::MessagesCompanion {
                auto m = storage::MessagesCompanion::insert(id, kChannel, sender, text, type, status);
                m.createdAt = storage::fromEpochMs(atMs);
                return m;
            };
            if (sampler) {
                // The sampler starts twenty minutes back and steps one minute per row, so the
                // seventh row lies at now minus 14 minutes and the order on screen is fixed.
                const int64_t t = now - 20 * 60'000;
                messages::SystemNotice added;
                added.kind = messages::NoticeKind::addedBy;
                added.args = {{QStringLiteral("name"), QStringLiteral("Bob")},
                              {QStringLiteral("by"), QStringLiteral("Olga")}};
                // A notice has no sender, and its text is the encoded SystemNotice instead of
                // words to show.
                storage::q::insertMessage(c, put("notice", QString(), added.encode(), 100, 2, t), now);
                storage::q::insertMessage(c, put("theirs", "bob", "Hello from Bob", 0, 2, t + 60'000), now);
                storage::q::insertMessage(c, put("mine", "me", "Hi Bob, all good here", 0, 2, t + 120'000), now);
                auto unreadable = put("unreadable", "bob", QString(), 0, 2, t + 180'000);
                // The text is left empty and the flag carries the state, as it would for a message
                // whose content could not be had.
                unreadable.unreadable = true;
                storage::q::insertMessage(c, unreadable, now);
                auto quoting = put("quoting", "bob", "About the old plan", 0, 2, t + 240'000);
                // No row with the id "gone" is inserted, so the view has just the stored author
                // and text to show for the quote.
                quoting.replyTo = std::optional<QString>(QStringLiteral("gone"));
                quoting.quoteAuthorId = std::optional<QString>(QStringLiteral("me"));
                quoting.quoteText = std::optional<QString>(QStringLiteral("the old plan"));
                storage::q::insertMessage(c, quoting, now);
                // This row and the next differ from the settled ones in the status: 4 here and 0
                // below, against 2 elsewhere.
                storage::q::insertMessage(c, put("failed", "me", "This one did not go", 0, 4, t + 300'000), now);
                storage::q::insertMessage(c, put("sending", "me", "On its way", 0, 0, t + 360'000), now);
            } else {
                // Older messages come first: with a count of 3, "m0" is three minutes old, "m1"
                // two and "m2" one. A count of 0 leaves the channel empty.
                for (int i = 0; i < count; ++i)
                    storage::q::insertMessage(
                        c,
                        put(QStringLiteral("m%1").arg(i), "bob", QStringLiteral("Message %1").arg(i), 0, 2,
                            now - int64_t(count - i) * 60'000),
                        now);
            }
            return 0;
        });
        QCoro::waitFor(filling);
        roster_.listed = {
            secretMember(QStringLiteral("own"), QStringLiteral("Olga"), QStringLiteral("olga"), ServerRole::owner),
            secretMember(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("me")),
            secretMember(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob")),
            secretMember(QStringLiteral("cem"), QStringLiteral("Cem"), QStringLiteral("cem"))};
        // Set on each open, true or false, because the roster outlives close() and would otherwise
        // carry a failure into the next test.
        roster_.fails = setup.value(QStringLiteral("rosterFails")).toBool();
        // One queued answer. close() empties the queue, so an unused failure does not leak into
        // the next open.
        if (setup.value(QStringLiteral("failNext")).toBool())
            sends_.answers.push_back(sync::failure(sync::MessageSendFailureReason::unknown));
        // Marks this channel as the one being looked at before the view is built.
        screen_.viewed = kChannel;
        auto scope = std::make_unique<SecretChannelScope>(
            *db_, sends_, user_, roster_, screen_,
            SecretChannelOpening{QStringLiteral("s1"), kChannel, QStringLiteral("vault")});
        // The channel takes over the scope, while the database, sends and other fakes stay members
        // here and must outlive it.
        channel_ = std::make_unique<SecretChannelBloc>(*db_, std::move(scope), window_, receipts_, clock_);
        // The info the header opens works on a service of its own.
        viewService_.listed = people(0);
        // Splitting "own,me,bob" gives three ids, the same readers the channel row was stored
        // with.
        viewService_.readers = readers.split(QLatin1Char(','));
        // This service is a member that lives across opens, so its record has to be emptied by
        // hand.
        viewService_.calls.clear();
        facade_ = std::make_unique<SecretChannelViewFacade>(*channel_, nullptr, viewService_,
                                                            SecretInfoPlace{QStringLiteral("Kavru"), true}, theme_,
                                                            clock_, setup.value(QStringLiteral("wide"), true).toBool());
        // With this object as the context, the connection ends when either side is destroyed.
        connect(facade_.get(), &SecretChannelViewFacade::toast, this, [this](const QString& text, bool) {
            toasts_ << text;
            emit changed();
        });
        facade_->onBack = [this] {
            toasts_ << QStringLiteral("back");
            emit changed();
        };
        // QML may take ownership of a parentless object returned from an invokable and collect it.
        // Claiming it for C++ keeps the unique_ptr as the single owner and avoids a double delete.
        QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
        return facade_.get();
    }

    // The creation form over the service's fake: `setup` "me" (default "me";
    // "own" is the owner), "crowd" more members, "pick" ids ticked, "step"
    // 1 goes on to the name with "name" typed.
    Q_INVOKABLE QObject* createForm(const QVariantMap& setup) {
        // The form and the info were built over the old service by reference, so both go before it
        // is replaced below.
        form_.reset();
        info_.reset();
        service_ = std::make_unique<FakeSecretService>();
        service_->me = setup.value(QStringLiteral("me"), QStringLiteral("me")).toString();
        service_->listed = people(setup.value(QStringLiteral("crowd")).toInt());
        form_ = std::make_unique<SecretCreateForm>(*service_, theme_, QStringLiteral("s1"));
        form_->load();
        // Lets events queued by load() run, so the members can arrive before the picks are ticked.
        QCoreApplication::processEvents();
        for (const auto& id : setup.value(QStringLiteral("pick")).toStringList()) form_->toggle(id);
        // The picks are made first, since next() leaves the member step; the name is typed on the
        // step after it.
        if (setup.value(QStringLiteral("step")).toInt() == 1) {
            form_->next();
            form_->setName(setup.value(QStringLiteral("name")).toString());
        }
        QQmlEngine::setObjectOwnership(form_.get(), QQmlEngine::CppOwnership);
        return form_.get();
    }
    // The info: "me", "readers" (comma-joined), "manager", "reader",
    // "refuse" (the code the next change is refused with).
    Q_INVOKABLE QObject* info(const QVariantMap& setup) {
        // As in createForm(), users of the old service go before the service does.
        form_.reset();
        info_.reset();
        service_ = std::make_unique<FakeSecretService>();
        service_->me = setup.value(QStringLiteral("me"), QStringLiteral("me")).toString();
        service_->listed = people(0);
        service_->readers =
            setup.value(QStringLiteral("readers"), QStringLiteral("own,me,bob")).toString().split(QLatin1Char(','));
        // Set only when the key is present, so that a missing key leaves changes accepted.
        if (setup.contains(QStringLiteral("refuse")))
            service_->refuse = setup.value(QStringLiteral("refuse")).toString();
        // The info opens with the same reader list the service holds, so both agree until the
        // first change.
        info_ = std::make_unique<SecretChannelInfo>(
            *service_, theme_,
            SecretInfoOpening{QStringLiteral("s1"), QStringLiteral("Kavru"), kChannel, QStringLiteral("vault"),
                              setup.value(QStringLiteral("manager"), true).toBool(), service_->readers,
                              setup.value(QStringLiteral("reader"), true).toBool()});
        connect(info_.get(), &SecretChannelInfo::gone, this, [this] {
            toasts_ << QStringLiteral("gone");
            emit changed();
        });
        QQmlEngine::setObjectOwnership(info_.get(), QQmlEngine::CppOwnership);
        return info_.get();
    }
    // The ids of the first `count` crowd members ("u0"..).
    Q_INVOKABLE QStringList crowdIds(int count) const {
        // Must number the ids as people() does, or picks made with them would match no member.
        QStringList out;
        for (int i = 0; i < count; ++i) out << QStringLiteral("u%1").arg(i);
        return out;
    }
    // The service's calls ("add:…", "remove:…", "clear:…", …).
    Q_INVOKABLE QStringList serviceCalls() const { return service_ ? service_->calls : QStringList(); }
    // Those of the info the channel's header opened.
    Q_INVOKABLE QStringList viewServiceCalls() const { return viewService_.calls; }
    // The add-readers step: `candidates` members "Member 1".., `already` chosen.
    Q_INVOKABLE QObject* picker(int already, int candidates) {
        // Numbering starts at 1 here, unlike the crowd: two candidates are "p1" and "p2", shown as
        // "Member 1" and "Member 2".
        std::vector<ServerMember> members;
        for (int i = 1; i <= candidates; ++i)
            members.push_back(secretMember(QStringLiteral("p%1").arg(i), QStringLiteral("Member %1").arg(i)));
        picker_ = std::make_unique<SecretReaderPicker>(std::move(members), already, theme_);
        connect(picker_.get(), &SecretReaderPicker::answered, this, [this](const QStringList& ids) {
            toasts_ << QStringLiteral("answered:") + ids.join(QLatin1Char(','));
            emit changed();
        });
        QQmlEngine::setObjectOwnership(picker_.get(), QQmlEngine::CppOwnership);
        return picker_.get();
    }

    Q_INVOKABLE void close() {
        // Screens go before what they stand on: the facade before its channel, the channel before
        // the database, and the database before the temporary folder that holds its files. Calling
        // this again, or before the first open, does nothing harmful because the pointers are
        // simply empty.
        form_.reset();
        info_.reset();
        picker_.reset();
        facade_.reset();
        // The channel is told to close while its database is still there, and only then destroyed.
        if (channel_) channel_->close();
        channel_.reset();
        sends_.calls.clear();
        sends_.answers.clear();
        toasts_.clear();
        db_.reset();
        dir_.reset();
    }

    // What the pipeline was asked, as "kind:text" (reply targets after "^").
    QStringList sent() const {
        QStringList out;
        // A reply of "Hi" to "m1" with the kind "text" reads "text:Hi^m1"; without a target the
        // "^" is left out.
        for (const auto& call : sends_.calls)
            out << call.kind + QLatin1Char(':') + call.text +
                       (call.replyToId ? QLatin1Char('^') + *call.replyToId : QString());
        return out;
    }
    QStringList toasts() const { return toasts_; }

signals:
    void changed();

private:
    // Five fixed members come first, then the crowd, so a crowd of 2 gives seven. "robo" is a bot
    // without a handle, for the cases where bots or missing handles matter.
    static std::vector<ServerMember> people(int crowd) {
        std::vector<ServerMember> out{
            secretMember(QStringLiteral("own"), QStringLiteral("Olga"), QStringLiteral("olga"), ServerRole::owner),
            secretMember(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("me")),
            secretMember(QStringLiteral("bob"), QStringLiteral("Bob Irmak"), QStringLiteral("bob")),
            secretMember(QStringLiteral("cem"), QStringLiteral("Cem Kırmızı"), QStringLiteral("cem")),
            secretMember(QStringLiteral("robo"), QStringLiteral("Robo"), QString(), ServerRole::member, true)};
        for (int i = 0; i < crowd; ++i)
            out.push_back(secretMember(QStringLiteral("u%1").arg(i), QStringLiteral("Member %1").arg(i)));
        return out;
    }

    inline static const QString kChannel = QStringLiteral("sc1");
    ThemeController& theme_;
    Clock& clock_;
    MemoryKeychainStore keychain_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<storage::AppDatabase> db_;
    RecordingSecretSends sends_;
    FixedSecretUser user_;
    FakeSecretRoster roster_;
    FakeSecretOnScreen screen_;
    FakeSecretWindow window_;
    // Built from keychain_, which therefore has to be declared above it.
    ReadReceiptToggleService receipts_{keychain_};
    std::unique_ptr<SecretChannelBloc> channel_;
    FakeSecretService viewService_;
    std::unique_ptr<SecretChannelViewFacade> facade_;
    // Declared before the form and the info that refer to it, so that it is destroyed after them.
    std::unique_ptr<FakeSecretService> service_;
    std::unique_ptr<SecretCreateForm> form_;
    std::unique_ptr<SecretChannelInfo> info_;
    std::unique_ptr<SecretReaderPicker> picker_;
    QStringList toasts_;
};

}  // namespace kavru::secret_channel::test
