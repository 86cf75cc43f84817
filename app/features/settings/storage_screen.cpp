/*
 * Keeps the last successful read of the stored files and shows it twice: as nested sections
 * computed when asked, and as a flat row model rebuilt on each `changed`. A read sets either the
 * list or the failure flag and then emits `changed`, which drives both forms. Freeing looks the
 * file up in the list, removes it from the store, reports by toast and reads again, so the list is
 * not edited in place. Work that waits is tied to the facade's lifetime and ends with `OwnerGone`
 * once the facade is gone.
 */
#include "features/settings/storage_screen.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/time/clock.h"
#include "features/settings/settings_texts.h"
#include "features/settings/storage_rules.h"
#include "shared/theme/theme_controller.h"

namespace kavru::settings {

namespace {

QVariantList storageRowsOf(const std::vector<storage::MediaFile>& files) {
    QVariantList rows;
    for (const storage::MediaFile& file : files)
        rows << QVariantMap{{QStringLiteral("storageKey"), file.storageKey},
                            {QStringLiteral("conversationId"), file.conversationId},
                            {QStringLiteral("name"), file.filename},
                            {QStringLiteral("size"), humanBytes(file.sizeBytes)}};
    return rows;
}

// The texts are stored as UTF-8 bytes, so they are decoded here rather than taken as Latin-1.
QString storageText(const TextPair& pair, bool turkish) {
    return QString::fromUtf8(turkish ? pair.tr : pair.en);
}

}  // namespace

int StorageRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent must report 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant StorageRowsModel::data(const QModelIndex& index, int role) const {
    // Checked before the cast below, where a negative row would turn into a huge index.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case RowRole:
        // Headers and files share one row type, so roles that belong to the other sort give an
        // empty string: a file row has no title, a header no storage key.
        return row.section ? QStringLiteral("section") : QStringLiteral("file");
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case TitleRole:
        return row.title;
    case NoteRole:
        return row.note;
    case TotalRole:
        return row.total;
    case StorageKeyRole:
        return row.storageKey;
    case ConversationIdRole:
        return row.conversationId;
    case NameRole:
        return row.name;
    case SizeRole:
        return row.size;
    case LastRole:
        return row.last;
    default:
        return {};
    }
}

// Delegates bind to these names. A new role needs an entry here as well as a case in `data`.
QHash<int, QByteArray> StorageRowsModel::roleNames() const {
    return {{RowRole, "row"},
            {KindRole, "kind"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {NoteRole, "note"},
            {TotalRole, "total"},
            {StorageKeyRole, "storageKey"},
            {ConversationIdRole, "conversationId"},
            {NameRole, "name"},
            {SizeRole, "size"},
            {LastRole, "last"}};
}

void StorageRowsModel::replace(std::vector<Row> rows) {
    // The swap has to sit between the two reset calls, so that views drop what they know of the
    // old rows and ask again. A reset also spares working out which rows moved between sections.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

StorageBodyFacade::StorageBodyFacade(StoredMediaFiles& files, Clock& clock, ThemeController& theme,
                                     account::AccountNavigator& navigator, QObject* parent)
    : QObject(parent), store_(files), clock_(clock), theme_(theme), navigator_(navigator) {
    // First, so that the rows are new before anything else hears of a change.
    connect(this, &StorageBodyFacade::changed, this, &StorageBodyFacade::refreshRows);
    // A new language only rewords the list already held; the store is not read again.
    connect(&theme_, &ThemeController::languageChanged, this, &StorageBodyFacade::changed);
    spawn(read(), "stored media");
}

bool StorageBodyFacade::turkish() const {
    return isTurkishLocale(theme_.language());
}

bool StorageBodyFacade::empty() const {
    // False while loading and after a failure, since there is no list then. The split puts each
    // file in one of its two lists, so the time cannot change this answer.
    return files_ && MediaStorageSplit::of(*files_, QDateTime::fromMSecsSinceEpoch(clock_.nowMs())).isEmpty();
}

QVariantList StorageBodyFacade::sections() const {
    QVariantList out;
    if (!files_) return out;
    const bool tr = turkish();
    // The same held list can split differently later: a file expiring at 12:00 is refetchable at
    // 11:59 and an only copy from 12:00 on.
    const MediaStorageSplit split = MediaStorageSplit::of(*files_, QDateTime::fromMSecsSinceEpoch(clock_.nowMs()));
    if (!split.refetchable.empty())
        out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("refetchable")},
                           {QStringLiteral("key"), QStringLiteral("storage_section_refetchable")},
                           {QStringLiteral("title"), storageText(texts::kStorageRefetchable, tr)},
                           {QStringLiteral("note"), storageText(texts::kStorageRefetchableNote, tr)},
                           {QStringLiteral("total"), humanBytes(split.refetchableBytes())},
                           {QStringLiteral("files"), storageRowsOf(split.refetchable)}};
    if (!split.onlyCopy.empty())
        out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("onlyCopy")},
                           {QStringLiteral("key"), QStringLiteral("storage_section_only_copy")},
                           {QStringLiteral("title"), storageText(texts::kStorageOnlyCopy, tr)},
                           {QStringLiteral("note"), storageText(texts::kStorageOnlyCopyNote, tr)},
                           {QStringLiteral("total"), humanBytes(split.onlyCopyBytes())},
                           {QStringLiteral("files"), storageRowsOf(split.onlyCopy)}};
    return out;
}

