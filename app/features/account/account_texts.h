#pragma once

// The account screens' texts in both languages. The table `kAccountTexts`
// is what views read ("AccountTexts"); the texts that carry values ("%1",
// "%2") are worded by the facades, which pick them in the view language.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::account {

namespace texts {

// Shared by several forms.
inline constexpr TextPair kWelcome{"Welcome to Kavru.", "Kavru'ya hoş geldin."};
inline constexpr TextPair kEmail{"Email", "E-posta"};
inline constexpr TextPair kPassword{"Password", "Parola"};
inline constexpr TextPair kShowPassword{"Show password", "Parolayı göster"};
inline constexpr TextPair kHidePassword{"Hide password", "Parolayı gizle"};
inline constexpr TextPair kGeneral{"Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."};
inline constexpr TextPair kCouldNotConnect{"Couldn't connect to Kavru. Please try again.",
                                           "Kavru'ya bağlanılamadı. Lütfen tekrar dene."};
inline constexpr TextPair kCouldNotReach{"Couldn't reach Kavru.", "Kavru'ya ulaşılamadı."};
inline constexpr TextPair kAccountNotFound{"We couldn't find an account with this email address.",
                                           "Bu e-posta adresiyle kayıtlı bir hesap bulunamadı."};
inline constexpr TextPair kCreateOne{"Create one", "Hesap oluştur"};
inline constexpr TextPair kAtLeast8{"At least 8 characters.", "En az 8 karakter."};
inline constexpr TextPair kNewPassword{"New password", "Yeni parola"};
inline constexpr TextPair kCodeExpired{"That code has expired. Codes last 15 minutes.",
                                       "Bu kodun süresi doldu. Kodlar 15 dakika geçerlidir."};
inline constexpr TextPair kCodeWrong{"That code isn't right.", "Bu kod doğru değil."};
inline constexpr TextPair kSentCodeTo{"We sent a 6-digit code to", "6 haneli bir kodu şu adrese gönderdik:"};
inline constexpr TextPair kExpiresIn{"The code expires in %1.", "Kodun süresinin dolmasına %1 kaldı."};
inline constexpr TextPair kSignupBlockedWait{"Too many wrong codes for this address. Try again in %1.",
                                             "Bu adres için çok fazla yanlış kod girildi. %1 sonra tekrar dene."};
inline constexpr TextPair kCooldownWait{"You just asked for a code. You can try again in %1.",
                                        "Az önce kod istedin. %1 sonra tekrar deneyebilirsin."};
inline constexpr TextPair kRequestsWait{"Too many requests from this network. Try again in %1.",
                                        "Bu ağdan çok fazla istek geldi. %1 sonra tekrar dene."};

// The stage.
inline constexpr TextPair kBack{"Back", "Geri"};
inline constexpr TextPair kSwitchToLight{"Switch to light", "Açık temaya geç"};
inline constexpr TextPair kSwitchToDark{"Switch to dark", "Koyu temaya geç"};
inline constexpr TextPair kFeatureMessages{"Message friends one-on-one or in groups, end-to-end encrypted.",
                                           "Arkadaşlarınla birebir ya da grupta yazış, uçtan uca şifreli."};
inline constexpr TextPair kFeatureCalls{"Call, video chat and share your screen, all end-to-end encrypted.",
                                        "Ara, görüntülü konuş, ekranını paylaş; hepsi uçtan uca şifreli."};
inline constexpr TextPair kFeatureCommunities{"Build communities with text and voice channels.",
                                              "Metin ve ses kanallarıyla topluluk kur."};

// Sign-in.
inline constexpr TextPair kSignIn{"Sign in", "Giriş yap"};
inline constexpr TextPair kExpiredTitle{"Your session has expired.", "Oturumunun süresi doldu."};
inline constexpr TextPair kExpiredBody{
    "Your messages are still on this device. Sign in with the same account to pick up where you left off.",
    "Mesajların hâlâ bu cihazda. Aynı hesapla giriş yaparak kaldığın yerden devam edebilirsin."};
inline constexpr TextPair kRevokedTitle{"This device was signed out from one of your other devices.",
                                        "Bu cihazın oturumu, diğer cihazlarından biri tarafından kapatıldı."};
inline constexpr TextPair kRevokedBody{
    "All messages stored on this device have been deleted. If you sign in again, it will be added as a new device "
    "with no message history.",
    "Bu cihazda saklanan tüm mesajlar silindi. Tekrar giriş yaparsan bu cihaz, mesaj geçmişi olmadan yeni bir cihaz "
    "olarak eklenir."};
inline constexpr TextPair kSuspendedTitle{"This account is suspended.", "Bu hesap askıya alındı."};
inline constexpr TextPair kSuspendedReason{"Reason: ", "Neden: "};
inline constexpr TextPair kInvalidPassword{"The password you entered is incorrect.", "Girdiğin parola yanlış."};
inline constexpr TextPair kForgotLink{"Forgot your password?", "Parolanı mı unuttun?"};
inline constexpr TextPair kSignInWait{"Too many sign-in attempts from this network. Please try again in %1.",
                                      "Bu ağdan çok fazla giriş denemesi yapıldı. Lütfen %1 sonra tekrar dene."};
inline constexpr TextPair kNewToKavru{"New to Kavru?", "Kavru'da yeni misin?"};
inline constexpr TextPair kCreateAnAccount{"Create an account", "Hesap oluştur"};

// Check e-mail.
inline constexpr TextPair kCheckEmailTitle{"Check your email", "E-postanı kontrol et"};
inline constexpr TextPair kVerify{"Verify", "Doğrula"};
inline constexpr CountedTextPair kVerifyTriesLeft{
    {"That code isn't right. 1 try left before this sign-up is cancelled.",
     "That code isn't right. %1 tries left before this sign-up is cancelled."},
    {nullptr, "Bu kod doğru değil. Bu kayıt iptal edilmeden önce %1 deneme hakkın kaldı."}};
inline constexpr TextPair kSendNewCode{"Send a new code", "Yeni kod gönder"};
inline constexpr TextPair kMailHint{"Not arrived? Check your spam folder — we send from %1.",
                                    "Gelmedi mi? Spam klasörünü kontrol et — %1 adresinden gönderiyoruz."};
inline constexpr TextPair kResendIn{"Resend code in %1", "Kodu %1 sonra yeniden gönder"};
inline constexpr TextPair kResendCode{"Resend code", "Kodu yeniden gönder"};
inline constexpr TextPair kWrongAddress{"Wrong address? Start over", "Adres yanlış mı? Baştan başla"};
inline constexpr TextPair kSignupCancelled{"Sign-up cancelled", "Kayıt iptal edildi"};
inline constexpr TextPair kSignupNotFound{"We can't find this sign-up any more. You can start over right now.",
                                          "Bu kaydı artık bulamıyoruz. Hemen baştan başlayabilirsin."};
inline constexpr TextPair kSignupDestroyed{
    "That's five wrong codes, so we've thrown this sign-up away. Nothing was created, and the username is free "
    "again.\n\nYou can start over right now.",
    "Beş kez yanlış kod girildi, bu yüzden bu kaydı sildik. Hiçbir şey oluşturulmadı ve kullanıcı adı yeniden "
    "boşta.\n\nHemen baştan başlayabilirsin."};
inline constexpr TextPair kStartOver{"Start over", "Baştan başla"};
inline constexpr TextPair kNewCodeSent{"New code sent to %1.", "Yeni kod %1 adresine gönderildi."};

// Create account.
inline constexpr TextPair kMailFailedTitle{"We couldn't send your code just now.", "Kodunu şu anda gönderemedik."};
inline constexpr TextPair kMailFailedBody{
    "Your account hasn't been created — nothing was lost. Try again in a minute.",
    "Hesabın oluşturulmadı — hiçbir şey kaybolmadı. Bir dakika sonra tekrar dene."};
inline constexpr TextPair kEmailHelp{"We'll send a 6-digit code to check it works.",
                                     "Çalıştığını doğrulamak için 6 haneli bir kod göndereceğiz."};
inline constexpr TextPair kEmailRegistered{"That address already has an account.",
                                           "Bu adrese ait bir hesap zaten var."};
inline constexpr TextPair kEnterEmail{"Enter your email.", "E-postanı gir."};
inline constexpr TextPair kUsername{"Username", "Kullanıcı adı"};
inline constexpr TextPair kUsernameHelp{"a–z, 0–9 and _ · 3–20 characters", "a–z, 0–9 ve _ · 3–20 karakter"};
inline constexpr TextPair kUsernameTaken{"@%1 is taken. Try another.", "@%1 alınmış. Başka bir tane dene."};
inline constexpr TextPair kUsernameRule{"3–20 characters: a–z, 0–9 and _.", "3–20 karakter: a–z, 0–9 ve _."};
inline constexpr TextPair kUsernamePending{
    "Someone started signing up with @%1 and hasn't finished. It frees up in %2 if they don't.\n\nIf that was you — "
    "a typo in your email, maybe — wait it out and try again.",
    "Biri @%1 ile kayıt olmaya başladı ama bitirmedi. Bitirmezse %2 sonra boşa çıkar.\n\nO kişi sensen — belki "
    "e-postanda bir yazım hatası vardı — süre dolana kadar bekle ve tekrar dene."};
inline constexpr TextPair kSignupsWait{"Too many sign-ups from this network. Try again in %1.",
                                       "Bu ağdan çok fazla kayıt yapıldı. %1 sonra tekrar dene."};
inline constexpr TextPair kCreateAccountButton{"Create account", "Hesap oluştur"};
inline constexpr TextPair kTermsSentence{
    "By creating an account you agree to the Terms of use and confirm you've read the Privacy policy.",
    "Hesap oluşturarak Kullanım koşullarını kabul etmiş ve Gizlilik politikasını okumuş olursun."};
inline constexpr TextPair kTermsPhrase{"Terms of use", "Kullanım koşullarını"};
inline constexpr TextPair kPrivacyPhrase{"Privacy policy", "Gizlilik politikasını"};

// Forgot and reset.
inline constexpr TextPair kForgotTitle{"Forgot password", "Parolamı unuttum"};
inline constexpr TextPair kForgotLine{"Enter your email and we'll send you a 6-digit code to reset your password.",
                                      "E-postanı gir, parolanı sıfırlaman için sana 6 haneli bir kod gönderelim."};
inline constexpr TextPair kSendCode{"Send code", "Kod gönder"};
inline constexpr TextPair kResetTitle{"Reset password", "Parolayı sıfırla"};
inline constexpr TextPair kMostRecentCode{"If you asked more than once, only the most recent code works.",
                                          "Birden fazla kez istediysen yalnızca en son kod çalışır."};
inline constexpr TextPair kCode{"Code", "Kod"};
inline constexpr TextPair kRequestNewCode{"Request a new code", "Yeni kod iste"};
inline constexpr TextPair kRequestNewCodeIn{"Didn't get it? You can request a new code in %1.",
                                            "Gelmedi mi? %1 sonra yeni bir kod isteyebilirsin."};
inline constexpr TextPair kResetKeepsSessions{"Resetting your password doesn't sign out your other devices.",
                                              "Parolanı sıfırlamak diğer cihazlarındaki oturumları kapatmaz."};
inline constexpr CountedTextPair kResetTriesLeft{
    {"That code isn't right. 1 try left before this code is cancelled.",
     "That code isn't right. %1 tries left before this code is cancelled."},
    {nullptr, "Bu kod doğru değil. Bu kod iptal edilmeden önce %1 deneme hakkın kaldı."}};
inline constexpr TextPair kResetNotFound{"No live code for this address. Request a new one.",
                                         "Bu adres için geçerli bir kod yok. Yeni bir kod iste."};
inline constexpr TextPair kCodeCancelledTitle{"This code has been cancelled", "Bu kod iptal edildi"};
inline constexpr TextPair kCodeCancelledBody{
    "That's five wrong codes, so this one no longer works. Your password hasn't changed, and you're still signed "
    "in on your other devices.\n\nIf you didn't just type those codes, someone else is trying to reset your "
    "password. You can request a fresh code and set a new password now.",
    "Beş kez yanlış kod girildi, bu yüzden bu kod artık çalışmıyor. Parolan değişmedi ve diğer cihazlarında "
    "oturumun hâlâ açık.\n\nBu kodları az önce sen yazmadıysan başka biri parolanı sıfırlamaya çalışıyor. Şimdi "
    "yeni bir kod isteyip yeni bir parola belirleyebilirsin."};
inline constexpr TextPair kPasswordReset{"Password changed. Sign in with your new one.",
                                         "Parola değiştirildi. Yeni parolanla giriş yap."};

// Change password.
inline constexpr TextPair kChangePassword{"Change password", "Parolayı değiştir"};
inline constexpr TextPair kCurrentPassword{"Current password", "Mevcut parola"};
inline constexpr TextPair kPasswordIncorrect{"That isn't your current password.", "Bu, mevcut parolan değil."};
inline constexpr TextPair kChangeAdvice{
    "If someone else may have had your password, changing it isn't enough on its own — they can still be signed in "
    "on a device right now. Open your device list and sign out anything you don't recognise.",
    "Parolan başka birinin eline geçmiş olabilirse onu değiştirmek tek başına yetmez — o kişinin oturumu şu anda "
    "bir cihazda hâlâ açık olabilir. Cihaz listeni aç ve tanımadığın her cihazın oturumunu kapat."};
inline constexpr TextPair kManageDevices{"Manage your devices", "Cihazlarını yönet"};
inline constexpr TextPair kPasswordChanged{"Password changed.", "Parola değiştirildi."};

// Device-limit picker.
inline constexpr TextPair kLimitReached{"Device limit reached", "Cihaz sınırına ulaşıldı"};
inline constexpr TextPair kLimitBody{
    "This account already has its limit of %1 devices signed in. Choose one to sign out so this device can take "
    "its place.",
    "Bu hesapta zaten sınır olan %1 cihazda oturum açık. Bu cihazın yerini alabilmesi için birinin oturumunu "
    "kapat."};
inline constexpr TextPair kAlreadySignedOut{"That device was already signed out — pick another.",
                                            "Bu cihazın oturumu zaten kapatılmış — başka birini seç."};
inline constexpr TextPair kCancel{"Cancel", "İptal"};
inline constexpr TextPair kSignOutChosen{"Sign out", "Oturumu kapat"};

// Device list.
inline constexpr TextPair kDevices{"Devices", "Cihazlar"};
inline constexpr TextPair kCouldNotLoad{"Couldn't load your devices.", "Cihazların yüklenemedi."};
inline constexpr TextPair kTryAgain{"Try again", "Tekrar dene"};
inline constexpr TextPair kDeviceCount{"%1 of %2 devices signed in.", "%1 / %2 cihazda oturum açık."};
inline constexpr TextPair kSignOutSelf{"Sign out", "Çıkış yap"};
inline constexpr TextPair kSignOutDevice{"Sign out device", "Oturumu kapat"};
inline constexpr TextPair kThisDevice{"This device", "Bu cihaz"};
inline constexpr TextPair kUnknownDevice{"Unknown device", "Bilinmeyen cihaz"};
inline constexpr TextPair kAdded{"Added %1", "%1 tarihinde eklendi"};
inline constexpr TextPair kEraseAndRevoke{"Erase and revoke", "Sil ve oturumu kapat"};
inline constexpr TextPair kEraseBody{
    "This permanently erases the messages stored on this device and signs it out. The messages cannot be recovered "
    "— they are not backed up anywhere.\n\nSigning in again adds it as a new, empty device.",
    "Bu işlem bu cihazda saklanan mesajları kalıcı olarak siler ve cihazın oturumunu kapatır. Mesajlar kurtarılamaz "
    "— hiçbir yerde yedekleri yok.\n\nTekrar giriş yaparsan yeni ve boş bir cihaz olarak eklenir."};
inline constexpr TextPair kRevokeTitle{"Sign out this device?", "Bu cihazın oturumu kapatılsın mı?"};
inline constexpr TextPair kRevokeNamed{
    "This signs out the %1 added %2 and erases its queued messages.",
    "Bu işlem %2 tarihinde eklenen %1 cihazının oturumunu kapatır ve sırada bekleyen mesajlarını siler."};
inline constexpr TextPair kRevokeUnnamed{"This signs the device out and erases its queued messages.",
                                         "Bu işlem cihazın oturumunu kapatır ve sırada bekleyen mesajlarını siler."};
inline constexpr TextPair kRevokeAdvice{
    "If you are doing this because someone may have your password, revoking is not enough on its own — change your "
    "password too, or they can simply sign in again.",
    "Bunu, biri parolanı biliyor olabileceği için yapıyorsan oturumu kapatmak tek başına yetmez — parolanı da "
    "değiştir, yoksa o kişi kolayca yeniden giriş yapabilir."};
inline constexpr TextPair kRevokeFailed{"Couldn't sign that device out.", "Bu cihazın oturumu kapatılamadı."};
inline constexpr TextPair kRevoked{"Signed out the %1 added %2.",
                                   "%2 tarihinde eklenen %1 cihazının oturumu kapatıldı."};

// Blocking.
inline constexpr TextPair kBlock{"Block", "Engelle"};
inline constexpr TextPair kUnblock{"Unblock", "Engeli kaldır"};
inline constexpr TextPair kBlockTitle{"Block %1?", "%1 engellensin mi?"};
inline constexpr TextPair kBlockBody{
    "They won't be able to message you, call you or send you a friend request, and they won't be told. If you're "
    "friends, that ends too. You'll both stay in the groups and servers you share.",
    "Sana mesaj gönderemez, seni arayamaz, arkadaşlık isteği gönderemez ve bundan haberi olmaz. Arkadaşsanız "
    "arkadaşlığınız da biter. Ortak gruplarınızda ve sunucularınızda ikiniz de kalırsınız."};
inline constexpr TextPair kBlockedNamed{"You blocked @%1.", "@%1 kullanıcısını engelledin."};
inline constexpr TextPair kBlockedThisPerson{"You blocked this person.", "Bu kişiyi engelledin."};
inline constexpr TextPair kBlockedExplain{
    "People you block can't message you, call you or send you a friend request. They aren't told.",
    "Engellediğin kişiler sana mesaj gönderemez, seni arayamaz ve arkadaşlık isteği gönderemez. Bundan haberleri "
    "olmaz."};
inline constexpr TextPair kBlockedEmpty{"You haven't blocked anyone.", "Kimseyi engellemedin."};
inline constexpr TextPair kBlockedUsers{"Blocked users", "Engellenen kullanıcılar"};

}  // namespace texts

