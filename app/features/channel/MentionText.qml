import QtQuick
import Kavru.Thread
import Kavru.Channel

// A message text (`content`) whose plain "@handle" words stand out, for
// rows that have no directory to resolve mention tokens; links stay live.
LinkText {
    objectName: "mention-text"
    mentions: ChannelMentions.plainRuns(content)
}