// Rebuilds the flat rows from the held list, with the same order, keys and texts as `sections`; a
// change to one has to be made in the other too. The split is fixed at the time of this call, so a
// file that expires later changes section only at the next `changed`.
void StorageBodyFacade::refreshRows() {
    std::vector<StorageRowsModel::Row> rows;
    if (files_) {
        const bool tr = turkish();
        const MediaStorageSplit split = MediaStorageSplit::of(*files_, QDateTime::fromMSecsSinceEpoch(clock_.nowMs()));
        // Two more than the files, for the headers: three files over both sections make five rows.
        rows.reserve(files_->size() + 2);
        const auto addSection = [&](const std::vector<storage::MediaFile>& files, const QString& kind,
                                    const QString& key, const TextPair& title, const TextPair& note, int64_t bytes) {
            // No header without files. This also ensures that the row marked as last below is a
            // file of this section.
            if (files.empty()) return;
            StorageRowsModel::Row header;
            header.section = true;
            header.kind = kind;
            header.key = key;
            header.title = storageText(title, tr);
            header.note = storageText(note, tr);
            header.total = humanBytes(bytes);
            rows.push_back(std::move(header));
            for (const storage::MediaFile& file : files) {
                StorageRowsModel::Row row;
                // Repeated on each file row, so a delegate can tell an only copy without finding
                // its header.
                row.kind = kind;
                row.storageKey = file.storageKey;
                row.conversationId = file.conversationId;
                row.name = file.filename;
                row.size = humanBytes(file.sizeBytes);
                rows.push_back(std::move(row));
            }
            rows.back().last = true;
        };
        addSection(split.refetchable, QStringLiteral("refetchable"), QStringLiteral("storage_section_refetchable"),
                   texts::kStorageRefetchable, texts::kStorageRefetchableNote, split.refetchableBytes());
        addSection(split.onlyCopy, QStringLiteral("onlyCopy"), QStringLiteral("storage_section_only_copy"),
                   texts::kStorageOnlyCopy, texts::kStorageOnlyCopyNote, split.onlyCopyBytes());
    }
    // Runs without a list too, so a failed read clears the rows of the one before.
    rows_.replace(std::move(rows));
}

void StorageBodyFacade::reload() {
    // The old list or the failure stays in place until this read ends; `loading` is true only
    // before the first one has ended.
    spawn(read(), "stored media");
}

QCoro::Task<> StorageBodyFacade::read() {
    // Taken before the first wait. If the facade goes during it, `guarded` throws `OwnerGone` and
    // no member is touched afterwards.
    const auto guard = lifetime_.guard();
    try {
        auto reading = store_.allFiles();
        std::vector<storage::MediaFile> files = co_await guarded(guard, std::move(reading));
        files_ = std::move(files);
        failed_ = false;
    } catch (const OwnerGone&) {
        // Has to come before the catch-all, which would write to members of a facade that is gone.
        throw;
    } catch (...) {
        // The old list is dropped, so `failed` and a list are never held together.
        files_.reset();
        failed_ = true;
    }
    emit changed();
}

void StorageBodyFacade::free(const QString& storageKey, const QString& conversationId) {
    // Does nothing before a list is there, and nothing for a pair that is not in it, such as a
    // second press after the new read.
    if (!files_) return;
    for (const storage::MediaFile& file : *files_) {
        // Both values must match, so a file stored under the same key for another conversation is
        // left alone.
        if (file.storageKey == storageKey && file.conversationId == conversationId) {
            spawn(remove(file), "free stored media");
            return;
        }
    }
}

// Takes the file by value: the list it came from can be replaced by another read while the removal
// waits.
QCoro::Task<> StorageBodyFacade::remove(storage::MediaFile file) {
    const auto guard = lifetime_.guard();
    try {
        // The file goes even when the page has gone meanwhile; only the
        // toast and the new read are the page's.
        auto removing = store_.removeFile(file);
        co_await guarded(guard, std::move(removing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        const QString name = file.filename;
        emit toast(turkish() ? QStringLiteral("“") + name + QStringLiteral("” kaldırılamadı.")
                             : QStringLiteral("Couldn't free up “") + name + QStringLiteral("”."),
                   true);
        // The file is still listed, so there is nothing to read again.
        co_return;
    }
    // Taken from the copy, as the size recorded before the removal.
    const QString size = humanBytes(file.sizeBytes);
    emit toast(turkish() ? size + QStringLiteral(" yer açıldı.") : QStringLiteral("Freed ") + size + QLatin1Char('.'),
               false);
    // This read takes the file out of the rows. Should it fail, the page shows the failure even
    // though the file was freed.
    auto reading = read();
    co_await guarded(guard, std::move(reading));
}

QString StorageBodyFacade::onlyCopyQuestion(const QString& fileName) const {
    if (turkish())
        return QStringLiteral("“") + fileName +
               QStringLiteral("” artık sunucuda yok, bu yüzden tek kopyası bu cihazda. Silme işlemi geri alınamaz.");
    return QStringLiteral("“") + fileName +
           QStringLiteral(
               "” is no longer on the server, so this device holds the only copy. Deleting it cannot be undone.");
}

}  // namespace kavru::settings
