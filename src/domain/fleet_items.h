#pragma once

#include <functional>
#include <string_view>

// One pass over Central's fleet reply that finds the items of its "devices" array without
// parsing them. It follows strings, escapes and nesting, and checks the separators of the root
// object and of the "devices" array; what lies inside an item is not checked (callers parse the
// items they need). It allocates nothing in proportion to the reply, so that a reply of
// hundreds of megabytes is gone through at memory speed, without an index of its structure.
//
// `restart` is called at each "devices" member of the root object whose value is an array or
// null: Qt keeps the last of repeated keys, so the items given before no longer count. `item`
// gets the text of each item of the array, in order, objects or not; `other` the text of the
// value of every other member of the root object (may be empty: not called).
//
// Leave: the text is something the caller leaves to the reference reading over Qt's parser,
// which decides (not an object, unbalanced or cut short, bad separators at those two levels, a
// "devices" member of another type, a bad escape, an escaped surrogate or a control character in
// a key of the root object, nesting beyond what Qt's parser takes, anything but white space after
// the root object). The UTF-8 of the text is not checked.
enum class FleetItemsScan { Scanned, Leave };

FleetItemsScan scanFleetItems(std::string_view text, const std::function<void()> &restart,
                              const std::function<void(std::string_view)> &item,
                              const std::function<void(std::string_view)> &other = {});
