#include "features/forwarding/report_form.h"

#include "base/async/spawn.h"
#include "core/network/refusal_texts.h"
#include "features/forwarding/forwarding_texts.h"
#include "shared/theme/theme_controller.h"

#include <QVariantMap>

namespace kavru::forwarding {

namespace {

constexpr ReportReason kReasons[] = {ReportReason::spam,     ReportReason::harassment,    ReportReason::hate,
                                     ReportReason::sexual,   ReportReason::violence,      ReportReason::childSafety,
                                     ReportReason::selfHarm, ReportReason::impersonation, ReportReason::other};

}  // namespace

std::optional<ReportReason> reasonOfWire(const QString& wire) {
    for (ReportReason reason : kReasons)
        if (wire == QLatin1String(wireName(reason))) return reason;
    return std::nullopt;
}

ReportFormFacade::ReportFormFacade(ReportSending& api, ThemeController& theme,
                                   std::function<bool(const QString&)> isBlocked, QObject* parent)
    : QObject(parent), api_(api), theme_(theme), isBlocked_(std::move(isBlocked)) {
    connect(&theme_, &ThemeController::languageChanged, this, &ReportFormFacade::languageChanged);
}

ReportFormFacade::~ReportFormFacade() = default;

void ReportFormFacade::setSubject(ReportSubject subject) {
    subject_ = std::move(subject);
    offersBlock_ = subject_->person && isBlocked_ && !isBlocked_(subject_->person->userId);
    emit readyChanged();
    emit changed();
}

QVariantList ReportFormFacade::reasons() const {
    QVariantList out;
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    for (ReportReason reason : kReasons)
        out << QVariantMap{{QStringLiteral("wire"), QString::fromLatin1(wireName(reason))},
                           {QStringLiteral("label"), reasonLabel(reason, texts)}};
    return out;
}

QString ReportFormFacade::reason() const {
    return reason_ ? QString::fromLatin1(wireName(*reason_)) : QString();
}

void ReportFormFacade::setReason(const QString& wire) {
    if (sending_) return;
    const std::optional<ReportReason> next = reasonOfWire(wire);
    if (!next || next == reason_) return;
    reason_ = next;
    emit changed();
}

void ReportFormFacade::setWords(const QString& text) {
    if (sending_) return;
    const QString capped = text.left(kReportWordsLimit);
    if (capped == words_) return;
    words_ = capped;
    emit changed();
}

QString ReportFormFacade::evidenceTitle() const {
    return hasEvidence() ? evidenceSwitchTitle(theme_.language(), static_cast<int>(subject_->evidence.size()))
                         : QString();
}

QVariantList ReportFormFacade::evidence() const {
    QVariantList out;
    if (!subject_) return out;
    for (const ReportEvidenceItem& item : subject_->evidence) {
        QStringList files;
        for (const QString& name : item.attachments) files << texts::kFileNamed.pick(theme_.language()).arg(name);
        out << QVariantMap{
            {QStringLiteral("headline"), evidenceHeadline(theme_.language(), item, theme_.use24HourClock())},
            {QStringLiteral("text"), item.text},
            {QStringLiteral("files"), files}};
    }
    return out;
}

void ReportFormFacade::setIncludeEvidence(bool on) {
    if (sending_ || on == includeEvidence_) return;
    includeEvidence_ = on;
    emit changed();
}

bool ReportFormFacade::offersBlock() const {
    return offersBlock_;
}

QString ReportFormFacade::alsoBlockLabel() const {
    if (!subject_ || !subject_->person) return {};
    return texts::kAlsoBlock.pick(theme_.language()).arg(subject_->person->label);
}

void ReportFormFacade::setAlsoBlock(bool on) {
    if (sending_ || on == alsoBlock_) return;
    alsoBlock_ = on && offersBlock_;
    emit changed();
}

QString ReportFormFacade::personId() const {
    return subject_ && subject_->person ? subject_->person->userId : QString();
}

QString ReportFormFacade::personHandle() const {
    return subject_ && subject_->person ? subject_->person->handle.value_or(QString()) : QString();
}

void ReportFormFacade::send() {
    if (!canSend()) return;
    sending_ = true;
    failure_.clear();
    emit changed();
    std::vector<ReportEvidenceItem> evidence;
    if (includeEvidence_) evidence = subject_->evidence;
    spawn(request(lifetime_.guard(), subject_->target, std::move(evidence), *reason_, words_), "report");
}

QCoro::Task<> ReportFormFacade::request(LifetimeGuard guard, ReportTarget target,
                                        std::vector<ReportEvidenceItem> evidence, ReportReason reason, QString words) {
    std::exception_ptr error;
    try {
        auto sending = api_.report(std::move(target), std::move(evidence), reason, std::move(words));
        co_await guarded(guard, std::move(sending));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    sending_ = false;
    if (error) {
        failure_ = apiFailureLine(lookupAppLocalizations(theme_.language()), error);
        emit changed();
        co_return;
    }
    emit changed();
    emit sent(alsoBlock_);
}

}  // namespace kavru::forwarding
