#pragma once

// The entry points of forwarding, reports and feedback, as the views call
// them: one instance for the program, which the views reach through the
// doors of ForwardingDoors.qml.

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

class ForwardingActions final : public QObject {
    Q_OBJECT

public:
    // A report form offers blocking the reported person unless `blocks`
    // already holds them.
    ForwardingActions(ForwardSends& sends, ForwardDownloads& downloads, ForwardReads& reads, StoredMessages& messages,
                      ReportSending& reports, FeedbackSending& feedback, account::Blocks& blocks,
                      ThemeController& theme, QObject* parent = nullptr);
    ~ForwardingActions() override;

    // A forward of any source (the channel screens build theirs); owned by
    // this object until disposed.
    ForwardFlow* makeFlow(ForwardSource source, QString preview);

    // Reads the stored message and, when it offers Forward, calls
    // `open(flow)`; nothing happens otherwise.
    Q_INVOKABLE void storedMessageFlow(const QString& messageId, const QJSValue& open);

    // A forward of a text channel's message: {serverId, text (as stored),
    // plainText, preview} and, for a picture, {channelId, mediaMessageId,
    // attachment: {kind, storageKey, thumbStorageKey, filename, size,
    // width, height, blurhash, expiresAtMs}}. Run by ForwardingDoors'
    // forwardWithPicker.
    Q_INVOKABLE QObject* channelMessageFlow(const QVariantMap& message);

    // Report forms. A stored message's form arrives through `open(form)`
    // once its evidence is read (`place`: "direct", "group" or "secret").
    Q_INVOKABLE void storedMessageReport(const QString& messageId, const QString& place, const QJSValue& open);
    Q_INVOKABLE QObject* channelMessageReport(const QString& channelId, const QString& messageId,
                                              const QString& senderId, bool senderIsBot, const QString& displayName,
                                              const QString& handle);
    Q_INVOKABLE QObject* userReport(bool isBot, const QString& displayName, const QString& userId,
                                    const QString& username);
    Q_INVOKABLE QObject* serverReport(const QString& serverName, const QString& serverId);

    // The feedback form.
    Q_INVOKABLE QObject* feedbackForm();

    ReportFormFacade* makeReportForm();

private:
    QCoro::Task<> openStoredFlow(LifetimeGuard guard, QString messageId, QJSValue open);
    QCoro::Task<> openStoredReport(LifetimeGuard guard, QString messageId, ReportPlace place, QJSValue open);

    ForwardSends& sends_;
    ForwardDownloads& downloads_;
    ForwardReads& reads_;
    StoredMessages& messages_;
    ReportSending& reports_;
    FeedbackSending& feedback_;
    account::Blocks& blocks_;
    ThemeController& theme_;
    Lifetime lifetime_;
};

}  // namespace kavru::forwarding
