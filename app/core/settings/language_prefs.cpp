#include "core/settings/language_prefs.h"

#include "base/async/guarded.h"
#include "core/settings/keychain_keys.h"
#include "core/settings/pref_load.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>

#include <utility>

namespace kavru {
namespace keys = keychain_keys;

std::optional<QString> languageChoiceCode(LanguageChoice choice) {
    switch (choice) {
    case LanguageChoice::en:
        return QStringLiteral("en");
    case LanguageChoice::tr:
        return QStringLiteral("tr");
    case LanguageChoice::system:
        break;
    }
    return std::nullopt;
}

const QStringList& offeredLanguageCodes() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("tr")};
    return codes;
}

namespace {

// Deprecated language subtags and their preferred values (IANA language
// subtag registry), as the toolkit's locale replaces them.
QString canonicalLanguage(const QString& code) {
    static const std::pair<const char*, const char*> replaced[] = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"}, {"adp", "dz"},
        {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"},
        {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"},
        {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"},
        {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"},
        {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"}, {"puz", "pub"},
        {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"},
        {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"},
        {"yuu", "yug"},
    };
    for (const auto& [from, to] : replaced) {
        if (code == QLatin1String(from)) return QString::fromLatin1(to);
    }
    return code;
}

// The language subtag of a locale name: "tr-TR" → "tr", "en_US.UTF-8" → "en".
QString languageOf(const QString& localeName) {
    QString code = localeName;
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    if (cut >= 0) code.truncate(cut);
    return canonicalLanguage(code);
}

}  // namespace

QString resolveEffectiveLanguage(const QStringList& systemLocales, const std::optional<QString>& chosenCode) {
    const QStringList& offered = offeredLanguageCodes();
    if (chosenCode && offered.contains(*chosenCode, Qt::CaseSensitive)) return *chosenCode;
    for (const QString& name : systemLocales) {
        const QString code = languageOf(name);
        if (offered.contains(code, Qt::CaseSensitive)) return code;
    }
    return QStringLiteral("en");
}

namespace {

class QtSystemLanguages final : public QObject, public SystemLanguages {
public:
    QtSystemLanguages() {
        if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    }
    QStringList preferredLocales() const override { return QLocale::system().uiLanguages(); }
    void watch(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange && onChange_) {
            onChange_();
        }
        return false;
    }

private:
    std::function<void()> onChange_;
};

}  // namespace

std::unique_ptr<SystemLanguages> makeQtSystemLanguages() {
    return std::make_unique<QtSystemLanguages>();
}

// ---- LanguageChoiceService

QCoro::Task<> LanguageChoiceService::load() {
    const LifetimeGuard guard = lifetime_.guard();
    const uint64_t setsBefore = sets_;
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::languageChoice));
    // The user chose while the item was being read: that choice stays.
    if (sets_ != setsBefore) co_return;
    LanguageChoice loaded = LanguageChoice::system;
    if (item.text == QStringLiteral("en"))
        loaded = LanguageChoice::en;
    else if (item.text == QStringLiteral("tr"))
        loaded = LanguageChoice::tr;
    choice_.set(loaded);
}

QCoro::Task<> LanguageChoiceService::setChoice(LanguageChoice choice) {
    ++sets_;
    choice_.set(choice);
    const std::optional<QString> text = languageChoiceCode(choice);
    co_await prefs::writeItem(store_, keys::languageChoice, text);
}

// ---- ThemeModeService

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

QCoro::Task<> ThemeModeService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> ThemeModeService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::themeMode));
    if (loaded_) co_return;
    ThemeMode mode = ThemeMode::system;
    if (item.text == QStringLiteral("light"))
        mode = ThemeMode::light;
    else if (item.text == QStringLiteral("dark"))
        mode = ThemeMode::dark;
    mode_.set(mode);
    loaded_ = true;
}

QCoro::Task<> ThemeModeService::setMode(ThemeMode mode) {
    if (loaded_ && mode == mode_.value()) co_return;
    loaded_ = true;
    mode_.set(mode);
    const std::optional<QString> text = themeModeName(mode);
    co_await prefs::writeItem(store_, keys::themeMode, text);
}

// ---- EffectiveLanguage

EffectiveLanguage::EffectiveLanguage(LanguageChoiceService& choice, SystemLanguages& system)
    : choice_(choice), system_(system) {}

Observable<QString>& EffectiveLanguage::observable() {
    if (!locale_) {
        locale_ = std::make_unique<Observable<QString>>(
            resolveEffectiveLanguage(system_.preferredLocales(), languageChoiceCode(choice_.choice())));
    }
    return *locale_;
}

QString EffectiveLanguage::locale() {
    return observable().value();
}

const AppLocalizations& EffectiveLanguage::localizations() {
    return lookupAppLocalizations(locale());
}

QCoro::Task<> EffectiveLanguage::load() {
    const LifetimeGuard guard = lifetime_.guard();
    co_await guarded(guard, choice_.load());
    if (!following_) {
        following_ = true;
        choiceChanges_ = choice_.observable().changes().listen([guard, this](const LanguageChoice&) {
            if (guard.alive()) update();
        });
        system_.watch([guard, this] {
            if (guard.alive()) didChangeLocales();
        });
    }
    update();
}

void EffectiveLanguage::didChangeLocales() {
    update();
}

void EffectiveLanguage::update() {
    observable().set(resolveEffectiveLanguage(system_.preferredLocales(), languageChoiceCode(choice_.choice())));
}

}  // namespace kavru
