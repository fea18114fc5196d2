import QtQuick
import QtTest
import Brevant

Item {
    id: window
    width: 800
    height: 600

    Component {
        id: filledButton
        FilledButton {
            text: "Apply"
        }
    }
    Component {
        id: textField
        AppTextField {
            label: "Password"
        }
    }
    Component {
        id: page
        AppPage {
            anchors.fill: parent
            Rectangle {
                objectName: "pageContent"
                anchors.fill: parent
            }
        }
    }
    Component {
        id: switchRow
        AppSwitchRow {
            width: 400
            label: "Camera disabled"
        }
    }
    Component {
        id: snackbar
        Snackbar {}
    }
    Component {
        id: menu
        AppMenu {
            AppMenuItem {
                objectName: "systemEntry"
                text: "System"
                checkable: true
                checked: true
            }
        }
    }
    Component {
        id: dialog
        AppDialog {
            title: "Wipe device?"
            text: "This cannot be undone."
            rejectText: "Cancel"
            acceptText: "Wipe"
            danger: true
        }
    }
    Component {
        id: listRow
        ListRow {
            width: 400
            leadingIcon: "phone"
            title: "Pixel 8"
            subtitle: "Ada Lovelace · Android 14"
            trailing: [
                IconButton {
                    objectName: "rowMenu"
                    iconName: "more"
                }
            ]
        }
    }
    Component {
        id: spy
        SignalSpy {}
    }
    // An icon drawn large in black on white, to compare its two forms pixel by pixel.
    Component {
        id: iconOnWhite
        Rectangle {
            property alias name: icon.name
            width: 96
            height: 96
            color: "white"
            AppIcon {
                id: icon
                anchors.fill: parent
                size: 96
                color: "black"
            }
        }
    }

    TestCase {
        name: "Widgets"
        when: windowShown

        function cleanup() {
            ThemeController.setMode(ThemeController.System);
        }

        function test_themeColoursFollowTheMode() {
            ThemeController.setMode(ThemeController.Dark);
            verify(Theme.dark);
            tryVerify(() => Qt.colorEqual(Theme.primary, "#30d158"), 1000);
            verify(Qt.colorEqual(Theme.background, "#000000"));
            verify(Qt.colorEqual(Theme.surface, "#1c1c1e"));
            verify(Qt.colorEqual(Theme.textFieldFill, Qt.rgba(0x2c / 255, 0x2c / 255, 0x2e / 255, 0.4)));

            ThemeController.setMode(ThemeController.Light);
            verify(!Theme.dark);
            // The switch cross-fades: halfway the colour is neither of the two.
            wait(60);
            verify(!Qt.colorEqual(Theme.primary, "#30d158"));
            verify(!Qt.colorEqual(Theme.primary, "#15803d"));
            tryVerify(() => Qt.colorEqual(Theme.primary, "#15803d"), 1000);
            verify(Qt.colorEqual(Theme.background, "#f5f5f7"));
            verify(Qt.colorEqual(Theme.onSurfaceVariant, "#6e6e73"));
        }

        // Every colour of both appearances reaches Theme under its own name.
        function test_themeHasEveryColourOfBothAppearances() {
            const appearances = [[ThemeController.Light, AppTheme.light()],
                                 [ThemeController.Dark, AppTheme.dark()]];
            for (const [mode, appearance] of appearances) {
                ThemeController.setMode(mode);
                tryCompare(Theme, "_blend", mode === ThemeController.Dark ? 1 : 0, 1000);
                let roles = 0;
                for (const role in appearance) {
                    if (role === "dark")
                        continue;
                    ++roles;
                    verify(Qt.colorEqual(Theme[role], appearance[role]),
                           `${role}: ${Theme[role]} != ${appearance[role]}`);
                }
                verify(roles > 19, "every role and the derived colours");
            }
        }

        function test_textStyles() {
            compare(Theme.titleLarge.pixelSize, 22);
            compare(Theme.titleLarge.weight, 700);
            // Fonts keep letter spacing in 1/64 pixel steps.
            fuzzyCompare(Theme.titleLarge.letterSpacing, -0.2, 1 / 128);
            fuzzyCompare(Theme.headlineMedium.letterSpacing, -0.5, 1 / 128);
            compare(Theme.labelLarge.weight, 600);
            compare(Theme.button.pixelSize, 15);
            compare(Theme.fontFamily, Qt.application.font.family);
        }

        function test_busyButtonIsDisabledAndShowsProgressInsteadOfLabel() {
            const button = createTemporaryObject(filledButton, window, {
                "enabled": Qt.binding(() => true)
            });
            const label = findChild(button, "buttonLabel");
            const progress = findChild(button, "buttonProgress");
            const clicks = createTemporaryObject(spy, window, {
                "target": button,
                "signalName": "clicked"
            });
            const width = button.width;
            verify(button.enabled);
            verify(label.visible);
            verify(!progress.visible);

            button.busy = true;
            verify(!button.enabled);
            verify(!label.visible);
            verify(progress.visible);
            compare(button.width, width);
            mouseClick(button);
            compare(clicks.count, 0);

            button.busy = false;
            verify(button.enabled);
            verify(label.visible);
            mouseClick(button);
            compare(clicks.count, 1);
        }

        function test_textField() {
            const field = createTemporaryObject(textField, window, {
                "masked": true
            });
            field.text = "secret";
            compare(field.displayText, "••••••");

            field.masked = false;
            field.numeric = true;
            field.text = "";
            field.forceActiveFocus();
            keyClick(Qt.Key_4);
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_2);
            compare(field.text, "42");

            const box = findChild(field, "fieldBox");
            const error = findChild(field, "fieldError");
            verify(Qt.colorEqual(box.border.color, Theme.primary));
            compare(box.border.width, 1.6);
            verify(!error.visible);
            const height = field.height;
            field.errorText = "Enter a port number";
            verify(Qt.colorEqual(box.border.color, Theme.error));
            verify(error.visible);
            verify(field.height > height, "the error text takes room below the box");
            verify(error.y >= box.height);
        }

        function test_clearButtonEmptiesTheFieldAsAnEdit() {
            const field = createTemporaryObject(textField, window, {
                "clearButton": true
            });
            const edits = createTemporaryObject(spy, window, {
                "target": field,
                "signalName": "textEdited"
            });
            const clear = findChild(field, "clearButton");
            verify(!clear.visible);
            field.text = "pixel";
            verify(clear.visible);
            mouseClick(clear);
            compare(field.text, "");
            compare(edits.count, 1);
            verify(!clear.visible);
        }

        function test_pageTitleBar() {
            const p = createTemporaryObject(page, window);
            const bar = findChild(p, "titleBar");
            const content = findChild(p, "pageContent");
            verify(!bar.visible);
            compare(content.mapToItem(p, 0, 0).y, 0);

            p.title = "Devices";
            verify(bar.visible);
            compare(bar.height, 56);
            tryCompare(content.mapToItem(p, 0, 0), "y", 56);
            compare(findChild(p, "pageTitle").text, "Devices");

            const back = findChild(p, "backButton");
            verify(!back.visible);
            p.showBack = true;
            const backs = createTemporaryObject(spy, window, {
                "target": p,
                "signalName": "back"
            });
            mouseClick(back);
            compare(backs.count, 1);
        }

        function test_switchRowTogglesFromAnywhereOnTheRow() {
            const row = createTemporaryObject(switchRow, window);
            const toggles = createTemporaryObject(spy, window, {
                "target": row,
                "signalName": "toggled"
            });
            verify(!row.checked);
            mouseClick(row, 20, row.height / 2);
            verify(row.checked);
            compare(toggles.count, 1);
            const track = findChild(row, "switchTrack");
            tryVerify(() => Qt.colorEqual(track.color, Theme.primary));
            verify(Qt.colorEqual(findChild(row, "switchThumb").color, Theme.onPrimary));
        }

        function test_listRowShowsItsPartsAndIsClickable() {
            const row = createTemporaryObject(listRow, window);
            const clicks = createTemporaryObject(spy, window, {
                "target": row,
                "signalName": "clicked"
            });
            const menuButton = findChild(row, "rowMenu");
            verify(menuButton.visible);
            const end = menuButton.mapToItem(row, menuButton.width, 0).x;
            verify(end <= row.width && end > row.width - 40, "trailing item at the end of the row");
            compare(findChild(row, "rowSubtitle").text, "Ada Lovelace · Android 14");
            mouseClick(row, 100, row.height / 2);
            compare(clicks.count, 1);
        }

        function test_snackbarShowsAndHidesItself() {
            const bar = createTemporaryObject(snackbar, window, {
                "timeout": 600
            });
            verify(!bar.visible);
            bar.show("LOCK sent to device.");
            verify(bar.shown);
            verify(bar.visible);
            compare(findChild(bar, "snackbarText").text, "LOCK sent to device.");
            const inner = findChild(bar, "snackbarBar");
            // Floating 24 pixels above the bottom edge once it has slid in.
            tryVerify(() => inner.mapToItem(window, 0, inner.height).y === window.height - 24, 500);
            tryVerify(() => !bar.visible, 2000);
        }

        function test_dialogButtonsAcceptAndReject() {
            const d = createTemporaryObject(dialog, window);
            const accepted = createTemporaryObject(spy, window, {
                "target": d,
                "signalName": "accepted"
            });
            const rejected = createTemporaryObject(spy, window, {
                "target": d,
                "signalName": "rejected"
            });
            d.open();
            tryVerify(() => d.opened);
            compare(d.header.text, "Wipe device?");
            const accept = findChild(d.footer, "dialogAccept");
            const reject = findChild(d.footer, "dialogReject");
            compare(accept.text, "Wipe");
            verify(accept.danger);

            d.busy = true;
            verify(!accept.enabled);
            verify(!reject.enabled);
            d.busy = false;

            mouseClick(reject);
            compare(rejected.count, 1);
            tryVerify(() => !d.visible);
            d.open();
            tryVerify(() => d.opened);
            mouseClick(accept);
            compare(accepted.count, 1);
        }

        // A navigation destination's outlined form (shown when not selected) is the outline of
        // its filled form: every inked pixel of the outline is inked in the filled form, and the
        // filled form adds ink only inside the outline's bounds.
        function test_outlinedIconIsTheFilledFormsOutline_data() {
            return [{ tag: "devices", fills: true }, { tag: "barChart", fills: false }]
        }
        function test_outlinedIconIsTheFilledFormsOutline(data) {
            // Side by side: a grab takes what the window shows there.
            const outlined = createTemporaryObject(iconOnWhite, window, { name: data.tag })
            const filled = createTemporaryObject(iconOnWhite, window,
                                                 { name: data.tag + "Filled", x: 120 })
            verify(outlined.children[0].known)
            verify(filled.children[0].known)
            waitForRendering(filled)
            const a = grabImage(outlined)
            const b = grabImage(filled)
            const ink = (image, x, y) => 255 - image.red(x, y)
            let outlineInk = 0, filledInk = 0, strayPixels = 0
            const bounds = [96, 96, -1, -1]
            for (let y = 0; y < 96; ++y) {
                for (let x = 0; x < 96; ++x) {
                    if (ink(a, x, y) > 0) {
                        bounds[0] = Math.min(bounds[0], x)
                        bounds[1] = Math.min(bounds[1], y)
                        bounds[2] = Math.max(bounds[2], x)
                        bounds[3] = Math.max(bounds[3], y)
                    }
                    outlineInk += ink(a, x, y)
                    filledInk += ink(b, x, y)
                    if (ink(a, x, y) > ink(b, x, y) + 8)
                        ++strayPixels
                }
            }
            compare(strayPixels, 0, "outline pixels outside the filled form")
            verify(filledInk >= outlineInk)
            if (data.fills)
                verify(filledInk > outlineInk * 1.1, "the filled form fills the outline")
            for (let y = 0; y < 96; ++y)
                for (let x = 0; x < 96; ++x)
                    if (ink(b, x, y) > 8 && (x < bounds[0] || y < bounds[1] || x > bounds[2]
                                              || y > bounds[3]))
                        fail("filled pixel " + x + "," + y + " beyond the outline")
        }

        function test_checkableMenuEntryShowsATick() {
            const m = createTemporaryObject(menu, window);
            m.open();
            tryVerify(() => m.opened);
            const entry = m.itemAt(0);
            verify(findChild(entry, "menuItemCheck").visible);
            entry.checked = false;
            verify(!findChild(entry, "menuItemCheck").visible);
            m.close();
        }
    }
}
