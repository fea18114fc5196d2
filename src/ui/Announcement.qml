import QtQuick
import Brevant.Ui

// Has assistive technology read out a message as soon as it appears (a failure shown in place, a
// load under way): a notification named by `text`. Place it inside the message's item, whose
// visibility it shares; it draws nothing. A screen reader reads a notification when it is shown,
// and says nothing of one shown before its name is set or before it is in the window (an item
// made already visible, then put in the window, is never "shown"): so it shows only once it has
// its text and its window. (A text item itself is always read as plain text, whatever role it is
// given.)
Item {
    property string text

    objectName: "announcement"
    visible: text !== "" && Window.window !== null
    Accessible.role: Accessible.Notification
    Accessible.name: text
}
