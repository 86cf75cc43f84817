#include "shared/theme/design_fonts.h"

#include "base/log/log.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

#include <mutex>

namespace kavru {

QStringList loadDesignFonts() {
    static QStringList families;
    static std::once_flag once;
    std::call_once(once, [] {
        const QDir dir(QStringLiteral(":/kavru/fonts"));
        const QStringList files = dir.entryList(
            {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0) {
                log::warning("Fonts", QStringLiteral("could not load %1").arg(file));
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!families.contains(family)) families << family;
            }
        }
#ifdef KAVRU_EMOJI_FONT_PATH
        // The colour emoji font is large; it is read from the installed
        // system package rather than carried in the program.
        const QString emoji = QStringLiteral(KAVRU_EMOJI_FONT_PATH);
        if (QFile::exists(emoji)) {
            const int id = QFontDatabase::addApplicationFont(emoji);
            if (id >= 0) families << QFontDatabase::applicationFontFamilies(id);
        }
#endif
    });
    return families;
}

}  // namespace kavru
