#include "shared/emoji/emoji_catalogue.h"

#include "base/json/json.h"
#include "core/text/turkish_case.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace kavru::emoji {

namespace {

const QString kEnglish = QStringLiteral("en");

[[noreturn]] void fail(const QString& what) {
    throw EmojiCatalogueError(what.toStdString());
}

QString stringOf(const Json& value, const QString& what) {
    if (!value.is_string()) fail(what + QStringLiteral(" is not a string"));
    return QString::fromStdString(value.get<std::string>());
}

QStringList stringsOf(const Json& value, const QString& what) {
    if (!value.is_array()) fail(what + QStringLiteral(" is not a list of strings"));
    QStringList out;
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const Json& item : value) out.append(stringOf(item, what));
    return out;
}

}  // namespace

const QStringList& EmojiEntry::wordsIn(const QString& languageCode) const {
    auto it = words.find(languageCode);
    if (it == words.end()) it = words.find(kEnglish);
    static const QStringList none;
    return it == words.end() ? none : it->second;
}

QString EmojiEntry::inTone(SkinTone tone) const {
    const int position = static_cast<int>(tone) - 1;
    if (!t || position < 0 || position >= t->size()) return e;
    return t->at(position);
}

QString EmojiCatalogue::keyOf(const QString& emoji) {
    QString key = emoji;
    key.remove(QChar(0xFE0F));
    return key;
}

QStringList EmojiCatalogue::splitWords(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s:,]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.split(separators, Qt::SkipEmptyParts);
}

