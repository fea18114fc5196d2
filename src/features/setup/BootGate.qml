import QtQuick
import Brevant.Setup
import Brevant.Ui

// Chooses between first-run setup and the dashboard from the two first-run flags, and decides
// again when the wizard reports that setup is finished.
Item {
    id: root
    objectName: "bootGate"

    // What is shown once setup is done: the dashboard, given by the window that places the gate.
    property Component dashboard

    BootGateController {
        id: gate
    }

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: {
            switch (gate.decision) {
            case BootGateController.DatabaseStep:
            case BootGateController.AdminStep:
                return wizard
            case BootGateController.Dashboard:
                return root.dashboard
            default:
                return deciding
            }
        }
    }

    Component {
        id: deciding
        ProgressPage {}
    }

    Component {
        id: wizard
        SetupWizard {
            initialStep: gate.wizardStep
            onCompleted: gate.recheck()
        }
    }

}
