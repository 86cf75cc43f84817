/*
 * Reads the index first, then the file named on each of its lines, and keeps the index's order.
 * Nothing is reported to the caller: an unreadable file reads as empty text, and its line is
 * skipped.
 */
#include "features/settings/licence_notices.h"

#include <QDir>
#include <QFile>

namespace kavru::settings {

namespace {

QString readNoticeText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

std::vector<LicenceNotice> readLicenceNotices(const QString& folder) {
    const QDir dir(folder);
    const QString index = readNoticeText(dir.filePath(QStringLiteral("index")));
    std::vector<LicenceNotice> notices;
    for (const QString& line : index.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips a line with no tab (-1) and one with nothing before it (0); "zlib.txt", a tab and
        // "zlib" give 8.
        if (tab <= 0) continue;
        const QString fileName = line.left(tab).trimmed();
        const QString name = line.mid(tab + 1).trimmed();
        // Only a file of the folder itself.
        if (name.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.'))) continue;
        QString text = readNoticeText(dir.filePath(fileName));
        if (text.trimmed().isEmpty()) continue;
        notices.push_back({name, std::move(text)});
    }
    return notices;
}

}  // namespace kavru::settings
