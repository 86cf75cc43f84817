#include "core/media/file_kinds.h"

#include "core/media/transfer_failure.h"

#include <QHash>
#include <QSet>

#include <array>

namespace kavru::media {

namespace {

const QHash<QString, QString>& mimeTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const std::pair<const char*, const char*> rows[] = {
            {"jpg", "image/jpeg"},
            {"jpeg", "image/jpeg"},
            {"png", "image/png"},
            {"gif", "image/gif"},
            {"webp", "image/webp"},
            {"bmp", "image/bmp"},
            {"heic", "image/heic"},
            {"heif", "image/heif"},
            {"avif", "image/avif"},
            {"tif", "image/tiff"},
            {"tiff", "image/tiff"},
            {"svg", "image/svg+xml"},
            {"mp4", "video/mp4"},
            {"m4v", "video/x-m4v"},
            {"mov", "video/quicktime"},
            {"mkv", "video/x-matroska"},
            {"webm", "video/webm"},
            {"avi", "video/x-msvideo"},
            {"wmv", "video/x-ms-wmv"},
            {"flv", "video/x-flv"},
            {"3gp", "video/3gpp"},
            {"3g2", "video/3gpp2"},
            {"mpg", "video/mpeg"},
            {"mpeg", "video/mpeg"},
            {"ts", "video/mp2t"},
            {"mp3", "audio/mpeg"},
            {"m4a", "audio/mp4"},
            {"aac", "audio/aac"},
            {"wav", "audio/wav"},
            {"ogg", "audio/ogg"},
            {"opus", "audio/opus"},
            {"flac", "audio/flac"},
            {"pdf", "application/pdf"},
            {"txt", "text/plain"},
            {"md", "text/markdown"},
            {"csv", "text/csv"},
            {"rtf", "application/rtf"},
            {"html", "text/html"},
            {"htm", "text/html"},
            {"xml", "application/xml"},
            {"json", "application/json"},
            {"doc", "application/msword"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"xls", "application/vnd.ms-excel"},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"ppt", "application/vnd.ms-powerpoint"},
            {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
            {"zip", "application/zip"},
            {"rar", "application/vnd.rar"},
            {"7z", "application/x-7z-compressed"},
            {"tar", "application/x-tar"},
            {"gz", "application/gzip"},
            {"exe", "application/x-msdownload"},
            {"msi", "application/x-msdownload"},
            {"bat", "application/x-bat"},
            {"cmd", "application/x-bat"},
            {"sh", "application/x-sh"},
            {"apk", "application/vnd.android.package-archive"},
            {"jar", "application/java-archive"},
            {"dmg", "application/x-apple-diskimage"},
            {"deb", "application/vnd.debian.binary-package"},
            {"app", "application/octet-stream"},
        };
        for (const auto& [ext, mime] : rows) t.insert(QString::fromLatin1(ext), QString::fromLatin1(mime));
        return t;
    }();
    return table;
}

// Names that run something when opened: the product's own list, plus what
// runs when opened on Linux desktops (desktop entries, self-running images
// and installers, scripts, and Windows programs a compatibility layer runs).
const QSet<QString>& runnableExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* ext :
             {"app", "command", "tool", "terminal", "sh", "jar", "webloc", "inetloc", "fileloc", "afploc", "ftploc",
              "mailloc", "newsloc", "atloc", "pkg", "mpkg", "dmg", "scpt", "scptd", "applescript", "workflow", "action",
              "shortcut", "mobileconfig", "configprofile", "prefpane", "saver", "osax", "qtz",
              // Linux
              "desktop", "appimage", "run", "bin", "py", "deb", "rpm", "flatpak", "flatpakref", "flatpakrepo", "snap",
              "exe", "msi", "com", "bat", "cmd", "scr"})
            s.insert(QString::fromLatin1(ext));
        return s;
    }();
    return set;
}

QString lastSegment(const QString& name) {
    const int cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return cut < 0 ? name : name.mid(cut + 1);
}

bool isRemovedChar(char16_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        break;
    }
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isReservedDevice(const QString& stem) {
    static const QSet<QString> names = [] {
        QSet<QString> s{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 0; i <= 9; ++i) {
            s.insert(QStringLiteral("COM%1").arg(i));
            s.insert(QStringLiteral("LPT%1").arg(i));
        }
        return s;
    }();
    return names.contains(stem.toUpper());
}

}  // namespace

QString lastExtension(const QString& name) {
    const QString base = lastSegment(name);
    const int dot = base.lastIndexOf(u'.');
    if (dot < 0 || dot == base.size() - 1) return {};
    return base.mid(dot + 1).toLower();
}

QString mimeForFilename(const QString& name) {
    return mimeTable().value(lastExtension(name), QStringLiteral("application/octet-stream"));
}

chat::v1::AttachmentKind kindForFilename(const QString& name) {
    const QString mime = mimeForFilename(name);
    if (mime.startsWith(QLatin1String("image/"))) return chat::v1::ATTACHMENT_KIND_IMAGE;
    if (mime.startsWith(QLatin1String("video/"))) return chat::v1::ATTACHMENT_KIND_VIDEO;
    return chat::v1::ATTACHMENT_KIND_FILE;
}

int64_t sizeLimitFor(chat::v1::AttachmentKind kind) {
    return kind == chat::v1::ATTACHMENT_KIND_IMAGE ? kImageLimitBytes : kOtherLimitBytes;
}

QString formatByteSize(int64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    static const std::array<const char*, 3> units{"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

std::optional<QString> overCapMessage(const AppLocalizations& texts, chat::v1::AttachmentKind kind, int64_t size,
                                      const QString& name) {
    const int64_t limit = sizeLimitFor(kind);
    if (size <= limit) return std::nullopt;
    return AttachmentTransferFailure::tooLarge(name, limit).messageIn(texts);
}

QString sanitizeFilename(const QString& name) {
    QString out;
    const QString base = lastSegment(name);
    out.reserve(base.size());
    for (const QChar ch : base) {
        if (!isRemovedChar(ch.unicode())) out.append(ch);
    }
    int end = out.size();
    while (end > 0 && (out[end - 1] == u'.' || out[end - 1] == u' ')) --end;
    out = out.left(end).trimmed();
    if (out.isEmpty()) return QStringLiteral("file");
    const int firstDot = out.indexOf(u'.');
    if (isReservedDevice(firstDot < 0 ? out : out.left(firstDot))) out.prepend(u'_');
    if (out.size() <= kSafeNameMaxUnits) return out;
    const int dot = out.lastIndexOf(u'.');
    const QString ext = dot > 0 ? out.mid(dot) : QString();
    if (ext.size() >= kSafeNameMaxUnits) return out.left(kSafeNameMaxUnits);
    return out.left(kSafeNameMaxUnits - ext.size()) + ext;
}

std::optional<QString> runnableTypeOf(const QString& name) {
    const QString ext = lastExtension(sanitizeFilename(name));
    if (runnableExtensions().contains(ext)) return ext;
    return std::nullopt;
}

bool isRunnableMimeType(const QString& mimeType) {
    static const QSet<QString> types{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-sh"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-ms-ne-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-bat"),
        QStringLiteral("application/x-python"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.flatpak.repo"),
        QStringLiteral("application/vnd.snap"),
    };
    return types.contains(mimeType);
}

}  // namespace kavru::media
