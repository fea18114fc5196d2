import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Brevant.Ui

// A modal dialog (radius 20) centred in the window: `title`, a `text` and, at the bottom, text
// buttons for `rejectText` and `acceptText` (each shown when set) that reject or accept it.
// `danger` draws the accept button in the error colour. Further content can be declared inside.
Dialog {
    id: root

    property string text
    property string acceptText
    property string rejectText
    property bool danger: false
    property bool acceptEnabled: true
    property bool busy: false
    // The accept action as a filled button (a confirmation that matters) instead of a text one.
    property bool acceptFilled: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(parent ? parent.width - 48 : 560, 560)
    padding: 24
    topPadding: 8
    bottomPadding: 8
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    // Assistive technology reads the body as the dialog's description, after its title. The
    // accessible object is the popup's own item, the parent of its background.
    Binding {
        target: root.background && root.background.parent ? root.background.parent.Accessible
                                                           : null
        property: "description"
        value: root.text
    }

    // Where focus starts: the first field, or else the way out that changes nothing ("Cancel"),
    // so that a key pressed at once never confirms. The button shows its focus ring.
    function _firstField(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.activeFocusOnTab)
                return child;
            const inner = _firstField(child);
            if (inner)
                return inner;
        }
        return null;
    }
    onOpened: {
        const field = _firstField(body);
        if (field)
            field.forceActiveFocus();
        else if (rejectButton.visible)
            rejectButton.forceActiveFocus(Qt.TabFocusReason);
        else if (acceptButton.visible)
            acceptButton.forceActiveFocus(Qt.TabFocusReason);
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
        NumberAnimation {
            property: "scale"
            from: 0.96
            to: 1
            duration: 150
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 120
        }
    }

    background: Rectangle {
        radius: Theme.radiusDialog
        color: Theme.surfaceContainerHigh
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.outlineVariant
    }

    header: Text {
        objectName: "dialogTitle"
        textFormat: Text.PlainText
        visible: root.title !== ""
        text: root.title
        font: Theme.headlineSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }

    contentItem: ColumnLayout {
        id: body
        spacing: 12

        Text {
            textFormat: Text.PlainText
            objectName: "dialogText"
            Layout.fillWidth: true
            visible: root.text !== ""
            text: root.text
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            lineHeight: 1.15
        }
    }

    footer: Item {
        visible: root.acceptText !== "" || root.rejectText !== ""
        implicitHeight: buttons.implicitHeight + 32
        implicitWidth: buttons.implicitWidth + 48

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -4
            spacing: 8

            FlatButton {
                id: rejectButton
                objectName: "dialogReject"
                visible: root.rejectText !== ""
                text: root.rejectText
                enabled: !root.busy
                onClicked: root.reject()
            }
            AppButton {
                id: acceptButton
                objectName: "dialogAccept"
                kind: root.acceptFilled ? "filled" : "text"
                visible: root.acceptText !== ""
                text: root.acceptText
                danger: root.danger
                busy: root.busy
                enabled: root.acceptEnabled
                onClicked: root.accept()
            }
        }
    }
}