// The texts views read as they stand.
inline constexpr std::array kAccountTexts{
    NamedText{"welcome", texts::kWelcome},
    NamedText{"email", texts::kEmail},
    NamedText{"password", texts::kPassword},
    NamedText{"showPassword", texts::kShowPassword},
    NamedText{"hidePassword", texts::kHidePassword},
    NamedText{"createOne", texts::kCreateOne},
    NamedText{"atLeast8", texts::kAtLeast8},
    NamedText{"newPassword", texts::kNewPassword},
    NamedText{"sentCodeTo", texts::kSentCodeTo},
    NamedText{"back", texts::kBack},
    NamedText{"switchToLight", texts::kSwitchToLight},
    NamedText{"switchToDark", texts::kSwitchToDark},
    NamedText{"featureMessages", texts::kFeatureMessages},
    NamedText{"featureCalls", texts::kFeatureCalls},
    NamedText{"featureCommunities", texts::kFeatureCommunities},
    NamedText{"signIn", texts::kSignIn},
    NamedText{"suspendedTitle", texts::kSuspendedTitle},
    NamedText{"forgotLink", texts::kForgotLink},
    NamedText{"newToKavru", texts::kNewToKavru},
    NamedText{"createAnAccount", texts::kCreateAnAccount},
    NamedText{"checkEmailTitle", texts::kCheckEmailTitle},
    NamedText{"verify", texts::kVerify},
    NamedText{"sendNewCode", texts::kSendNewCode},
    NamedText{"resendCode", texts::kResendCode},
    NamedText{"wrongAddress", texts::kWrongAddress},
    NamedText{"signupCancelled", texts::kSignupCancelled},
    NamedText{"startOver", texts::kStartOver},
    NamedText{"mailFailedTitle", texts::kMailFailedTitle},
    NamedText{"mailFailedBody", texts::kMailFailedBody},
    NamedText{"emailHelp", texts::kEmailHelp},
    NamedText{"username", texts::kUsername},
    NamedText{"usernameHelp", texts::kUsernameHelp},
    NamedText{"createAccountButton", texts::kCreateAccountButton},
    NamedText{"forgotTitle", texts::kForgotTitle},
    NamedText{"forgotLine", texts::kForgotLine},
    NamedText{"sendCode", texts::kSendCode},
    NamedText{"resetTitle", texts::kResetTitle},
    NamedText{"mostRecentCode", texts::kMostRecentCode},
    NamedText{"code", texts::kCode},
    NamedText{"requestNewCode", texts::kRequestNewCode},
    NamedText{"resetKeepsSessions", texts::kResetKeepsSessions},
    NamedText{"codeCancelledTitle", texts::kCodeCancelledTitle},
    NamedText{"codeCancelledBody", texts::kCodeCancelledBody},
    NamedText{"changePassword", texts::kChangePassword},
    NamedText{"currentPassword", texts::kCurrentPassword},
    NamedText{"changeAdvice", texts::kChangeAdvice},
    NamedText{"manageDevices", texts::kManageDevices},
    NamedText{"limitReached", texts::kLimitReached},
    NamedText{"cancel", texts::kCancel},
    NamedText{"signOutChosen", texts::kSignOutChosen},
    NamedText{"devices", texts::kDevices},
    NamedText{"couldNotLoad", texts::kCouldNotLoad},
    NamedText{"tryAgain", texts::kTryAgain},
    NamedText{"thisDevice", texts::kThisDevice},
    NamedText{"eraseAndRevoke", texts::kEraseAndRevoke},
    NamedText{"eraseBody", texts::kEraseBody},
    NamedText{"revokeTitle", texts::kRevokeTitle},
    NamedText{"signOutDevice", texts::kSignOutDevice},
    NamedText{"signOutSelf", texts::kSignOutSelf},
    NamedText{"block", texts::kBlock},
    NamedText{"unblock", texts::kUnblock},
    NamedText{"blockBody", texts::kBlockBody},
    NamedText{"blockedExplain", texts::kBlockedExplain},
    NamedText{"blockedEmpty", texts::kBlockedEmpty},
    NamedText{"blockedUsers", texts::kBlockedUsers},
};

}  // namespace kavru::account
