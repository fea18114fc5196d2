#include "fleet_reader.h"

#include "central_client.h"
#include "device_reading.h"
#include "failure.h"
#include "huge_pages.h"
#include "json_cursor.h"
#include "reply_reading.h"
#include "utf8_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace {

// Qt's parser refuses more than 1024 nested arrays and objects; anything this deep goes the
// reference way, which decides.
constexpr int maxNesting = 256;

// One member as the device reading needs it: absent, null, or the bytes of its text form.
struct MemberText {
    enum Kind { Absent, Null, Utf8, Escaped, Number } kind = Absent;
    std::string_view bytes;

    std::optional<QString> text() const {
        switch (kind) {
        // Qt's parser reads a string without escapes through QString::fromUtf8, which drops a
        // byte order mark at its start, and decodes one with escapes character by character,
        // which keeps it; so does this reading.
        case Utf8:
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case Escaped:
            return utf8Text(JsonCursor::decodeEscaped(bytes));
        case Number: {
            // Rare; let Qt render it exactly as the reference reading does.
            const QByteArray wrapped =
                '[' + QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())) + ']';
            return jsonText(QJsonDocument::fromJson(wrapped).array().at(0));
        }
        default:
            return std::nullopt;
        }
    }
};

MemberText memberText(JsonCursor &json) {
    switch (json.peek()) {
    case '"': {
        bool escaped = false;
        const std::string_view raw = json.string(escaped);
        return {escaped ? MemberText::Escaped : MemberText::Utf8, raw};
    }
    case 't':
    case 'f':
    case 'n': {
        const std::string_view word = json.literal();
        if (word == "null")
            return {MemberText::Null, {}};
        return {MemberText::Utf8, word};
    }
    case '{':
    case '[':
        // An object or array rendered as text: left to the reference reading.
        JsonCursor::leave();
    default:
        return {MemberText::Number, json.number()};
    }
}

// The text of values that many devices share (models, versions, states), made once per reading
// and shared through QString's implicit sharing instead of one copy per device: fewer
// allocations while reading, less memory for the fleet.
class SharedTexts {
public:
    std::optional<QString> text(const MemberText &member) {
        if (member.kind != MemberText::Utf8)
            return member.text();
        const auto found = _texts.find(member.bytes);
        if (found != _texts.end())
            return found->second;
        QString text = QString::fromUtf8(member.bytes.data(), qsizetype(member.bytes.size()));
        // A reply of all different values gains nothing from sharing: stop growing.
        if (_texts.size() < maxTexts)
            _texts.emplace(std::string(member.bytes), text);
        return text;
    }

private:
    static constexpr std::size_t maxTexts = 4096;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Keyed by copies: the texts outlive the pieces they were read from.
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> _texts;
};

// "hardwareInfo" / "softwareInfo": absent, null, or an object of which one member is read.
struct NestedMember {
    bool isObject = false;
    // Present, not null and not an object: Device::fromAmapi fails on it, unless a repeated key
    // replaces it. The reference reading raises that failure.
    bool isOther = false;
    MemberText member;
};

NestedMember nestedMember(JsonCursor &json, std::string_view wanted, int depth) {
    switch (json.peek()) {
    case 'n':
        json.literal();
        return {};
    case '{': {
        NestedMember nested{true, false, {}};
        json.members(depth, maxNesting, [&](std::string_view key) {
            if (key == wanted)
                nested.member = memberText(json); // a repeated key: the last one counts
            else
                json.skipValue(depth + 1, maxNesting);
        });
        return nested;
    }
    default:
        json.skipValue(depth, maxNesting);
        return {false, true, {}};
    }
}

// The members of a device resource that the record is made of.
enum class DeviceKey {
    Other,
    Name,
    Id,
    Model,
    State,
    AppliedState,
    LastStatusReportTime,
    HardwareInfo,
    SoftwareInfo,
    PolicyCompliant
};

