import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Enrollment
import Brevant.Ui

// The enrollment page: asks Central for a fresh enrollment token once the page has been drawn and
// shows its QR code with the provisioning steps, or what went wrong. The page owns its controller;
// a request that ends after the page has closed shows nothing.
AppPage {
    id: root

    // Devices in the fleet list when the page was opened; sent with every request.
    required property int deviceCount

    readonly property alias controller: controller
    property bool _closing: false

    // Emitted when the page has left the page stack.
    signal closed

    objectName: "enrollFlow"
    title: "Enroll a device"
    showBack: true
    scrolled: body.item !== null && body.item.contentY !== undefined && body.item.contentY > 0

    onBack: {
        root._closing = true;
        const window = root.Window.window;
        if (window && window.closePage)
            window.closePage(root);
    }
    StackView.onRemoved: root.closed()

    EnrollmentController {
        id: controller
        deviceCount: root.deviceCount
    }

    FirstFrame {
        onDrawn: {
            if (!root._closing)
                controller.requestNew();
        }
    }

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: {
            if (controller.status === ViewStatus.Error)
                return errorBody;
            if (controller.status !== ViewStatus.Ready)
                return progressBody;
            if (controller.payload === "")
                return noPayloadBody;
            return qrBody;
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "enrollProgress"
                announcement: "Requesting an enrollment token…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        EnrollErrorBox {
            objectName: "enrollError"
            text: controller.hasError ? controller.error : "Enrollment failed."
            onRetry: controller.requestNew()
        }
    }

    Component {
        id: noPayloadBody
        EnrollErrorBox {
            objectName: "enrollNoPayload"
            text: "Central did not return a QR payload."
            onRetry: controller.requestNew()
        }
    }

    Component {
        id: qrBody
        QrView {
            objectName: "qrView"
            payload: controller.payload
            onRegenerate: controller.requestNew()
        }
    }
}
