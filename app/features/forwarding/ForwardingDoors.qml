pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Forwarding

// The doors other screens open: forward a message (picker, progress,
// closing toast), report something (the report sheet, then blocking when
// asked and the thanks), and send feedback. Each takes the calling view as
// `context`; what a door shows after a wait checks that the view is still
// there.
QtObject {
    id: doors

    readonly property Component pickerBody: Qt.createComponent(Qt.resolvedUrl("ForwardPicker.qml"))
    readonly property Component progressBody: Qt.createComponent(Qt.resolvedUrl("ForwardProgress.qml"))
    readonly property Component reportBody: Qt.createComponent(Qt.resolvedUrl("ReportSheet.qml"))
    readonly property Component feedbackBody: Qt.createComponent(Qt.resolvedUrl("FeedbackSheet.qml"))

    function shown(context) {
        return context !== null && context !== undefined && context.parent !== null
    }

    // Forward a stored message (direct, group or secret channel) by its id.
    function forwardStoredMessage(context, messageId) {
        Forwarding.storedMessageFlow(messageId, function(flow) {
            if (!doors.shown(context)) {
                flow.dispose()
                return
            }
            doors.forwardWithPicker(context, flow)
        })
    }

    // Runs a forward made in C++ (the channel screens make theirs).
    function forwardWithPicker(context, flow) {
        const compact = Surfaces.isCompactAt(context)
        Surfaces.showAdaptiveSheet(context, pickerBody, {
            properties: { flow: flow, inDialog: !compact },
            maxWidth: 520,
            scrollable: false
        }, function(confirmed) {
            // A picker closed without a choice drops its flow itself.
            if (confirmed !== true || !doors.shown(context))
                return
            let dialog = null
            flow.finished.connect(function(text, failure) {
                if (dialog)
                    dialog.finish(undefined)
                if (doors.shown(context))
                    Surfaces.showToast(context, text, failure, "forward-outcome")
                flow.dispose()
            })
            if (!flow.start())
                return
            if (flow.showsProgress)
                dialog = Surfaces.showDesignDialog(context, progressBody, {
                    properties: { flow: flow },
                    barrierDismissible: false,
                    width: 320,
                    panelName: "forward-progress-dialog"
                })
        })
    }

    // Reports.
    function reportStoredMessage(context, messageId, place) {
        Forwarding.storedMessageReport(messageId, place, function(form) {
            if (doors.shown(context))
                doors.showReportSheet(context, form)
            else
                form.dispose()
        })
    }
    function reportChannelMessage(context, channelId, messageId, senderId, senderIsBot, displayName, handle) {
        const form = Forwarding.channelMessageReport(channelId, messageId, senderId, senderIsBot, displayName || "",
                                                     handle || "")
        if (form)
            showReportSheet(context, form)
    }
    function reportUser(context, isBot, displayName, userId, username) {
        const form = Forwarding.userReport(isBot, displayName || "", userId, username || "")
        if (form)
            showReportSheet(context, form)
    }
    function reportServer(context, serverName, serverId) {
        const form = Forwarding.serverReport(serverName, serverId)
        if (form)
            showReportSheet(context, form)
    }
    function showReportSheet(context, form) {
        Surfaces.showAdaptiveSheet(context, reportBody, {
            properties: { form: form },
            maxWidth: 480,
            scrollable: false
        }, function(result) {
            const personId = form.personId
            const handle = form.personHandle
            if (!result || !doors.shown(context))
                return
            const thank = function() {
                if (doors.shown(context))
                    Surfaces.showToast(context, ForwardingTexts.reportThanks, false, "report-thanks")
            }
            if (result.alsoBlock && personId.length > 0) {
                AccountBlocks.block(personId, handle, function(ok, failureText) {
                    if (!ok && doors.shown(context))
                        Surfaces.showToast(context, failureText, true, "block-failure")
                    thank()
                })
                return
            }
            thank()
        })
    }

    // Feedback.
    function showFeedbackSheet(context) {
        const form = Forwarding.feedbackForm()
        if (!form)
            return
        Surfaces.showAdaptiveSheet(context, feedbackBody, {
            properties: { form: form },
            maxWidth: 480,
            scrollable: false
        }, function(result) {
            if (result === true && doors.shown(context))
                Surfaces.showToast(context, ForwardingTexts.feedbackThanks, false, "feedback-thanks")
        })
    }
}
