#pragma once

// The entry points of forwarding, reports and feedback, as the views call
// them: QML sees the one instance as the singleton "Forwarding", and the
// views open the surfaces through ForwardingDoors.qml. Without a report
// service nothing offers reporting; without a feedback service the sheet
// does not open.

#include "features/forwarding/feedback_form.h"
#include "features/forwarding/forward_flow.h"
#include "features/forwarding/report_form.h"

#include <QJSValue>
#include <QObject>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#endif

namespace kavru {
class ThemeController;
}
namespace kavru::account {
class Blocks;
}

namespace kavru::forwarding {

// The services the entry points run on; the report and feedback services
// and the block list may be absent.
struct ForwardingServices {
    ForwardSends& sends;
    ForwardDownloads& downloads;
    ForwardReads& reads;
    StoredMessages& messages;
    ReportSending* reports = nullptr;
    FeedbackSending* feedback = nullptr;
    account::Blocks* blocks = nullptr;
};

class ForwardingActions final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reportOffered READ reportOffered CONSTANT)
    Q_PROPERTY(bool feedbackOffered READ feedbackOffered CONSTANT)

public:
    ForwardingActions(ForwardingServices services, ThemeController& theme, QObject* parent = nullptr);
    ~ForwardingActions() override;

    bool reportOffered() const { return services_.reports != nullptr; }
    bool feedbackOffered() const { return services_.feedback != nullptr; }

    // A forward of any source (the channel screens build theirs); owned by
    // this object until disposed.
    ForwardFlow* makeFlow(ForwardSource source, QString preview);

    // Reads the stored message and, when it offers Forward, calls
    // `open(flow)`; nothing happens otherwise.
    Q_INVOKABLE void storedMessageFlow(const QString& messageId, const QJSValue& open);

    // Report forms; each is null without a report service. A stored
    // message's form arrives through `open(form)` once its evidence is read
    // (`place`: "direct", "group" or "secret").
    Q_INVOKABLE void storedMessageReport(const QString& messageId, const QString& place, const QJSValue& open);
    Q_INVOKABLE QObject* channelMessageReport(const QString& channelId, const QString& messageId,
                                              const QString& senderId, bool senderIsBot, const QString& displayName,
                                              const QString& handle);
    Q_INVOKABLE QObject* userReport(bool isBot, const QString& displayName, const QString& userId,
                                    const QString& username);
    Q_INVOKABLE QObject* serverReport(const QString& serverName, const QString& serverId);

    // The feedback form, or null without a feedback service.
    Q_INVOKABLE QObject* feedbackForm();

    ReportFormFacade* makeReportForm();

private:
    QCoro::Task<> openStoredFlow(LifetimeGuard guard, QString messageId, QJSValue open);
    QCoro::Task<> openStoredReport(LifetimeGuard guard, QString messageId, ReportPlace place, QJSValue open);

    ForwardingServices services_;
    ThemeController& theme_;
    Lifetime lifetime_;
};

}  // namespace kavru::forwarding
