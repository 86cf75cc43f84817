// The secret channel's forms as holders: creating (the count, the limit,
// the summaries, a full refusal back to the readers), the add-readers step
// (49 → 50 → 51) and the info (controls, refusals, leaving only after the
// service accepted).
#include "base/time/manual_clock.h"
#include "features/secret_channel/secret_channel_info.h"
#include "features/secret_channel/secret_create_form.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/secret_channel/secret_channel_fakes.h"
#include "tests/support/loop_test.h"

#include <QVariantMap>

namespace kavru::secret_channel::test {
namespace {

// Exercises the create form, the add-readers step and the info as plain objects, without any user
// interface. Calls such as toggle, next, create or leave go in, and the tests read back the lines
// and flags a view would show, plus the fake service's log of calls. The service answers through
// the event loop, so settleForms() has to run between an action that calls it and the checks on
// its outcome. Setting refuse on the service makes its next request fail with that code; the
// request after it goes through again.
class SecretFormsTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        service.listed = {secretMember("own", "Olga", "olga", ServerRole::owner), secretMember("me", "Me", "me"),
                          secretMember("bob", "Bob"), secretMember("bot", "Robo", {}, ServerRole::member, true)};
    }
    // `count` more plain members "u0".."u<count-1>".
    void crowd(int count) {
        // The members get an empty name; the tests address them by id only.
        for (int i = 0; i < count; ++i) service.listed.push_back(secretMember(QStringLiteral("u%1").arg(i), QString()));
    }
    static QStringList idsOf(const QVariantList& rows) {
        QStringList out;
        for (const auto& r : rows) out << r.toMap().value(QStringLiteral("id")).toString();
        return out;
    }
    // Lets the fake service's answers arrive.
    void settleForms() {
        // One answer may lead to a further request, as a successful create is followed by a
        // refresh, so a single drain would not be enough.
        for (int i = 0; i < 4; ++i) drain();
    }
    // Returns the info already loaded and settled. Whatever a test needs from the service while
    // loading, such as me or readers, has to be set before this call.
    std::unique_ptr<SecretChannelInfo> info(SecretInfoOpening opening) {
        auto made = std::make_unique<SecretChannelInfo>(service, theme, std::move(opening));
        made->load();
        settleForms();
        return made;
    }

    // Must stay above theme, which is built from it; members are initialised in the order of
    // declaration.
    ManualClock clock{1'767'225'600'000};
    ThemeController theme{clock};
    FakeSecretService service;
};

TEST_F(SecretFormsTest, CreationCountsTheUserUnlessOwnerAndStopsPastFifty) {
    // Together with Bob this makes 51 candidates, enough to go past the limit by choosing.
    crowd(50);
    SecretCreateForm form(service, theme, QStringLiteral("s1"));
    form.load();
    settleForms();
    // Neither the user, the owner nor a bot is a candidate.
    EXPECT_FALSE(idsOf(form.candidates()).contains(QStringLiteral("me")));
    EXPECT_FALSE(idsOf(form.candidates()).contains(QStringLiteral("own")));
    EXPECT_FALSE(idsOf(form.candidates()).contains(QStringLiteral("bot")));
    EXPECT_EQ(form.chips(), (QStringList{"You", "Olga"}));
    EXPECT_EQ(form.pickLine(), QStringLiteral("Pick who's in. You and Olga, the owner, are always readers."));
    // Nothing is chosen yet, but the user is going to be a reader and takes one of the 50 places.
    // The owner takes none.
    EXPECT_EQ(form.countLine(), QStringLiteral("1 of 50 chosen"));
    // 49 choices and the user make exactly 50, which is still allowed.
    for (int i = 0; i < 49; ++i) form.toggle(QStringLiteral("u%1").arg(i));
    EXPECT_EQ(form.countLine(), QStringLiteral("50 of 50 chosen"));
    EXPECT_TRUE(form.nextEnabled());
    form.toggle(QStringLiteral("u49"));
    // The 51st reader is accepted as a choice but blocks the form: full() means past the limit,
    // not at it.
    EXPECT_TRUE(form.full());
    EXPECT_FALSE(form.nextEnabled());
    // Calling next() directly must be refused too, not just shown as disabled.
    form.next();
    EXPECT_EQ(form.step(), 0);
    // Toggling a chosen reader removes them, which brings the count back to 50.
    form.toggle(QStringLiteral("u0"));
    EXPECT_TRUE(form.nextEnabled());

    // The owner makes it: only "You", counting from nothing.
    service.me = QStringLiteral("own");
    SecretCreateForm owned(service, theme, QStringLiteral("s1"));
    owned.load();
    settleForms();
    EXPECT_EQ(owned.chips(), (QStringList{"You"}));
    EXPECT_EQ(owned.pickLine(), QStringLiteral("Pick who's in. You, the owner, are always a reader."));
    EXPECT_EQ(owned.countLine(), QStringLiteral("0 of 50 chosen"));
}