DeviceKey deviceKey(std::string_view key) {
    switch (key.size()) {
    case 2:
        return key == "id" ? DeviceKey::Id : DeviceKey::Other;
    case 4:
        return key == "name" ? DeviceKey::Name : DeviceKey::Other;
    case 5:
        return key == "model"   ? DeviceKey::Model
               : key == "state" ? DeviceKey::State
                                : DeviceKey::Other;
    case 12:
        return key == "appliedState"   ? DeviceKey::AppliedState
               : key == "hardwareInfo" ? DeviceKey::HardwareInfo
               : key == "softwareInfo" ? DeviceKey::SoftwareInfo
                                       : DeviceKey::Other;
    case 15:
        return key == "policyCompliant" ? DeviceKey::PolicyCompliant : DeviceKey::Other;
    case 20:
        return key == "lastStatusReportTime" ? DeviceKey::LastStatusReportTime : DeviceKey::Other;
    default:
        return DeviceKey::Other;
    }
}

Device readDevice(JsonCursor &json, int depth, SharedTexts &shared) {
    MemberText name, id, model, state, appliedState, lastReport;
    NestedMember hardware, software;
    bool policyCompliantFalse = false;

    // Qt keeps the last of repeated keys, so every occurrence overwrites the earlier one.
    json.members(depth, maxNesting, [&](std::string_view key) {
        switch (deviceKey(key)) {
        case DeviceKey::Name:
            name = memberText(json);
            break;
        case DeviceKey::Id:
            id = memberText(json);
            break;
        case DeviceKey::Model:
            model = memberText(json);
            break;
        case DeviceKey::State:
            state = memberText(json);
            break;
        case DeviceKey::AppliedState:
            appliedState = memberText(json);
            break;
        case DeviceKey::LastStatusReportTime:
            lastReport = memberText(json);
            break;
        case DeviceKey::HardwareInfo:
            hardware = nestedMember(json, "model", depth + 1);
            break;
        case DeviceKey::SoftwareInfo:
            software = nestedMember(json, "androidVersion", depth + 1);
            break;
        case DeviceKey::PolicyCompliant: {
            const char c = json.peek();
            if (c == 't' || c == 'f')
                policyCompliantFalse = json.literal() == "false";
            else {
                json.skipValue(depth + 1, maxNesting);
                policyCompliantFalse = false;
            }
            break;
        }
        case DeviceKey::Other:
            json.skipValue(depth + 1, maxNesting);
        }
    });

    if (hardware.isOther || software.isOther)
        JsonCursor::leave();

    DeviceMembers members;
    members.name = name.text();
    members.id = id.text();
    members.model = shared.text(model);
    members.state = shared.text(state);
    members.appliedState = shared.text(appliedState);
    members.lastStatusReportTime = lastReport.text();
    members.hasHardwareInfo = hardware.isObject;
    members.hardwareModel = shared.text(hardware.member);
    members.hasSoftwareInfo = software.isObject;
    members.androidVersion = shared.text(software.member);
    members.policyCompliantFalse = policyCompliantFalse;
    return deviceFromMembers(members);
}

// Makes room for the devices of the rest of the text (`rest` bytes), supposing they are about the
// size of the first (`first` bytes), so that a fleet of 100,000 is not moved at every doubling of
// the vector. Only for a first item of a realistic size: room that is never filled is never touched
// (so never resident), yet a tiny first item says nothing of the others.
void reserveFor(std::vector<Device> &devices, std::size_t first, std::size_t rest) {
    if (first < 256)
        return;
    const std::size_t expected = devices.size() + rest / first + rest / first / 4 + 16;
    if (devices.capacity() >= expected)
        return;
    devices.reserve(expected);
    adviseHugePages(devices.data(), devices.capacity() * sizeof(Device));
}

