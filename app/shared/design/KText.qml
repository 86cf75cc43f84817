import QtQuick

// The text of every view. Plain text unless a view builds rich text from
// escaped runs and says so explicitly: names, messages and anything else
// from a user or the service can never turn into markup.
Text {
    textFormat: Text.PlainText
}