TEST_F(SecretFormsTest, TheSummaryNamesTheUserTheOwnerAndTheReaders) {
    const struct {
        std::optional<QString> owner;
        int count;
        const char* en;
        const char* tr;
    } cases[] = {
        {std::nullopt, 0, "Secret · you", "Gizli · sen"},
        {std::nullopt, 1, "Secret · you and 1 reader", "Gizli · sen ve 1 okuyucu"},
        {QStringLiteral("Olga"), 0, "Secret · you and Olga", "Gizli · sen ve Olga"},
        {QStringLiteral("Olga"), 2, "Secret · you, Olga and 2 readers", "Gizli · sen, Olga ve 2 okuyucu"},
    };
    for (const auto& c : cases) {
        // The count covers only the readers chosen besides the user and the owner, and at 0 that
        // part is dropped. Turkish keeps the noun singular after a number, so "okuyucu" stays the
        // same for 1 and 2.
        EXPECT_EQ(secretChannelSummaryLine(lookupAppLocalizations(u"en"), c.owner, c.count), QString::fromUtf8(c.en));
        EXPECT_EQ(secretChannelSummaryLine(lookupAppLocalizations(u"tr"), c.owner, c.count), QString::fromUtf8(c.tr));
    }
}

TEST_F(SecretFormsTest, CreatingNeedsANameAndAFullRefusalGoesBackToTheReaders) {
    SecretCreateForm form(service, theme, QStringLiteral("s1"));
    bool done = false;
    QObject::connect(&form, &SecretCreateForm::done, [&] { done = true; });
    form.load();
    settleForms();
    form.toggle(QStringLiteral("bob"));
    form.next();
    // A name of nothing but spaces counts as missing.
    form.setName(QStringLiteral("   "));
    form.create();
    EXPECT_EQ(form.errorLine(), QStringLiteral("Channel name required"));
    // The name is checked before the service is asked, so a missing one causes no request.
    EXPECT_TRUE(service.calls.isEmpty());

    form.setName(QStringLiteral(" vault "));
    // Applies to one request only; the second create below succeeds without the code being reset.
    service.refuse = QStringLiteral("SECRET_CHANNEL_FULL");
    form.create();
    settleForms();
    // The form returns to the reader step, the one place where a full channel can be put right,
    // and it is no longer busy.
    EXPECT_EQ(form.step(), 0);
    EXPECT_EQ(form.errorLine(), QStringLiteral("This Secret channel is full (50 readers max)."));
    EXPECT_FALSE(form.busy());
    EXPECT_FALSE(done);

    form.next();
    // The typed name survives the refusal with its spaces; they are trimmed only in the request,
    // which carries "vault".
    EXPECT_EQ(form.name(), QStringLiteral(" vault "));
    form.create();
    settleForms();
    // The refused attempt is logged as well. The refresh appears once, because it follows only a
    // successful create. Bob is the only id sent: the user and the owner are not in the request.
    EXPECT_EQ(service.calls, (QStringList{"create:s1:vault:bob", "create:s1:vault:bob", "refresh:s1"}));
    EXPECT_TRUE(done);
}

TEST_F(SecretFormsTest, AddingReadersAllowsExactlyFiftyBesidesTheOwner) {
    // The channel already has 49 readers besides the owner, so exactly one more fits.
    SecretReaderPicker picker({secretMember("a", "Ali"), secretMember("b", "Bea")}, 49, theme);
    QStringList answered;
    QObject::connect(&picker, &SecretReaderPicker::answered, [&](const QStringList& ids) { answered = ids; });
    // Each step: a toggle; the count line, whether it is full, whether Add works.
    const struct {
        const char* toggle;
        const char* line;
        bool full;
        bool canAdd;
    } steps[] = {{"a", "50 of 50 after adding", false, true},
                 {"b", "51 of 50 after adding", true, false},
                 {"a", "50 of 50 after adding", false, true}};
    // The steps build on each other: "a" gives 49 + 1 = 50, "b" gives 51, and the second "a" takes
    // Ali out again, leaving only "b" at 50.
    for (const auto& s : steps) {
        picker.toggle(QString::fromUtf8(s.toggle));
        EXPECT_EQ(picker.countLine(), QString::fromUtf8(s.line));
        EXPECT_EQ(picker.full(), s.full) << s.toggle;
        EXPECT_EQ(picker.canAdd(), s.canAdd) << s.toggle;
    }
    EXPECT_EQ(picker.addLabel(), QStringLiteral("Add 1"));
    picker.confirm();
    // The answer holds only the new readers, not the 49 who were there before.
    EXPECT_EQ(answered, (QStringList{"b"}));
}