// Reads the items of a "devices" array (depth 1, items at depth 2) from the cursor, which stands
// after its '[' or a ',', up to the ']' that closes it, which is left to the caller. Before each
// item it asks `stopBefore` (with the item's first character under the cursor) whether to stop
// there instead.
template <typename StopBefore>
void readItems(JsonCursor &json, const char *textEnd, SharedTexts &shared,
               std::vector<Device> &devices, StopBefore &&stopBefore) {
    bool sized = false;
    while (true) {
        const char c = json.peek();
        if (stopBefore())
            return;
        if (c == '{') {
            const char *const begin = json.position();
            devices.push_back(readDevice(json, 2, shared));
            if (!sized) {
                sized = true;
                reserveFor(devices, std::size_t(json.position() - begin),
                           std::size_t(textEnd - json.position()));
            }
        } else {
            json.skipValue(2, maxNesting);
        }
        if (json.peek() == ']')
            return;
        json.consume(',');
    }
}

// Replies below this size are read on one thread. The fuzzing build lowers it, so that its small
// inputs go through the two halves too.
#ifndef BREVANT_FLEET_SPLIT_FROM
#define BREVANT_FLEET_SPLIT_FROM (std::size_t(1) << 20)
#endif
constexpr std::size_t splitFrom = BREVANT_FLEET_SPLIT_FROM;

// The second half of a large fleet, read on a thread of its own from an item the first reader
// guessed; the first reader takes its devices over if it reaches that item itself, and drops
// them otherwise.
class SecondHalf {
public:
    // `from` is the first character of the guessed item.
    SecondHalf(std::string_view text, const char *from)
        : _from(from)
        , _thread([this, text] { run(text); }) {}
    ~SecondHalf() {
        abandon();
        finish();
    }
    SecondHalf(const SecondHalf &) = delete;
    SecondHalf &operator=(const SecondHalf &) = delete;

    const char *from() const { return _from; }
    // Its result is not needed: it stops at its next item.
    void abandon() { _abandoned.store(true, std::memory_order_relaxed); }
    // Waits for it. Whether the text from `from` on is UTF-8 (checked whether abandoned or not).
    bool finish() {
        if (_thread.joinable())
            _thread.join();
        return _utf8;
    }
    // After finish(): the devices, and where its items ended (the ']'); none if it left.
    std::optional<std::vector<Device>> takeDevices() {
        if (!_read)
            return std::nullopt;
        return std::move(_devices);
    }
    const char *end() const { return _end; }

private:
    void run(std::string_view text) {
        const char *const textEnd = text.data() + text.size();
        _utf8 = simdjson::validate_utf8(_from, std::size_t(textEnd - _from));
        if (!_utf8)
            return;
        try {
            JsonCursor json(std::string_view(_from, std::size_t(textEnd - _from)));
            SharedTexts shared;
            readItems(json, textEnd, shared, _devices,
                      [&] { return _abandoned.load(std::memory_order_relaxed); });
            if (_abandoned.load(std::memory_order_relaxed))
                return;
            _end = json.position();
            _read = true;
        } catch (...) {
            // What the first reader would have left too, if the guess was right.
        }
    }

    const char *_from;
    std::atomic<bool> _abandoned{false};
    bool _utf8 = false;
    bool _read = false;
    std::vector<Device> _devices;
    const char *_end = nullptr;
    // Last: started once the members above are in place.
    std::thread _thread;
};

// Where a second reader could start: an item that begins like the first item of the array
// (`first`, its '{'), up to and including its first key, found after the middle of the text and
// right after a comma. Devices of a fleet reply all begin with the same member. A guess only:
// the first reader checks it by reaching that item itself.
const char *guessSecondHalf(std::string_view text, const char *first) {
    const char *const textEnd = text.data() + text.size();
    const char *keyEnd = first + 1;
    if (keyEnd >= textEnd || *keyEnd != '"')
        return nullptr;
    ++keyEnd;
    while (keyEnd < textEnd && keyEnd - first < 64 && *keyEnd != '"' && *keyEnd != '\\')
        ++keyEnd;
    if (keyEnd + 1 >= textEnd || keyEnd[0] != '"' || keyEnd[1] != ':')
        return nullptr;
    std::string needle(1, ',');
    needle.append(first, std::size_t(keyEnd + 2 - first));
    const std::size_t middle = text.size() / 2;
    if (first - text.data() >= std::ptrdiff_t(middle))
        return nullptr;
    const std::size_t found = text.find(needle, middle);
    return found == std::string_view::npos ? nullptr : text.data() + found + 1;
}

} // namespace

