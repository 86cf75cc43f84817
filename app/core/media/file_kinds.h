#pragma once

// File names and sizes of attachments: extension, MIME type and kind of a
// name, the size limit of a kind, short human sizes, the refusal text for
// an oversized file, a name that is safe to create on disk, and whether a
// received file would run a program when opened.

#include "proto/chat.pb.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru {
class AppLocalizations;
}

namespace kavru::media {

inline constexpr int64_t kImageLimitBytes = 26214400;   // 25 MiB
inline constexpr int64_t kOtherLimitBytes = 104857600;  // 100 MiB
inline constexpr int kSafeNameMaxUnits = 120;

// The lower-case text after the last dot of the last path segment; "" when
// there is none or the dot ends the name.
QString lastExtension(const QString& name);
QString mimeForFilename(const QString& name);
chat::v1::AttachmentKind kindForFilename(const QString& name);
int64_t sizeLimitFor(chat::v1::AttachmentKind kind);

// "1023 B", "1.0 KB", "25.0 MB", "2.5 GB".
QString formatByteSize(int64_t bytes);

// The refusal text of a file above its kind's limit, or none.
std::optional<QString> overCapMessage(const AppLocalizations& texts, chat::v1::AttachmentKind kind, int64_t size,
                                      const QString& name);

// A name safe to create in a folder of ours: one segment, no control,
// reserved or direction-changing characters, no reserved device name, at
// most 120 UTF-16 units with the extension kept. Never empty.
QString sanitizeFilename(const QString& name);

// The extension when opening the file would run something, else none.
std::optional<QString> runnableTypeOf(const QString& name);

// Whether a MIME type names content that runs when opened (scripts,
// executables, desktop entries, packages); used where a file manager
// would go by content rather than by name.
bool isRunnableMimeType(const QString& mimeType);

}  // namespace kavru::media
