import QtQuick
import Kavru.Design
import Kavru.Composer

// The time stamp of a message: hours and minutes in the user's clock, then
// an optional mark (such as the edited mark). Its implicit size is what a
// bubble measures to see whether the stamp fits after the last line.
StyledText {
    objectName: "message-time"
    property date time
    property string mark: ""
    textStyle: "micro"
    color: Theme.colors.textMuted
    text: ComposerSupport.messageTime(time, Theme.use24HourClock, Theme.language, mark)
}