std::optional<std::vector<Device>> readFleetFast(const QByteArray &body) {
    const std::string_view text(body.constData(), std::size_t(body.size()));
    const bool split = text.size() >= splitFrom && QThread::idealThreadCount() >= 2;

    // The root object is read member by member. A large fleet is read in two halves: at the
    // first item of "devices" a second reader starts from a guessed item after the middle, and
    // this one, on reaching that item, takes its devices and goes on after them.
    // Qt's parser refuses text that is not UTF-8, which the cursor does not check: this reader
    // checks the text before the second half, the second reader the rest.
    std::optional<SecondHalf> second;
    std::vector<Device> devices;
    try {
        // Qt's parser skips a UTF-8 byte order mark in front of the document.
        const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        JsonCursor json(text.substr(bom));
        if (json.peek() != '{')
            return std::nullopt;
        SharedTexts shared;
        json.members(0, maxNesting, [&](std::string_view key) {
            if (key != "devices") {
                json.skipValue(1, maxNesting);
                return;
            }
            // Qt keeps the last of repeated keys.
            devices.clear();
            if (json.peek() == 'n') {
                json.literal();
                return;
            }
            json.consume('[');
            if (json.peek() == ']') {
                json.consume(']');
                return;
            }
            if (split && !second && json.peek() == '{') {
                if (const char *from = guessSecondHalf(text, json.position())) {
                    second.emplace(text, from);
                    if (!simdjson::validate_utf8(text.data(), std::size_t(from - text.data())))
                        JsonCursor::leave();
                }
            }
            const auto atSecondHalf = [&] {
                if (!second || json.position() < second->from())
                    return false;
                if (json.position() > second->from()) {
                    second->abandon();
                    return false;
                }
                return true;
            };
            readItems(json, text.data() + text.size(), shared, devices, atSecondHalf);
            if (json.peek() != ']') {
                // Stopped at the second half's first item: its devices follow this reader's.
                if (!second->finish())
                    JsonCursor::leave();
                std::optional<std::vector<Device>> theirs = second->takeDevices();
                if (!theirs)
                    JsonCursor::leave();
                devices.reserve(devices.size() + theirs->size());
                std::move(theirs->begin(), theirs->end(), std::back_inserter(devices));
                json.moveTo(second->end());
            }
            json.consume(']');
        });
        json.requireEnd();
    } catch (...) {
        // Left by the cursor: the reference reading decides.
        return std::nullopt;
    }
    if (second) {
        second->abandon();
        if (!second->finish())
            return std::nullopt;
    } else if (!simdjson::validate_utf8(text.data(), text.size())) {
        return std::nullopt;
    }
    return devices;
}

std::vector<Device> readFleetReference(const HttpReply &reply, const QString &baseUrl) {
    const QJsonArray items = fleetDevicesMember(decodeJsonOrThrow(reply, baseUrl), baseUrl);
    std::vector<Device> devices;
    devices.reserve(static_cast<size_t>(items.size()));
    for (const QJsonValue &item : items) {
        if (item.isObject())
            devices.push_back(Device::fromAmapi(item.toObject()));
    }
    return devices;
}

std::vector<Device> readFleet(const HttpReply &reply, const QString &baseUrl) {
    if (reply.status >= 200 && reply.status <= 299) {
        if (auto devices = readFleetFast(reply.body))
            return std::move(*devices);
    }
    return readFleetReference(reply, baseUrl);
}

QCoro::Task<std::vector<Device>> readFleetOffThread(HttpReply reply, QString baseUrl) {
    auto read = [baseUrl = std::move(baseUrl)](const HttpReply &padded) {
        return readFleet(padded, baseUrl);
    };
    co_return co_await readReplyOffThread<std::vector<Device>>(std::move(reply), std::move(read));
}
