/*
 * Turns what was entered for a command's blanks into JSON arguments. Entries are stored as given
 * and converted only when read: valueOf sends typed text to typedBlankValue and picks to picked.
 * The checks isInvalid and ready and the output of wireBlanks all rest on valueOf, so they agree
 * on what converts. Each change goes through with(), which copies the entries into a new draft.
 */
#include "shared/composer/command_draft.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <limits>

namespace kavru {
namespace {

const QRegularExpression& wholePattern() {
    // `$` also matches before a final newline; typedBlankValue trims the text before it gets here.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    return pattern;
}

const QRegularExpression& numberPattern() {
    // Accepts "5", "5.", ".5" and "1,5", but not a lone "." or two separators as in "1,000.5".
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    return pattern;
}

// Only ASCII digits convert; other Unicode digits match \d but are no number.
bool asciiOnly(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) return false;
    }
    return true;
}

std::optional<Json> wholeNumber(const QString& text) {
    if (!wholePattern().match(text).hasMatch() || !asciiOnly(text)) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // The pattern sets no limit on length, so this catches overflow: 9223372036854775808 is one
    // too large for 64 bits and gives nothing.
    if (!ok) return std::nullopt;
    return Json(static_cast<int64_t>(value));
}

std::optional<Json> number(const QString& text) {
    if (!numberPattern().match(text).hasMatch() || !asciiOnly(text)) return std::nullopt;
    QString written = text;
    const qsizetype comma = written.indexOf(QLatin1Char(','));
    // A comma is a decimal mark, not a thousands mark: "1,5" becomes 1.5 and "1,000" becomes 1.
    if (comma >= 0) written[comma] = QLatin1Char('.');
    // Without a separator the value stays an integer in JSON, so "7" gives 7 and not 7.0. Digits
    // too many for 64 bits fall through to the double below, where wholeNumber would give nothing.
    if (!written.contains(QLatin1Char('.'))) {
        bool ok = false;
        const qlonglong value = written.toLongLong(&ok, 10);
        if (ok) return Json(static_cast<int64_t>(value));
    }
    // "5." and ".5" are numbers too; the C locale reads them.
    bool ok = false;
    const double value = QLocale::c().toDouble(written, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return Json(value);
}

bool isChoice(const CommandBlank& blank, const QString& text) {
    return blank.choices.contains(text, Qt::CaseSensitive);
}

// Checks a pick against the blank's kind again, so a string "true" for a yesNo blank gives
// nothing. A string picked for a typed kind is converted like typed text: "12" for a wholeNumber
// blank becomes the number 12.
std::optional<Json> picked(const CommandBlank& blank, const Json& value) {
    switch (blank.kind) {
    case BlankKind::yesNo:
        if (value.is_boolean()) return value;
        return std::nullopt;
    case BlankKind::choice:
        if (value.is_string() && isChoice(blank, QString::fromStdString(value.get<std::string>()))) return value;
        return std::nullopt;
    case BlankKind::member:
    case BlankKind::channel:
    case BlankKind::role:
        if (value.is_string() && !value.get<std::string>().empty()) return value;
        return std::nullopt;
    case BlankKind::text:
    case BlankKind::wholeNumber:
    case BlankKind::number:
        if (value.is_string())
            return CommandDraft::typedBlankValue(blank, QString::fromStdString(value.get<std::string>()));
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

CommandDraft::CommandDraft(CommandBot bot, BotCommand command, std::vector<std::pair<QString, BlankEntry>> entries)
    : bot_(std::move(bot)), command_(std::move(command)), entries_(std::move(entries)) {}

const BlankEntry* CommandDraft::entryOf(const QString& name) const {
    for (const auto& [key, entry] : entries_) {
        if (key == name) return &entry;
    }
    return nullptr;
}

// No entry means removal. A known name is replaced in place and keeps its position, a new one goes
// to the end. Names are not checked against the command; wireBlanks leaves out those it lacks.
CommandDraft CommandDraft::with(const QString& name, std::optional<BlankEntry> entry) const {
    auto entries = entries_;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (!entry) {
        if (it != entries.end()) entries.erase(it);
    } else if (it != entries.end()) {
        it->second = std::move(*entry);
    } else {
        entries.emplace_back(name, std::move(*entry));
    }
    return CommandDraft(bot_, command_, std::move(entries));
}

CommandDraft CommandDraft::withText(const QString& name, const QString& text) const {
    return with(name, BlankEntry(TypedEntry{text}));
}

CommandDraft CommandDraft::withPick(const QString& name, Json value, const QString& label) const {
    return with(name, BlankEntry(PickedEntry{std::move(value), label}));
}

CommandDraft CommandDraft::cleared(const QString& name) const {
    return with(name, std::nullopt);
}

// Text for a numeric blank is stored even if it does not convert: "abc" then counts as given and
// invalid. A choice must match exactly, case included, or the draft comes back unchanged, as it
// does for kinds that need a pick.
CommandDraft CommandDraft::withFirstBlank(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (command_.blanks.empty() || trimmed.isEmpty()) return *this;
    const auto& first = command_.blanks.front();
    switch (first.kind) {
    case BlankKind::text:
    case BlankKind::wholeNumber:
    case BlankKind::number:
        return withText(first.name, trimmed);
    case BlankKind::choice:
        if (isChoice(first, trimmed)) return withPick(first.name, Json(trimmed.toStdString()), trimmed);
        return *this;
    default:
        return *this;
    }
}

std::optional<Json> CommandDraft::typedBlankValue(const CommandBlank& blank, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    switch (blank.kind) {
    case BlankKind::text:
        return Json(trimmed.toStdString());
    case BlankKind::wholeNumber:
        return wholeNumber(trimmed);
    case BlankKind::number:
        return number(trimmed);
    case BlankKind::choice:
        if (isChoice(blank, trimmed)) return Json(trimmed.toStdString());
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// A pick counts as given whatever its value, while typed text of spaces alone does not. This lets
// isInvalid tell an empty blank from a wrong one.
bool CommandDraft::isGiven(const CommandBlank& blank) const {
    const auto* entry = entryOf(blank.name);
    if (!entry) return false;
    if (std::holds_alternative<PickedEntry>(*entry)) return true;
    return !std::get<TypedEntry>(*entry).text.trimmed().isEmpty();
}

std::optional<Json> CommandDraft::valueOf(const CommandBlank& blank) const {
    const auto* entry = entryOf(blank.name);
    if (!entry) return std::nullopt;
    if (const auto* typed = std::get_if<TypedEntry>(entry)) return typedBlankValue(blank, typed->text);
    return picked(blank, std::get<PickedEntry>(*entry).value);
}

bool CommandDraft::isInvalid(const CommandBlank& blank) const {
    return isGiven(blank) && !valueOf(blank);
}

// An optional blank may stay empty, but one holding text that does not convert still holds the
// command back.
bool CommandDraft::ready() const {
    for (const auto& blank : command_.blanks) {
        if (isInvalid(blank)) return false;
        if (blank.required && !valueOf(blank)) return false;
    }
    return true;
}

// Entries that do not convert are dropped without a sign, so ready() has to be asked before
// sending.
Json CommandDraft::wireBlanks() const {
    Json out = Json::object();
    for (const auto& blank : command_.blanks) {
        if (auto value = valueOf(blank)) out[blank.name.toStdString()] = std::move(*value);
    }
    return out;
}

bool CommandDraft::operator==(const CommandDraft& other) const {
    // The entries' order counts: the same values first entered in another order make unequal
    // drafts.
    return bot_.userId == other.bot_.userId && command_.name == other.command_.name && entries_ == other.entries_;
}

}  // namespace kavru
