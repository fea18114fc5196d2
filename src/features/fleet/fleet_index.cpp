/*
 * Builds one lower-cased text per device and finds query substrings in those texts by linear scan.
 * The constructor hands one range of devices, or two halves, to indexRange(), which fills a Run
 * and a Matches of its own; joined() then turns the matches into the assignment map. Matches hold
 * pointers into the caller's devices and map, so they are used up before the constructor returns.
 * matching() walks the runs in fleet order, which makes its running count the device's position in
 * the original vector. searchText() builds the same text for a single device, and both ways take
 * the values from SearchParts so that they agree.
 */
#include "fleet_index.h"

#include "huge_pages.h"

#include <QThread>
#include <algorithm>
#include <thread>

namespace {

// The seven values of a device, in the order of its search text.
struct SearchParts {
    QString friendlyName; // shares the model's or the ID's text
    // parts[0] points at this object's own friendlyName and the rest into the device and
    // assignment, so the object must not be copied or outlive either of them.
    const QString *parts[7];

    SearchParts(const Device &device, const Assignment &assignment)
        : friendlyName(device.friendlyName())
        , parts{&friendlyName,
                &device.model(),
                &device.id(),
                &device.androidVersion(),
                &device.state(),
                assignment.userName() ? &*assignment.userName() : &none(),
                assignment.userEmail() ? &*assignment.userEmail() : &none()} {}

    std::size_t length() const {
        // Seven parts take six spaces. Empty values keep theirs, so a device without an assignment
        // has a text ending in two spaces.
        std::size_t length = std::size(parts) - 1;
        for (const QString *part : parts)
            length += std::size_t(part->size());
        return length;
    }

    // A missing name or e-mail address needs a real string to point at, one that outlives each
    // SearchParts.
    static const QString &none() {
        static const QString empty;
        return empty;
    }
};

// Appends the lower-cased search text of a device to `chars`.
void appendSearchText(std::vector<char16_t> &chars, const Device &device,
                      const Assignment &assignment) {
    const SearchParts text(device, assignment);
    const std::size_t start = chars.size();
    // The OR of all code units stays below 0x80 only if each of them is ASCII: a single é (0xE9)
    // sets the high bit and sends the whole text down the slower path.
    char16_t seen = 0;
    for (const QString *part : text.parts) {
        if (part != text.parts[0])
            chars.push_back(u' ');
        const auto *const begin = reinterpret_cast<const char16_t *>(part->constData());
        chars.insert(chars.end(), begin, begin + part->size());
        for (qsizetype i = 0; i < part->size(); ++i)
            seen |= begin[i];
    }
    if (seen < 0x80) {
        // ASCII lower-cases letter by letter, as QString::toLower() does.
        for (std::size_t i = start; i < chars.size(); ++i) {
            if (chars[i] >= u'A' && chars[i] <= u'Z')
                chars[i] = char16_t(chars[i] + (u'a' - u'A'));
        }
        return;
    }
    // Anything else (special casings may change the length) through QString itself.
    const QString lowered =
        QStringView(chars.data() + start, qsizetype(chars.size() - start)).toString().toLower();
    chars.resize(start);
    const auto *const lower = reinterpret_cast<const char16_t *>(lowered.constData());
    chars.insert(chars.end(), lower, lower + lowered.size());
}

} // namespace

QString searchText(const Device &device, const Assignment &assignment) {
    const SearchParts parts(device, assignment);
    QString text;
    text.reserve(qsizetype(parts.length()));
    for (const QString *part : parts.parts) {
        if (part != parts.parts[0])
            text += QLatin1Char(' ');
        text += *part;
    }
    // Lower-cased in its own buffer.
    return std::move(text).toLower();
}

