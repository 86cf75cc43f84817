#pragma once

// The emoji the application offers: groups in picker order, each emoji's
// skin-tone variants and its words per language, and a ranked word search.
// Read once per process from the bundled ":/assets/emoji/emoji.json" (made
// at build time by tools/emoji/make_emoji_catalogue.py) and never changed
// afterwards.

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "core/settings/other_prefs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru::emoji {

using kavru::SkinTone;

struct EmojiEntry {
    QString e;                             // the default form, as inserted and sent
    std::optional<QStringList> t;          // light … dark, when the emoji has tones
    std::map<QString, QStringList> words;  // language code → [name, keywords…]

    // The words in that language, else the "en" words.
    const QStringList& wordsIn(const QString& languageCode) const;
    QString nameIn(const QString& languageCode) const { return wordsIn(languageCode).value(0); }
    QString inTone(SkinTone tone) const;
};

struct EmojiGroup {
    QString id;
    std::vector<EmojiEntry> entries;
};

// A malformed catalogue text.
class EmojiCatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EmojiCatalogue {
public:
    // Throws EmojiCatalogueError when the text is not a catalogue.
    static EmojiCatalogue parse(const QByteArray& text);

    // An emoji's lookup key: the text without any U+FE0F.
    static QString keyOf(const QString& emoji);
    // The words of a text or query: split on runs of white space, colons
    // and commas, empty pieces dropped.
    static QStringList splitWords(const QString& text);

    const std::vector<EmojiGroup>& groups() const { return groups_; }
    // The entry of an emoji, its toned variants included; nullptr when none.
    const EmojiEntry* entryFor(const QString& emoji) const;
    // Entries matching every query word as a word prefix, best first: the
    // name starting with the whole query, then a name word starting with
    // the first query word, then the rest; catalogue order within a rank.
    std::vector<const EmojiEntry*> search(const QString& query, const QString& languageCode) const;
    // Builds the index of a language now (search does it on first use).
    void prepare(const QString& languageCode) const;
    int size() const { return static_cast<int>(flat_.size()); }

    EmojiCatalogue(EmojiCatalogue&&) = default;
    EmojiCatalogue& operator=(EmojiCatalogue&&) = default;

private:
    EmojiCatalogue() = default;

    struct Item {
        QString name;
        QStringList nameWords;
        QStringList words;  // name words, then keyword words, no repeats
    };
    const std::vector<Item>& indexOf(const QString& languageCode) const;

    std::vector<EmojiGroup> groups_;
    std::vector<const EmojiEntry*> flat_;  // catalogue order
    QHash<QString, const EmojiEntry*> byKey_;
    mutable std::map<QString, std::vector<Item>> indexes_;
};

// Where the catalogue's text comes from: the application bundle, or a fake.
class EmojiAssetSource {
public:
    virtual ~EmojiAssetSource() = default;
    // The asset's bytes; throws when it cannot be read.
    virtual QCoro::Task<QByteArray> read() = 0;
};

// The asset bundled into the application (":/assets/emoji/emoji.json").
class BundledEmojiAsset final : public EmojiAssetSource {
public:
    static constexpr const char* kPath = ":/assets/emoji/emoji.json";
    QCoro::Task<QByteArray> read() override;
};

// The one catalogue of the process. Concurrent loads share one read; a
// failed read is forgotten, so the next load reads again.
class EmojiCatalogueStore {
public:
    using Shared = std::shared_ptr<const EmojiCatalogue>;

    explicit EmojiCatalogueStore(EmojiAssetSource& source) : source_(source) {}

    QCoro::Task<Shared> load();
    // The catalogue once a read has succeeded, else nullptr; never waits.
    const Shared& loaded() const { return loaded_; }

private:
    QCoro::Task<Shared> readOnce();

    EmojiAssetSource& source_;
    Shared loaded_;
    SingleFlight<Shared> reading_;
    Lifetime lifetime_;
};

}  // namespace kavru::emoji
