#include "accessible_state.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace ui {
namespace {

// Qt Quick's own interface for an item, with the item's enabled state added.
class EnabledAwareQuickItem : public QAccessibleQuickItem {
public:
    explicit EnabledAwareQuickItem(QQuickItem *item)
        : QAccessibleQuickItem(item) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled())
            state.disabled = true;
        return state;
    }
};

void announceEnabledChange(QQuickItem *item) {
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

// Asked before Qt Quick's factory (the later one installed is asked first). Answers for the items
// Qt Quick would answer for, those with an Accessible attached object; more derived classes with an
// interface of their own (pages, windows) are matched before the walk up reaches QQuickItem.
QAccessibleInterface *enabledAwareFactory(const QString &className, QObject *object) {
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    QObject::connect(item, &QQuickItem::enabledChanged, item,
                     [item] { announceEnabledChange(item); });
    return new EnabledAwareQuickItem(item);
}

} // namespace

void installAccessibleStates() {
    static const bool installed = [] {
        QAccessible::installFactory(enabledAwareFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ui