void FleetIndex::indexRange(const Device *begin, const Device *end,
                            const QHash<QString, Assignment> &stored, Run &run, Matches &matches) {
    // First each device's assignment and the room for all texts, then the texts in one buffer.
    std::vector<const Assignment *> found;
    found.reserve(std::size_t(end - begin));
    std::size_t length = 0;
    for (const Device *device = begin; device != end; ++device) {
        // The lookup only reads the map, so both threads may share it, and the address of the
        // value stays good while nobody changes the map.
        const auto entry = stored.constFind(device->id());
        const Assignment *assignment =
            entry == stored.constEnd() ? &Assignment::empty() : &entry.value();
        found.push_back(assignment);
        length += SearchParts(*device, *assignment).length();
    }
    // Lower-casing keeps the length but for rare letters; the buffer grows for those.
    run.chars.reserve(length);
    // Called after the reserve, when the block has its address, and before texts fill it. The size
    // is in bytes, two per code unit.
    adviseHugePages(run.chars.data(), run.chars.capacity() * sizeof(char16_t));
    run.ends.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Device &device = begin[i];
        // The address of the empty assignment marks "nothing stored", so a stored entry counts as
        // a match even if its fields are empty.
        if (found[i] != &Assignment::empty())
            matches.emplace_back(&device, found[i]);
        appendSearchText(run.chars, device, *found[i]);
        // Only ends are kept, as each text begins where the one before stops: texts of 30 and 25
        // units give 30 and 55.
        run.ends.push_back(run.chars.size());
    }
}

QHash<QString, Assignment> FleetIndex::joined(const QHash<QString, Assignment> &stored,
                                              const std::vector<Matches> &matches) {
    // Entries are told apart by where they lie in the stored map: a device listed twice finds the
    // same entry twice.
    std::vector<const Assignment *> entries;
    for (const Matches &part : matches) {
        for (const auto &match : part)
            entries.push_back(match.second);
    }
    std::sort(entries.begin(), entries.end());
    // Sorting has put equal pointers side by side. Three matches of which two share an ID leave 2
    // distinct entries, to be compared with the size of the stored map.
    const auto distinct = std::unique(entries.begin(), entries.end()) - entries.begin();
    if (distinct == stored.size())
        return stored; // implicitly shared, not copied
    QHash<QString, Assignment> assignments;
    assignments.reserve(qsizetype(distinct));
    for (const Matches &part : matches) {
        for (const auto &[device, assignment] : part)
            assignments.insert(device->id(), *assignment);
    }
    return assignments;
}

FleetIndex::FleetIndex(const std::vector<Device> &devices, const QHash<QString, Assignment> &stored)
    : _size(devices.size()) {
    constexpr std::size_t splitFrom = 20000;
    const Device *const first = devices.data();
    const Device *const last = first + devices.size();
    std::vector<Matches> matches;
    // Below the threshold, or with a single core, everything goes into one run. An empty fleet
    // also ends here, with one empty run.
    if (devices.size() < splitFrom || QThread::idealThreadCount() < 2) {
        _runs.resize(1);
        matches.resize(1);
        indexRange(first, last, stored, _runs[0], matches[0]);
    } else {
        const Device *const middle = first + devices.size() / 2;
        // Both vectors get their final size before the thread starts, since each side holds
        // references to its own elements and a later resize would move them.
        _runs.resize(2);
        matches.resize(2);
        std::thread second([&] { indexRange(middle, last, stored, _runs[1], matches[1]); });
        indexRange(first, middle, stored, _runs[0], matches[0]);
        // The second half's matches may be read only after the join.
        second.join();
    }
    _assignments = joined(stored, matches);
}

std::vector<int> FleetIndex::matching(QStringView query) const {
    std::vector<int> found;
    int index = 0;
    for (const Run &run : _runs) {
        std::size_t begin = 0;
        for (const std::size_t end : run.ends) {
            // The view stops at the device's own end, so a query can't match across two devices,
            // though it can span the space between two values of one. An empty query matches every
            // device.
            const QStringView text(run.chars.data() + begin, qsizetype(end - begin));
            if (text.contains(query))
                found.push_back(index);
            begin = end;
            ++index;
        }
    }
    return found;
}
