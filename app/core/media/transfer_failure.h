#pragma once

// The one failure of the media layer that users see, and its sentences.

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavru {
class AppLocalizations;
}

namespace kavru::media {

enum class AttachmentProblem {
    tooLarge,
    unreadableImage,
    unavailable,
    unopenable,
    photoUnopenable,
    stagingFull,
    lowDisk,
    uploadExpired,
    uploadGone,
    uploadFailed,
};

// A failed transfer, a file the service no longer has, or one that cannot
// be decrypted or verified.
enum class AttachmentFailureKind { failed, unavailable, unreadable };

const char* problemName(AttachmentProblem problem);

class AttachmentTransferFailure : public std::exception {
public:
    AttachmentTransferFailure(AttachmentProblem problem, AttachmentFailureKind kind, QString name = {},
                              int64_t limit = 0);

    // The failure with the kind each problem is raised with.
    static AttachmentTransferFailure of(AttachmentProblem problem);
    static AttachmentTransferFailure tooLarge(QString name, int64_t limit);

    AttachmentProblem problem() const noexcept { return problem_; }
    AttachmentFailureKind kind() const noexcept { return kind_; }
    const QString& name() const noexcept { return name_; }
    int64_t limit() const noexcept { return limit_; }

    // The sentence in the language of `texts`.
    QString messageIn(const AppLocalizations& texts) const;

    // "AttachmentTransferFailure: <problem>".
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const AttachmentTransferFailure& o) const {
        return problem_ == o.problem_ && kind_ == o.kind_ && name_ == o.name_ && limit_ == o.limit_;
    }

private:
    AttachmentProblem problem_;
    AttachmentFailureKind kind_;
    QString name_;
    int64_t limit_;
    std::string what_;
};

size_t qHash(const AttachmentTransferFailure& f, size_t seed = 0);

}  // namespace kavru::media
