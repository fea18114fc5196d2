#include "hide_on_detach.h"

void HideOnDetach::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem *row = parentItem();
    if (change == ItemSceneChange && row) {
        if (!data.window) {
            // A row that its view hid itself (kept for reuse) stays hidden when it comes back.
            // When its parent is hidden too, whether the row was shown cannot be told: it is
            // shown again on its return.
            QQuickItem *view = row->parentItem();
            const bool hiddenByView = !row->isVisible() && (!view || view->isVisible());
            if (!hiddenByView) {
                _hidden = true;
                row->setVisible(false);
            }
        } else if (_hidden) {
            _hidden = false;
            row->setVisible(true);
        }
    }
    QQuickItem::itemChange(change, data);
}
