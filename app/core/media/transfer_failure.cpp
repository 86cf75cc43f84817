#include "core/media/transfer_failure.h"

#include "core/media/file_kinds.h"
#include "l10n/app_localizations.h"

#include <QHashFunctions>

namespace kavru::media {

namespace {

constexpr TextPair kTooLarge{"%1 is larger than the %2 limit.", "%1, %2 sınırından büyük."};
constexpr TextPair kUnreadableImage{"That image could not be read.", "Bu görsel okunamadı."};
constexpr TextPair kUnavailable{"This file is no longer available.", "Bu dosya artık mevcut değil."};
constexpr TextPair kUnopenable{"This file could not be opened.", "Bu dosya açılamadı."};
constexpr TextPair kPhotoUnopenable{"This photo could not be opened.", "Bu fotoğraf açılamadı."};
constexpr TextPair kStagingFull{"There is too much media already waiting to be sent.",
                                "Gönderilmeyi bekleyen çok fazla medya var."};
constexpr TextPair kLowDisk{"There is not enough free space on this device to send that file.",
                            "Bu cihazda o dosyayı göndermek için yeterli boş alan yok."};
constexpr TextPair kUploadExpired{"Your upload expired. Send it again.", "Yüklemenin süresi doldu. Tekrar gönder."};
constexpr TextPair kUploadGone{"That file is no longer waiting to be sent.", "Bu dosya artık gönderilmeyi beklemiyor."};
constexpr TextPair kUploadFailed{"The upload could not start.", "Yükleme başlatılamadı."};

}  // namespace

const char* problemName(AttachmentProblem problem) {
    switch (problem) {
    case AttachmentProblem::tooLarge:
        return "tooLarge";
    case AttachmentProblem::unreadableImage:
        return "unreadableImage";
    case AttachmentProblem::unavailable:
        return "unavailable";
    case AttachmentProblem::unopenable:
        return "unopenable";
    case AttachmentProblem::photoUnopenable:
        return "photoUnopenable";
    case AttachmentProblem::stagingFull:
        return "stagingFull";
    case AttachmentProblem::lowDisk:
        return "lowDisk";
    case AttachmentProblem::uploadExpired:
        return "uploadExpired";
    case AttachmentProblem::uploadGone:
        return "uploadGone";
    case AttachmentProblem::uploadFailed:
        return "uploadFailed";
    }
    return "unknown";
}

AttachmentTransferFailure::AttachmentTransferFailure(AttachmentProblem problem, AttachmentFailureKind kind,
                                                     QString name, int64_t limit)
    : problem_(problem),
      kind_(kind),
      name_(std::move(name)),
      limit_(limit),
      what_(std::string("AttachmentTransferFailure: ") + problemName(problem)) {}

AttachmentTransferFailure AttachmentTransferFailure::of(AttachmentProblem problem) {
    switch (problem) {
    case AttachmentProblem::unavailable:
        return {problem, AttachmentFailureKind::unavailable};
    case AttachmentProblem::unopenable:
    case AttachmentProblem::photoUnopenable:
        return {problem, AttachmentFailureKind::unreadable};
    default:
        return {problem, AttachmentFailureKind::failed};
    }
}

AttachmentTransferFailure AttachmentTransferFailure::tooLarge(QString name, int64_t limit) {
    return {AttachmentProblem::tooLarge, AttachmentFailureKind::failed, std::move(name), limit};
}

QString AttachmentTransferFailure::messageIn(const AppLocalizations& texts) const {
    switch (problem_) {
    case AttachmentProblem::tooLarge:
        return kTooLarge.pick(texts).arg(name_, formatByteSize(limit_));
    case AttachmentProblem::unreadableImage:
        return kUnreadableImage.pick(texts);
    case AttachmentProblem::unavailable:
        return kUnavailable.pick(texts);
    case AttachmentProblem::unopenable:
        return kUnopenable.pick(texts);
    case AttachmentProblem::photoUnopenable:
        return kPhotoUnopenable.pick(texts);
    case AttachmentProblem::stagingFull:
        return kStagingFull.pick(texts);
    case AttachmentProblem::lowDisk:
        return kLowDisk.pick(texts);
    case AttachmentProblem::uploadExpired:
        return kUploadExpired.pick(texts);
    case AttachmentProblem::uploadGone:
        return kUploadGone.pick(texts);
    case AttachmentProblem::uploadFailed:
        return kUploadFailed.pick(texts);
    }
    return kUploadFailed.pick(texts);
}

size_t qHash(const AttachmentTransferFailure& f, size_t seed) {
    return qHashMulti(seed, static_cast<int>(f.problem()), static_cast<int>(f.kind()), f.name(), f.limit());
}

}  // namespace kavru::media
