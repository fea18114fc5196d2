import QtQuick
import Brevant.Setup
import Brevant.Ui

// First-run setup: the database step, then the first administrator. Each step's flag is written
// before the wizard moves on; when both are done it shows a progress page and, once that has been
// drawn, reports completion to the gate.
Item {
    id: root
    objectName: "setupWizard"

    required property int initialStep
    signal completed()

    SetupWizardController {
        id: wizard
        initialStep: root.initialStep
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (wizard.step) {
            case WizardStep.DbInit:
                return dbInit
            case WizardStep.CreateAdmin:
                return createAdmin
            default:
                return done
            }
        }
    }

    Component {
        id: dbInit
        DbInitScreen {
            stepError: wizard.error
            onReady: wizard.databaseReady()
            onRetryStep: wizard.databaseReady()
        }
    }

    Component {
        id: createAdmin
        CreateAdminScreen {
            stepError: wizard.error
            onDone: wizard.adminCreated()
            onRetryStep: wizard.adminCreated()
        }
    }

    Component {
        id: done
        ProgressPage {
            FirstFrame {
                onDrawn: root.completed()
            }
        }
    }
}
