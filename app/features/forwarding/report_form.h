#pragma once

// The report sheet's form: nine reasons, optional words (at most 500
// characters), the evidence with its switch and preview, the "also block"
// choice, and the request with its failure line. Sending disables every
// control; a failure re-enables them and keeps the choices.

#include "features/forwarding/forwarding_ports.h"
#include "features/forwarding/report_evidence.h"

#include <QObject>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#endif

namespace kavru {
class ThemeController;
}

namespace kavru::forwarding {

class ReportFormFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString title READ title NOTIFY readyChanged)
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY languageChanged)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(QString words READ words WRITE setWords NOTIFY changed)
    Q_PROPERTY(int wordsLimit READ wordsLimit CONSTANT)
    Q_PROPERTY(bool hasEvidence READ hasEvidence NOTIFY readyChanged)
    Q_PROPERTY(QString evidenceTitle READ evidenceTitle NOTIFY readyChanged)
    Q_PROPERTY(QVariantList evidence READ evidence NOTIFY readyChanged)
    Q_PROPERTY(bool includeEvidence READ includeEvidence WRITE setIncludeEvidence NOTIFY changed)
    Q_PROPERTY(bool offersBlock READ offersBlock NOTIFY readyChanged)
    Q_PROPERTY(QString alsoBlockLabel READ alsoBlockLabel NOTIFY readyChanged)
    Q_PROPERTY(bool alsoBlock READ alsoBlock WRITE setAlsoBlock NOTIFY changed)
    Q_PROPERTY(QString personId READ personId NOTIFY readyChanged)
    Q_PROPERTY(QString personHandle READ personHandle NOTIFY readyChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)

public:
    // `isBlocked` says whether the person is blocked already; a null
    // function means blocking is absent.
    ReportFormFacade(ReportSending& api, ThemeController& theme, std::function<bool(const QString&)> isBlocked,
                     QObject* parent = nullptr);
    ~ReportFormFacade() override;

    // The subject, once known (a stored message's evidence is read first).
    void setSubject(ReportSubject subject);
    const std::optional<ReportSubject>& subject() const { return subject_; }

    bool ready() const { return subject_.has_value(); }
    QString title() const { return subject_ ? subject_->title : QString(); }
    QVariantList reasons() const;
    QString reason() const;
    void setReason(const QString& wireName);
    const QString& words() const { return words_; }
    void setWords(const QString& text);
    int wordsLimit() const { return kReportWordsLimit; }
    bool hasEvidence() const { return subject_ && !subject_->evidence.empty(); }
    QString evidenceTitle() const;
    QVariantList evidence() const;
    bool includeEvidence() const { return includeEvidence_; }
    void setIncludeEvidence(bool on);
    bool offersBlock() const;
    QString alsoBlockLabel() const;
    bool alsoBlock() const { return alsoBlock_; }
    void setAlsoBlock(bool on);
    QString personId() const;
    QString personHandle() const;
    bool sending() const { return sending_; }
    const QString& failure() const { return failure_; }
    bool canSend() const { return reason_.has_value() && !sending_ && ready(); }

    // Sends with the reason chosen; `sent(alsoBlock)` on success.
    Q_INVOKABLE void send();
    Q_INVOKABLE void dispose() { deleteLater(); }

signals:
    void readyChanged();
    void changed();
    void languageChanged();
    void sent(bool alsoBlock);

private:
    QCoro::Task<> request(LifetimeGuard guard, ReportTarget target, std::vector<ReportEvidenceItem> evidence,
                          ReportReason reason, QString words);

    ReportSending& api_;
    ThemeController& theme_;
    std::function<bool(const QString&)> isBlocked_;
    std::optional<ReportSubject> subject_;
    std::optional<ReportReason> reason_;
    QString words_;
    bool includeEvidence_ = true;
    bool alsoBlock_ = false;
    bool offersBlock_ = false;
    bool sending_ = false;
    QString failure_;
    Lifetime lifetime_;
};

// The wire name of a reason, and the reason of a wire name.
std::optional<ReportReason> reasonOfWire(const QString& wireName);

}  // namespace kavru::forwarding
