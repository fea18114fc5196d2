import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Ui

// A screen page on the page background, with a 56-pixel title bar when `title` is set: the title
// at the start in the title-large style, an optional back arrow (`showBack`, signal `back`) and
// `trailing` items (title-bar actions) at the end. Set `scrolled` while content is scrolled
// under the bar to show its slight elevation. A page opened on the window's page stack puts the
// focus on its first control, and Escape goes back as the back arrow does.
Page {
    id: root

    property bool showTitleBar: title !== ""
    property bool scrolled: false
    property bool showBack: false
    property alias trailing: trailingRow.data

    signal back

    padding: 0

    // A page opened on top of another (it has a back arrow) puts the focus on its first control,
    // so that Tab and a screen reader start from there; the others leave it to their screens.
    function _focusFirstControl() {
        forceActiveFocus();
        if (!showBack)
            return;
        const first = nextItemInFocusChain(true);
        for (let item = first; item; item = item.parent) {
            if (item === root) {
                first.forceActiveFocus(Qt.OtherFocusReason);
                return;
            }
        }
    }

    StackView.onActivating: _focusFirstControl()
    StackView.onActivated: {
        if (!activeFocus)
            _focusFirstControl();
    }
    Keys.onEscapePressed: event => {
        if (root.showBack)
            root.back();
        else
            event.accepted = false;
    }

    background: Rectangle {
        color: Theme.background
    }

    header: Rectangle {
        objectName: "titleBar"
        visible: root.showTitleBar
        implicitHeight: 56
        color: Theme.background
        z: 1

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: root.showBack ? 8 : 20
            anchors.rightMargin: 12
            spacing: 4

            IconButton {
                objectName: "backButton"
                visible: root.showBack
                iconName: "back"
                tip: "Back"
                onClicked: root.back()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "pageTitle"
                Layout.fillWidth: true
                Layout.leftMargin: root.showBack ? 4 : 0
                text: root.title
                font: Theme.titleLarge
                color: Theme.onSurface
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            // What the window shows in every title bar, when it offers anything
            // (`titleBarStatus`, a component): a run that goes on whatever page is shown.
            Loader {
                objectName: "titleBarStatus"
                Layout.alignment: Qt.AlignVCenter
                readonly property var _window: root.Window.window
                sourceComponent: _window && _window.titleBarStatus ? _window.titleBarStatus : null
            }
            Row {
                id: trailingRow
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
            }
        }

        // Elevation 0.5 while content scrolls under the bar: a hairline shadow below it.
        Rectangle {
            anchors.top: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            opacity: root.scrolled ? 1 : 0
            color: Theme.dark ? Theme.outlineVariant : Theme.alpha(Theme.shadow, 0.10)
            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                }
            }
        }
        Rectangle {
            anchors.top: parent.bottom
            anchors.topMargin: 1
            anchors.left: parent.left
            anchors.right: parent.right
            height: 3
            opacity: root.scrolled ? 1 : 0
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Theme.alpha(Theme.shadow, 0.05)
                }
                GradientStop {
                    position: 1
                    color: Theme.alpha(Theme.shadow, 0)
                }
            }
        }
    }
}
