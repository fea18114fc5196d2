import QtQuick
import Brevant

// Chooses between first-run setup and the dashboard from the two first-run flags, and decides
// again when the wizard reports that setup is finished.
Item {
    id: root
    objectName: "bootGate"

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
                return dashboard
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

    Component {
        id: dashboard
        DashboardScreen {}
    }
}
