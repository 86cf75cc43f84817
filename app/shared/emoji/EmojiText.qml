import QtQuick

// Emoji drawn with the colour emoji font (the catalogue holds only what it
// draws), as plain text on one line, at a fixed pixel size.
Text {
    textFormat: Text.PlainText
    font.family: "Noto Color Emoji"
    lineHeight: 1.2
    maximumLineCount: 1
}
