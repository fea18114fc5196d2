#pragma once

namespace ui {

// Makes Qt Quick items report "disabled" to assistive technology while they are not enabled, and
// announce the change. Qt 6.4's interface for Qt Quick items has no disabled state at all, so a
// disabled button reads as enabled and sensitive on the accessibility bus. Call once, after the
// application object exists; later calls do nothing.
void installAccessibleStates();

} // namespace ui
