import QtQuick
import Brevant.Ui

// Has assistive technology read out a message shown in place (a failure) as soon as it appears:
// an alert named by `text`. Place it inside the message's text item, whose visibility it shares;
// it draws nothing. (A text item itself is always read as plain text, whatever role it is given.)
Item {
    property string text

    objectName: "announcement"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