EmojiCatalogue EmojiCatalogue::parse(const QByteArray& text) {
    Json root;
    try {
        root = parseJson(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    } catch (const JsonReadError& error) {
        fail(QStringLiteral("not JSON: ") + QString::fromUtf8(error.what()));
    }
    if (!root.is_object()) fail(QStringLiteral("the catalogue is not an object"));
    const auto unicode = root.find("unicode");
    if (unicode == root.end() || !unicode->is_string()) fail(QStringLiteral("\"unicode\" is not a string"));
    const auto groups = root.find("groups");
    if (groups == root.end() || !groups->is_array()) fail(QStringLiteral("\"groups\" is not a list"));

    EmojiCatalogue catalogue;
    catalogue.groups_.reserve(groups->size());
    for (const Json& group : *groups) {
        if (!group.is_object()) fail(QStringLiteral("a group is not an object"));
        const auto id = group.find("id");
        const auto list = group.find("emoji");
        if (id == group.end()) fail(QStringLiteral("a group has no \"id\""));
        if (list == group.end() || !list->is_array()) fail(QStringLiteral("a group's \"emoji\" is not a list"));
        EmojiGroup out{stringOf(*id, QStringLiteral("a group's \"id\"")), {}};
        out.entries.reserve(list->size());
        for (const Json& item : *list) {
            if (!item.is_object()) fail(QStringLiteral("an emoji of ") + out.id + QStringLiteral(" is not an object"));
            EmojiEntry entry;
            bool hasEmoji = false;
            for (auto member = item.begin(); member != item.end(); ++member) {
                const QString key = QString::fromStdString(member.key());
                if (key == QLatin1String("e")) {
                    entry.e = stringOf(member.value(), QStringLiteral("\"e\""));
                    hasEmoji = true;
                } else if (key == QLatin1String("t")) {
                    entry.t = stringsOf(member.value(), QStringLiteral("\"t\""));
                } else {
                    QStringList words = stringsOf(member.value(), QLatin1Char('"') + key + QLatin1Char('"'));
                    if (words.isEmpty()) fail(QStringLiteral("the words \"%1\" of an emoji are empty").arg(key));
                    entry.words.emplace(key, std::move(words));
                }
            }
            if (!hasEmoji) fail(QStringLiteral("an emoji of ") + out.id + QStringLiteral(" has no \"e\""));
            if (!entry.words.contains(kEnglish)) fail(entry.e + QStringLiteral(" has no \"en\" words"));
            out.entries.push_back(std::move(entry));
        }
        catalogue.groups_.push_back(std::move(out));
    }
    // The entries stay where they are from here on: point at them.
    for (const EmojiGroup& group : catalogue.groups_) {
        for (const EmojiEntry& entry : group.entries) {
            catalogue.flat_.push_back(&entry);
            catalogue.byKey_.insert(keyOf(entry.e), &entry);
            if (entry.t) {
                for (const QString& variant : *entry.t) catalogue.byKey_.insert(keyOf(variant), &entry);
            }
        }
    }
    return catalogue;
}

const EmojiEntry* EmojiCatalogue::entryFor(const QString& emoji) const {
    return byKey_.value(keyOf(emoji), nullptr);
}

const std::vector<EmojiCatalogue::Item>& EmojiCatalogue::indexOf(const QString& languageCode) const {
    auto it = indexes_.find(languageCode);
    if (it != indexes_.end()) return it->second;
    std::vector<Item> items;
    items.reserve(flat_.size());
    for (const EmojiEntry* entry : flat_) {
        const QStringList& words = entry->wordsIn(languageCode);
        Item item;
        item.name = foldForSearch(words.value(0));
        item.nameWords = splitWords(item.name);
        item.words = item.nameWords;
        for (qsizetype i = 1; i < words.size(); ++i) {
            for (const QString& word : splitWords(foldForSearch(words[i]))) {
                if (!item.words.contains(word)) item.words.append(word);
            }
        }
        items.push_back(std::move(item));
    }
    return indexes_.emplace(languageCode, std::move(items)).first->second;
}

void EmojiCatalogue::prepare(const QString& languageCode) const {
    indexOf(languageCode);
}

std::vector<const EmojiEntry*> EmojiCatalogue::search(const QString& query, const QString& languageCode) const {
    const QString folded = foldForSearch(query.trimmed());
    const QStringList queryWords = splitWords(folded);
    if (queryWords.isEmpty()) return {};
    const std::vector<Item>& index = indexOf(languageCode);
    std::array<std::vector<const EmojiEntry*>, 3> ranks;
    for (size_t i = 0; i < index.size(); ++i) {
        const Item& item = index[i];
        const bool matches = std::all_of(queryWords.begin(), queryWords.end(), [&](const QString& q) {
            return std::any_of(item.words.begin(), item.words.end(),
                               [&](const QString& word) { return word.startsWith(q); });
        });
        if (!matches) continue;
        int rank = 2;
        if (item.name.startsWith(folded)) {
            rank = 0;
        } else if (std::any_of(item.nameWords.begin(), item.nameWords.end(),
                               [&](const QString& word) { return word.startsWith(queryWords.first()); })) {
            rank = 1;
        }
        ranks[static_cast<size_t>(rank)].push_back(flat_[i]);
    }
    std::vector<const EmojiEntry*> out = std::move(ranks[0]);
    out.insert(out.end(), ranks[1].begin(), ranks[1].end());
    out.insert(out.end(), ranks[2].begin(), ranks[2].end());
    return out;
}

QCoro::Task<QByteArray> BundledEmojiAsset::read() {
    QFile file(QString::fromLatin1(kPath));
    if (!file.open(QIODevice::ReadOnly)) {
        throw EmojiCatalogueError(std::string("the emoji asset cannot be read: ") + kPath);
    }
    co_return file.readAll();
}

QCoro::Task<EmojiCatalogueStore::Shared> EmojiCatalogueStore::load() {
    if (loaded_) {
        const Shared kept = loaded_;  // `co_return loaded_;` would move it out
        co_return kept;
    }
    auto read = [this]() { return readOnce(); };
    auto pending = reading_.run(read);
    co_return co_await std::move(pending);
}

QCoro::Task<EmojiCatalogueStore::Shared> EmojiCatalogueStore::readOnce() {
    const LifetimeGuard guard = lifetime_.guard();
    auto reading = source_.read();
    const QByteArray text = co_await std::move(reading);
    auto catalogue = std::make_shared<const EmojiCatalogue>(EmojiCatalogue::parse(text));
    if (guard.alive()) loaded_ = catalogue;
    co_return catalogue;
}

}  // namespace kavru::emoji
