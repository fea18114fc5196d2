#pragma once

#include "device.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

// The lower-cased text a query is searched in: the seven values of a device (friendly name,
// model, ID, Android version, state, the assigned user's name and e-mail address, the last two
// empty when none) joined by single spaces.
QString searchText(const Device &device, const Assignment &assignment);

// A fleet joined with the stored assignments: the assignments of its devices that have one, and
// the search text of every device. The texts lie end to end in a few large buffers instead of one
// allocation per device; a large fleet is indexed in two halves on two threads.
class FleetIndex {
public:
    FleetIndex(const std::vector<Device> &devices, const QHash<QString, Assignment> &stored);

    // Keyed by device ID; a device of the fleet missing here has the empty assignment.
    const QHash<QString, Assignment> &assignments() const { return _assignments; }
    // Number of devices indexed.
    std::size_t size() const { return _size; }
    // The indices, in order, of the devices whose search text contains `query` (compared as it
    // stands: the caller trims and lower-cases it).
    std::vector<int> matching(QStringView query) const;

private:
    // The texts of consecutive devices, end to end, with where each ends.
    struct Run {
        std::vector<char16_t> chars;
        std::vector<std::size_t> ends;
    };
    // The devices of a range that have a stored assignment, with it.
    using Matches = std::vector<std::pair<const Device *, const Assignment *>>;
    static void indexRange(const Device *begin, const Device *end,
                           const QHash<QString, Assignment> &stored, Run &run, Matches &matches);
    // The assignments of the fleet's devices: the stored map itself when each of its entries
    // belongs to a device of the fleet (the usual case, and no copy), else those entries only.
    static QHash<QString, Assignment> joined(const QHash<QString, Assignment> &stored,
                                             const std::vector<Matches> &matches);

    QHash<QString, Assignment> _assignments;
    std::vector<Run> _runs;
    std::size_t _size = 0;
};