TEST_F(SecretFormsTest, TheInfoOffersByRoleAndCountsWithoutTheOwner) {
    service.readers = {"own", "me", "bob"};
    const struct {
        const char* me;
        bool manager;
        QStringList removable;
        bool leave;
        bool remove;
    } cases[] = {
        {"me", true, {"bob"}, true, true},
        {"me", false, {}, true, false},
        {"own", true, {"me", "bob"}, false, true},
    };
    for (const auto& c : cases) {
        service.me = QString::fromUtf8(c.me);
        // The last field says whether the user reads the channel, and the one after the name
        // whether they manage it.
        auto shown = info({"s1", "Kavru", "sc1", "vault", c.manager, service.readers, true});
        QStringList removable;
        for (const auto& r : shown->rows())
            if (r.toMap().value(QStringLiteral("removable")).toBool()) removable << r.toMap().value("id").toString();
        // The user's own row is not removable, since leaving is a separate control, and neither is
        // the owner's. A plain reader can remove nobody.
        EXPECT_EQ(removable, c.removable) << c.me << c.manager;
        EXPECT_EQ(shown->offersLeave(), c.leave) << c.me;
        // Three readers are listed, and the owner is left out of the count whoever is looking.
        EXPECT_EQ(shown->titleLine(), QStringLiteral("2 readers · End-to-end encrypted"));
        EXPECT_EQ(idsOf(shown->rows()).first(), QStringLiteral("own"));
    }
}

TEST_F(SecretFormsTest, AnOutsiderAddsThemselfAndBecomesAReader) {
    service.readers = {"own", "bob"};
    // A manager who is not a reader: allowed to add themself, but with nothing to leave.
    auto shown = info({"s1", "Kavru", "sc1", "vault", true, service.readers, false});
    EXPECT_TRUE(shown->offersAddMyself());
    EXPECT_FALSE(shown->offersLeave());
    EXPECT_EQ(shown->ownerLine(), QStringLiteral("Secret from everyone in Kavru except its owner, Olga."));
    shown->addMyself();
    settleForms();
    // The controls swap as soon as the service has accepted, on the same object and without
    // loading it again.
    EXPECT_TRUE(shown->isReader());
    EXPECT_FALSE(shown->offersAddMyself());
    EXPECT_TRUE(shown->offersLeave());
    EXPECT_EQ(service.calls, (QStringList{"add:sc1:me", "refresh:s1"}));
}

TEST_F(SecretFormsTest, RefusalsShowTheirTextsAndKeepTheReaders) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"SECRET_CHANNEL_FULL", "This Secret channel is full (50 readers max)."},
        {"SECRET_CHANNEL_OUTSIDE", "Only a reader of this Secret channel can change who reads it."},
        {"SECRET_CHANNEL_OWNER_STAYS",
         "The owner always reads this channel — transfer the server or delete the channel."},
        {"MEMBER_NOT_FOUND", "They're no longer a member of this server."},
    };
    for (const auto& c : cases) {
        // The service is shared by the cases, so the readers are set afresh for each one.
        service.readers = {"own", "me", "bob"};
        auto shown = info({"s1", "", "sc1", "vault", true, service.readers, true});
        // Set only after info() has finished loading, so that the refusal hits the removal and not
        // the load.
        service.refuse = QString::fromUtf8(c.code);
        shown->remove(QStringLiteral("bob"));
        settleForms();
        EXPECT_EQ(shown->error(), QString::fromUtf8(c.text)) << c.code;
        // A refused removal must leave Bob in the list, and the info ready for another try.
        EXPECT_EQ(shown->readers(), (QStringList{"own", "me", "bob"}));
        EXPECT_FALSE(shown->busy());
    }
}

TEST_F(SecretFormsTest, LeavingClearsTheLocalCopyOnlyAfterTheServiceAccepted) {
    service.readers = {"own", "me", "bob"};
    auto shown = info({"s1", "", "sc1", "vault", false, service.readers, true});
    bool gone = false;
    QObject::connect(shown.get(), &SecretChannelInfo::gone, [&] { gone = true; });
    service.refuse = QStringLiteral("CHANNEL_NOT_FOUND");
    shown->leave();
    settleForms();
    // The refused request is the only call: the local copy has not been cleared, and gone was not
    // emitted.
    EXPECT_EQ(service.calls, (QStringList{"remove:sc1:me"}));
    EXPECT_FALSE(gone);
    EXPECT_EQ(shown->error(), QStringLiteral("This channel is gone, or you can no longer see it."));

    shown->leave();
    settleForms();
    // The log keeps the first attempt. The clear comes after the accepted removal, so a failure
    // can never cost the user the local copy of a channel they still read.
    EXPECT_EQ(service.calls, (QStringList{"remove:sc1:me", "remove:sc1:me", "clear:sc1"}));
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace kavru::secret_channel::test
