#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Placed inside a row of a list or repeater (a Quick Controls delegate): hides the row as soon as
// it leaves the window, while it is still whole, and shows it again if it comes back.
//
// This works around Qt 6.4 with a screen reader attached. A view that goes away (a Loader
// switching its body, a screen closing) is first taken out of the window and hidden, then deleted
// later; its delegate model then deletes the rows one by one, and each row's QQuickItem destructor
// unhooks the row from the hidden list, which makes the row visible again for a moment. Qt reports
// that change to assistive technology for an object whose control part is already destroyed, and
// the AT-SPI bridge crashes on it as soon as a client listens for state changes. A row hidden by
// its own choice before that moment stays hidden through its destructor, so nothing is reported.
class HideOnDetach : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    using QQuickItem::QQuickItem;

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    // The row was hidden here (not by its view, which hides rows it keeps for reuse).
    bool _hidden = false;
};
