/*
 * Pins how a refused account request becomes texts and flags on a form. A test builds a Refusal
 * from a code and JSON details, hands it with a language to one screen's rule, and reads the
 * result: field errors, offers, a wait line or a general line. A wait carries a sentence and its
 * seconds, and waitText writes whatever number of seconds it is given into that sentence, so no
 * clock is needed here. Local input checks, link splitting and the wording, order and parsing of
 * devices are checked by the same kind of direct call.
 */
#include "features/account/account_rules.h"

#include <gtest/gtest.h>

namespace kavru::account {
namespace {

// With no details given the object is empty, so a test that passes only a code also checks what
// the rule does when a detail is absent.
Refusal refusal(const char* code, Json details = Json::object()) {
    return Refusal{QString::fromLatin1(code), std::move(details)};
}

// Which place of the sign-in form takes each refusal, in both languages.
TEST(SignInPlacesTest, EachCodeInItsPlace) {
    // An empty error text means that the field stays quiet. A null wait means that no wait line
    // may exist at all, so it has to be tested before it is converted to a QString.
    struct Case {
        const char* code;
        const char* language;
        const char* emailError;
        const char* passwordError;
        bool general;
        const char* wait;  // the line at 90 s, or null
    };
    // Every row is sent with the same 90 seconds, so a null wait also shows that the detail alone
    // creates no countdown: the code decides. The unlisted code is the one row that falls back to
    // the general line; the device limit and the suspension set none of the places compared here.
    const Case cases[] = {
        {"ACCOUNT_NOT_FOUND", "en", "We couldn't find an account with this email address.", "", false, nullptr},
        {"ACCOUNT_NOT_FOUND", "tr", "Bu e-posta adresiyle kayıtlı bir hesap bulunamadı.", "", false, nullptr},
        {"INVALID_PASSWORD", "en", "", "The password you entered is incorrect.", false, nullptr},
        {"INVALID_PASSWORD", "tr", "", "Girdiğin parola yanlış.", false, nullptr},
        {"RATE_LIMITED", "en", "", "", false, "Too many sign-in attempts from this network. Please try again in 1:30."},
        {"LOGIN_BLOCKED", "tr", "", "", false,
         "Bu ağdan çok fazla giriş denemesi yapıldı. Lütfen 1:30 sonra tekrar dene."},
        {"DEVICE_LIMIT_REACHED", "en", "", "", false, nullptr},
        {"ACCOUNT_SUSPENDED", "en", "", "", false, nullptr},
        {"SOMETHING_NEW", "en", "", "", true, nullptr},
    };
    for (const Case& c : cases) {
        // The rows share the same assertion lines, so the trace is what names the failing code and
        // language.
        SCOPED_TRACE(std::string(c.code) + " " + c.language);
        const SignInPlaces places =
            signInPlaces(refusal(c.code, Json{{"retry_after_seconds", 90}}), QString::fromLatin1(c.language));
        EXPECT_EQ(places.emailError, QString::fromUtf8(c.emailError));
        // The offer to create an account is tied to the email error: both appear for an unknown
        // account and neither for the other codes.
        EXPECT_EQ(places.offerCreate, !places.emailError.isEmpty());
        EXPECT_EQ(places.passwordError, QString::fromUtf8(c.passwordError));
        EXPECT_EQ(places.generalLine, c.general);
        // An ASSERT, because the block below dereferences the optional. A mismatch ends the whole
        // test, so later rows are then not checked.
        ASSERT_EQ(places.wait.has_value(), c.wait != nullptr);
        if (c.wait) {
            // The seconds to show are passed apart from the line, which lets one line be written
            // again for a smaller count. Here 90 = 1 * 60 + 30 gives 1:30.
            EXPECT_EQ(waitText(*places.wait, places.wait->seconds), QString::fromUtf8(c.wait));
        }
    }
}

// A Refusal without a code must not claim a place in the form. For a suspension the reason is
// trimmed and put behind a label in the chosen language, so "  spam " reads "Neden: spam".
TEST(SignInPlacesTest, NoCodeIsOnlyAToastAndSuspensionReadsItsReason) {
    const SignInPlaces none = signInPlaces(Refusal{}, u"en");
    EXPECT_FALSE(none.generalLine);
    EXPECT_FALSE(none.wait);

    EXPECT_EQ(signInPlaces(refusal("ACCOUNT_SUSPENDED", Json{{"reason", "  spam "}}), u"tr").suspendedBody,
              "Neden: spam");
    // A reason of spaces trims to nothing, and the label goes with it instead of standing alone.
    EXPECT_EQ(signInPlaces(refusal("ACCOUNT_SUSPENDED", Json{{"reason", "   "}}), u"en").suspendedBody, "");
    // A reason of the wrong JSON type counts as no reason; the 5 is not turned into text.
    EXPECT_EQ(signInPlaces(refusal("ACCOUNT_SUSPENDED", Json{{"reason", 5}}), u"en").suspendedBody, "");
    // A rate limit without its detail counts from 0: the button stays.
    EXPECT_EQ(signInPlaces(refusal("RATE_LIMITED"), u"en").wait->seconds, 0);
}

// A missing or unlisted arrival reason gives no note. An expired session is told plainly, while a
// revoked device is marked as a warning.
TEST(SignInPlacesTest, ArrivalNotes) {
    EXPECT_FALSE(arrivalNote(std::nullopt, u"en"));
    EXPECT_FALSE(arrivalNote(QStringLiteral("OTHER"), u"en"));
    const auto expired = arrivalNote(QStringLiteral("SESSION_EXPIRED"), u"tr");
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->title, "Oturumunun süresi doldu.");
    EXPECT_FALSE(expired->warning);
    EXPECT_TRUE(arrivalNote(QStringLiteral("DEVICE_REVOKED"), u"en")->warning);
}

// The count picks the sentence: no count leaves only the first part, 1 takes the singular "try", 3
// the plural. A fraction is cut and not rounded, so 2.7 reads as 2 tries.
TEST(CheckEmailLineTest, WrongCodesCountTriesInEachLanguage) {
    struct Case {
        Json details;
        const char* language;
        const char* text;
    };
    const Case cases[] = {
        {Json::object(), "en", "That code isn't right."},
        {Json{{"attempts_remaining", 1}}, "en", "That code isn't right. 1 try left before this sign-up is cancelled."},
        {Json{{"attempts_remaining", 3}}, "en",
         "That code isn't right. 3 tries left before this sign-up is cancelled."},
        {Json{{"attempts_remaining", 1}}, "tr",
         "Bu kod doğru değil. Bu kayıt iptal edilmeden önce 1 deneme hakkın kaldı."},
        {Json{{"attempts_remaining", 2.7}}, "en",
         "That code isn't right. 2 tries left before this sign-up is cancelled."},
    };
    for (const Case& c : cases) {
        const CodeLine line = checkEmailLine(refusal("VERIFY_CODE_WRONG", c.details), QString::fromLatin1(c.language));
        EXPECT_EQ(line.kind, CodeLine::Kind::wrong);
        EXPECT_EQ(line.text, QString::fromUtf8(c.text));
    }
}

TEST(CheckEmailLineTest, OtherCodes) {
    EXPECT_EQ(checkEmailLine(refusal("VERIFY_CODE_EXPIRED"), u"tr").text,
              "Bu kodun süresi doldu. Kodlar 15 dakika geçerlidir.");
    // The seconds are padded to two digits: 65 = 60 + 5 reads 1:05, not 1:5.
    const CodeLine blocked = checkEmailLine(refusal("SIGNUP_BLOCKED", Json{{"retry_after_seconds", 65}}), u"en");
    ASSERT_TRUE(blocked.wait);
    EXPECT_EQ(waitText(*blocked.wait, 65), "Too many wrong codes for this address. Try again in 1:05.");
    // Unlisted codes and none keep the expiry line.
    EXPECT_EQ(checkEmailLine(refusal("WHATEVER"), u"en").kind, CodeLine::Kind::expiry);
    EXPECT_EQ(checkEmailLine(std::nullopt, u"en").kind, CodeLine::Kind::expiry);
    EXPECT_EQ(signupGoneText(refusal("SIGNUP_NOT_FOUND"), u"en"),
              "We can't find this sign-up any more. You can start over right now.");
    // Only the opening is compared, so the rest of the sentence can change without touching this
    // test.
    EXPECT_TRUE(signupGoneText(refusal("VERIFY_CODE_DESTROYED"), u"en").startsWith("That's five wrong codes"));
}

TEST(CreateAccountTest, LocalChecks) {
    // Both edges of the length rule are tried: 2 and 21 characters fail, 3 and 20 pass. A hyphen
    // or a capital is refused here and not repaired; lowercaseNoSpace is the separate step that
    // lowers letters and drops spaces and tabs.
    EXPECT_FALSE(usernameAllowed("ab"));
    EXPECT_TRUE(usernameAllowed("abc"));
    EXPECT_TRUE(usernameAllowed(QString(20, QLatin1Char('a'))));
    EXPECT_FALSE(usernameAllowed(QString(21, QLatin1Char('a'))));
    EXPECT_FALSE(usernameAllowed("ab-c"));
    EXPECT_FALSE(usernameAllowed("Abc"));
    EXPECT_EQ(lowercaseNoSpace("Ab C_1\t"), "abc_1");
    EXPECT_TRUE(passwordLongEnough("12345678"));
    EXPECT_FALSE(passwordLongEnough("1234567"));
    // UTF-16 units: one emoji is two.
    EXPECT_TRUE(passwordLongEnough(QString::fromUtf8("😀😀😀😀")));

    // The members are email, username, password and the latch that lets local errors show. With no
    // refusal passed in, the three errors below can come only from the local checks.
    const CreateAccountInput empty{"", "", "", true};
    const CreateAccountPlaces places = createAccountPlaces(std::nullopt, empty, u"en");
    EXPECT_EQ(places.emailError, "Enter your email.");
    EXPECT_EQ(places.usernameError, "3–20 characters: a–z, 0–9 and _.");
    EXPECT_EQ(places.passwordError, "At least 8 characters.");
    // Without the latch nothing shows.
    EXPECT_EQ(createAccountPlaces(std::nullopt, {"", "", "", false}, u"en").emailError, "");
    // The latch is off and a blank email still fails, so it governs what is shown and not what the
    // checks answer. A single space counts as blank.
    EXPECT_FALSE(createAccountChecksPass({" ", "abc", "12345678", false}));
    EXPECT_TRUE(createAccountChecksPass({"a@b.c", "abc", "12345678", false}));
}

TEST(CreateAccountTest, EachRefusalInItsPlace) {
    // This input passes the local checks and has the latch off, so whatever appears below was
    // caused by the refusal.
    const CreateAccountInput input{"a@b.c", "ali", "12345678", false};
    // 3600 seconds is one full hour, which makes the expected lines use the longer form 1:00:00.
    const Json wait{{"retry_after_seconds", 3600}};
    EXPECT_EQ(createAccountPlaces(refusal("EMAIL_REGISTERED"), input, u"tr").emailError,
              "Bu adrese ait bir hesap zaten var.");
    EXPECT_TRUE(createAccountPlaces(refusal("EMAIL_REGISTERED"), input, u"en").offerSignIn);
    EXPECT_EQ(createAccountPlaces(refusal("USERNAME_TAKEN"), input, u"en").usernameError,
              "@ali is taken. Try another.");
    EXPECT_EQ(createAccountPlaces(refusal("USERNAME_TAKEN"), input, u"tr").usernameError,
              "@ali alınmış. Başka bir tane dene.");
    EXPECT_TRUE(createAccountPlaces(refusal("MAIL_SEND_FAILED"), input, u"en").mailNotice);
    struct Case {
        const char* code;
        const char* line;
    };
    const Case waits[] = {
        {"RATE_LIMITED", "Too many sign-ups from this network. Try again in 1:00:00."},
        {"SIGNUP_BLOCKED", "Too many wrong codes for this address. Try again in 1:00:00."},
        {"REGISTER_COOLDOWN", "You just asked for a code. You can try again in 1:00:00."},
    };
    for (const Case& c : waits) {
        const CreateAccountPlaces places = createAccountPlaces(refusal(c.code, wait), input, u"en");
        ASSERT_TRUE(places.wait) << c.code;
        EXPECT_EQ(waitText(*places.wait, 3600), QString::fromUtf8(c.line));
        // A wait already explains the refusal, so the general line must stay off beside it.
        EXPECT_FALSE(places.generalLine);
    }
    EXPECT_TRUE(createAccountPlaces(refusal("NEW_CODE"), input, u"en").generalLine);
    // A validation refusal stays out of the general line even when it names no field, unlike an
    // unlisted code.
    EXPECT_FALSE(createAccountPlaces(refusal("VALIDATION_FAILED"), input, u"en").generalLine);
}

TEST(CreateAccountTest, PendingNameHintAndServerFieldTexts) {
    // A name that looks like a placeholder stays as typed.
    const CreateAccountInput input{"a@b.c", "%1x", "12345678", false};
    const CreateAccountPlaces pending = createAccountPlaces(refusal("USERNAME_PENDING"), input, u"en");
    ASSERT_TRUE(pending.usernameHint);
    // The wait sentence has its own %1 for the time. Were the name put in first and the time
    // filled in afterwards, the name's %1 could be replaced too and "@%1x" would read "@0:00x".
    EXPECT_TRUE(waitText(*pending.usernameHint, 0)
                    .startsWith("Someone started signing up with @%1x and hasn't finished. It frees up in 0:00 if"));

    // The server's own texts are shown unchanged, each under the field its key names. The username
    // is not in the object, so its error stays empty.
    const Json fields{{"fields", {{"password", "Too common."}, {"email", "Bad address."}}}};
    const CreateAccountPlaces places = createAccountPlaces(refusal("VALIDATION_FAILED", fields), input, u"en");
    EXPECT_EQ(places.passwordError, "Too common.");
    EXPECT_EQ(places.emailError, "Bad address.");
    EXPECT_EQ(places.usernameError, "");
    // "fields" that is not an object is ignored.
    EXPECT_EQ(createAccountPlaces(refusal("VALIDATION_FAILED", Json{{"fields", "x"}}), input, u"en").passwordError, "");
}

TEST(CreateAccountTest, TermsLineSplitsIntoLinks) {
    const std::vector<TextRun> runs =
        linkRuns(QStringLiteral("By creating an account you agree to the Terms of use and confirm you've read the "
                                "Privacy policy."),
                 {QStringLiteral("Terms of use"), QStringLiteral("Privacy policy")});
    // Two links inside one sentence give five runs: text, link, text, link and the closing full
    // stop. A link run holds the index of its phrase in the list passed in.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].text, "Terms of use");
    EXPECT_EQ(runs[1].link, 0);
    EXPECT_EQ(runs[3].link, 1);
    EXPECT_EQ(runs[4].text, ".");
    // Phrases are taken in the order they occur; a missing one is skipped.
    const std::vector<TextRun> tr =
        linkRuns(QStringLiteral("a B c A"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Z")});
    // "a B c A" splits into "a ", "B", " c " and "A", with no empty run after the last link. B
    // comes first in the text but keeps its list index 1. Matching minds the case, otherwise the
    // leading "a" would have been taken for "A".
    ASSERT_EQ(tr.size(), 4u);
    EXPECT_EQ(tr[1].link, 1);
    EXPECT_EQ(tr[3].link, 0);
}

TEST(ForgotResetTest, ForgotPlaces) {
    EXPECT_TRUE(forgotPlaces(refusal("ACCOUNT_NOT_FOUND"), u"en").offerCreate);
    const ForgotPlaces cooldown = forgotPlaces(refusal("FORGOT_COOLDOWN"), u"tr");
    ASSERT_TRUE(cooldown.wait);
    EXPECT_EQ(cooldown.wait->seconds, 0);  // without the detail: the button at once
    EXPECT_EQ(waitText(*forgotPlaces(refusal("RATE_LIMITED", Json{{"retry_after_seconds", 5}}), u"tr").wait, 5),
              "Bu ağdan çok fazla istek geldi. 0:05 sonra tekrar dene.");
    // An unlisted code gets the general line, but a Refusal with no code at all does not.
    EXPECT_TRUE(forgotPlaces(refusal("X"), u"en").generalLine);
    EXPECT_FALSE(forgotPlaces(Refusal{}, u"en").generalLine);
}

TEST(ForgotResetTest, ResetPlaces) {
    // The same count rule as for the sign-up code, but the sentence ends in the code being
    // cancelled, not the sign-up.
    EXPECT_EQ(resetPlaces(refusal("RESET_CODE_WRONG", Json{{"attempts_remaining", 1}}), u"en").codeError,
              "That code isn't right. 1 try left before this code is cancelled.");
    EXPECT_EQ(resetPlaces(refusal("RESET_CODE_WRONG", Json{{"attempts_remaining", 3}}), u"en").codeError,
              "That code isn't right. 3 tries left before this code is cancelled.");
    EXPECT_EQ(resetPlaces(refusal("RESET_CODE_WRONG", Json{{"attempts_remaining", 3}}), u"tr").codeError,
              "Bu kod doğru değil. Bu kod iptal edilmeden önce 3 deneme hakkın kaldı.");
    EXPECT_TRUE(resetPlaces(refusal("RESET_CODE_EXPIRED"), u"en").offerNewCode);
    EXPECT_EQ(resetPlaces(refusal("RESET_NOT_FOUND"), u"tr").codeError,
              "Bu adres için geçerli bir kod yok. Yeni bir kod iste.");
    EXPECT_EQ(resetPlaces(refusal("VALIDATION_FAILED", Json{{"fields", {{"password", "Weak."}}}}), u"en").passwordError,
              "Weak.");
    EXPECT_FALSE(resetPlaces(refusal("VALIDATION_FAILED"), u"en").generalLine);
    EXPECT_TRUE(resetPlaces(refusal("OTHER"), u"en").generalLine);
    // A rate-limited attempt waits in place of the button, with no general line.
    const ResetPlaces limited = resetPlaces(refusal("RATE_LIMITED", Json{{"retry_after_seconds", 61}}), u"en");
    EXPECT_FALSE(limited.generalLine);
    ASSERT_TRUE(limited.wait);
    EXPECT_EQ(waitText(*limited.wait, 61), "Too many requests from this network. Try again in 1:01.");
    // Anything that is not a digit is dropped and the rest is cut at six: 1234567 becomes 123456.
    EXPECT_EQ(codeDigits("12a3 4567"), "123456");
}

TEST(ChangePasswordTest, Places) {
    EXPECT_EQ(changePasswordPlaces(refusal("PASSWORD_INCORRECT"), u"tr").currentError, "Bu, mevcut parolan değil.");
    // The server's key is new_password, and its text belongs under the new password, not the
    // current one.
    EXPECT_EQ(changePasswordPlaces(refusal("VALIDATION_FAILED", Json{{"fields", {{"new_password", "Short."}}}}), u"en")
                  .newError,
              "Short.");
    EXPECT_EQ(changePasswordPlaces(refusal("VALIDATION_FAILED"), u"en").refusalLine, "");
    // This wait is a fixed sentence in minutes, not a running countdown. Without the detail it
    // falls back to "a few minutes" instead of naming a number.
    EXPECT_EQ(changePasswordPlaces(refusal("PASSWORD_BLOCKED", Json{{"retry_after_seconds", 60}}), u"en").refusalLine,
              "Too many wrong passwords. Try again in 1 minute.");
    EXPECT_EQ(changePasswordPlaces(refusal("PASSWORD_BLOCKED"), u"en").refusalLine,
              "Too many wrong passwords. Try again in a few minutes.");
    EXPECT_EQ(changePasswordPlaces(refusal("ELSE"), u"tr").refusalLine, "Bir şeyler ters gitti. Tekrar dene.");
    const ChangePasswordPlaces limited =
        changePasswordPlaces(refusal("RATE_LIMITED", Json{{"retry_after_seconds", 30}}), u"tr");
    // The rate limit is told by the wait line, so the refusal line stays empty and the message
    // does not appear twice.
    EXPECT_EQ(limited.refusalLine, "");
    ASSERT_TRUE(limited.wait);
    EXPECT_EQ(waitText(*limited.wait, 30), "Bu ağdan çok fazla istek geldi. 0:30 sonra tekrar dene.");
}

// Creation times are Unix seconds read as UTC, so the expected dates do not depend on the zone of
// the machine that runs the test.
DeviceRow device(uint32_t id, const char* platform, qint64 createdSecs, bool current = false,
                 std::optional<QString> label = std::nullopt) {
    return DeviceRow{id, QString::fromLatin1(platform), std::move(label),
                     QDateTime::fromSecsSinceEpoch(createdSecs, QTimeZone::utc()), current};
}

TEST(DevicesTest, PlatformLabelsAndIcons) {
    EXPECT_EQ(platformLabel("macos", u"en"), "macOS");
    EXPECT_EQ(platformLabel("ios", u"tr"), "iOS");
    // A platform without its own spelling gets a capital first letter by the rules of the
    // language: "ipad" becomes "İpad" in Turkish, with the dotted capital, and "Ipad" in English.
    // An empty name reads as an unknown device.
    EXPECT_EQ(platformLabel("freebsd", u"en"), "Freebsd");
    EXPECT_EQ(platformLabel("ipad", u"tr"), "İpad");
    EXPECT_EQ(platformLabel("ipad", u"en"), "Ipad");
    EXPECT_EQ(platformLabel("", u"tr"), "Bilinmeyen cihaz");
    EXPECT_EQ(platformIcon("android"), "smartphone");
    EXPECT_EQ(platformIcon("linux"), "computer");
    EXPECT_EQ(platformIcon("web"), "public");
    EXPECT_EQ(platformIcon(""), "devices_other");
}

TEST(DevicesTest, SubtitlesAndOrder) {
    const QTimeZone utc = QTimeZone::utc();
    // 1767225600 is midnight UTC on 1 January 2026. A zone west of UTC would show 31 December,
    // which is why the zone is passed in. A label, when there is one, goes before the date.
    EXPECT_EQ(deviceSubtitle(device(1, "macos", 1767225600), u"en", utc), "Added 1 Jan 2026");
    EXPECT_EQ(deviceSubtitle(device(1, "macos", 1767225600, false, QStringLiteral("Work")), u"tr", utc),
              "Work · 1 Oca 2026 tarihinde eklendi");

    // The current device leads although it is the newest; the others follow by age, 100 before
    // 300.
    const std::vector<DeviceRow> ordered =
        listOrder({device(1, "ios", 300), device(2, "macos", 900, true), device(3, "web", 100)});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].id, 2u);
    EXPECT_EQ(ordered[1].id, 3u);
    EXPECT_EQ(ordered[2].id, 1u);
    // oldestFirst gives the current device no precedence, so 300 comes before 900.
    EXPECT_EQ(oldestFirst({device(1, "ios", 300), device(2, "macos", 900, true)})[0].id, 1u);

    // Entries that cannot be a device are skipped without losing the others: the bare 7 and the
    // object without an id go, id 4 stays. An answer that is not an array gives no list at all.
    const Json list = Json::array({Json{{"id", 4}, {"platform", "linux"}, {"created_at", "2026-01-02T00:00:00Z"}}, 7,
                                   Json{{"platform", "no id"}}});
    const auto devices = devicesOf(list);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].id, 4u);
    EXPECT_FALSE(devicesOf(Json{{"a", 1}}));

    // section() keeps only the text before the first blank line, so the later paragraphs are not
    // compared. A blank date switches to a sentence that names neither the date nor the platform.
    EXPECT_EQ(revokeOtherBody("1 Jan 2026", "macOS", u"en").section("\n\n", 0, 0),
              "This signs out the macOS added 1 Jan 2026 and erases its queued messages.");
    EXPECT_EQ(revokeOtherBody(" ", "macOS", u"en").section("\n\n", 0, 0),
              "This signs the device out and erases its queued messages.");
}

}  // namespace
}  // namespace kavru::account
