#include "fleet_reader.h"

#include "central_client.h"
#include "device_reading.h"
#include "failure.h"
#include "fleet_items.h"
#include "json_cursor.h"
#include "reply_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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
        case Utf8:
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case Escaped: {
            const std::string decoded = JsonCursor::decodeEscaped(bytes);
            return QString::fromUtf8(decoded.data(), static_cast<qsizetype>(decoded.size()));
        }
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

// One piece of the reply, as the scan of its items gives it.
struct Piece {
    std::string_view text;
    // An item of a "devices" member, as opposed to the value of another member, which is only
    // checked.
    bool item = false;
};

// Reads pieces one after the other. `readableEnd` is the end of the buffer's readable bytes.
class PieceReader {
public:
    explicit PieceReader(const char *readableEnd)
        : _readableEnd(readableEnd) {}

    // Every item object becomes a device, appended to `devices`; anything else is only checked.
    // Items lie in the "devices" array of the root object: depth 2.
    void read(const Piece &piece, std::vector<Device> &devices) {
        JsonCursor json(piece.text, _readableEnd);
        if (piece.item && piece.text.front() == '{')
            devices.push_back(readDevice(json, 2, _shared));
        else
            json.skipValue(piece.item ? 2 : 1, maxNesting);
        json.requireEnd();
    }

private:
    const char *_readableEnd;
    SharedTexts _shared;
};

// The pieces as the scan finds them, handed to the readers while the scan goes on. Pieces are
// kept in blocks that never move, and are published in batches: a reader takes the next batch
// and waits until the scan has got that far or has ended.
class PieceFlow {
public:
    static constexpr std::size_t batchSize = 512;

    explicit PieceFlow(std::size_t textSize)
        // A piece is at least one byte and pieces are apart by at least one byte.
        : _blockCount((textSize / 2 + 1) / blockSize + 1)
        , _blocks(new std::unique_ptr<Piece[]>[_blockCount]) {}

    // Scan side.
    void add(Piece piece) {
        const std::size_t at = _count++;
        if (at % blockSize == 0) {
            if (at / blockSize >= _blockCount)
                JsonCursor::leave(); // not reachable for a scan of this text
            _blocks[at / blockSize] = std::make_unique<Piece[]>(blockSize);
        }
        _blocks[at / blockSize][at % blockSize] = piece;
        if (_count % batchSize == 0)
            publish(_count);
    }
    std::size_t count() const { return _count; }
    // No more pieces will come (also after a failed scan).
    void end() { publish(_count | endedBit); }

    // Reader side.
    const Piece &at(std::size_t index) const {
        return _blocks[index / blockSize][index % blockSize];
    }
    // Waits until the pieces before `wanted` are published or the scan has ended; yields how
    // many are published.
    std::size_t waitFor(std::size_t wanted) const {
        std::uint64_t seen = _published.load(std::memory_order_acquire);
        while ((seen & endedBit) == 0 && seen < wanted) {
            _published.wait(seen, std::memory_order_acquire);
            seen = _published.load(std::memory_order_acquire);
        }
        return std::size_t(seen & ~endedBit);
    }
    std::size_t takeBatch() { return _nextBatch.fetch_add(1, std::memory_order_relaxed); }

private:
    static constexpr std::size_t blockSize = 4096;
    static constexpr std::uint64_t endedBit = std::uint64_t(1) << 63;

    void publish(std::uint64_t value) {
        _published.store(value, std::memory_order_release);
        _published.notify_all();
    }

    std::size_t _blockCount;
    std::unique_ptr<std::unique_ptr<Piece[]>[]> _blocks;
    std::size_t _count = 0;
    std::atomic<std::uint64_t> _published{0};
    std::atomic<std::size_t> _nextBatch{0};
};

// The devices of the batches one reader read, with the number of each batch.
using ReadBatches = std::vector<std::pair<std::size_t, std::vector<Device>>>;

// Reads batches of the flow until there are none left, or another thread has failed.
void readBatches(PieceFlow &flow, const char *readableEnd, const std::atomic<bool> &failed,
                 ReadBatches &batches) {
    PieceReader reader(readableEnd);
    while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t batch = flow.takeBatch();
        const std::size_t begin = batch * PieceFlow::batchSize;
        const std::size_t end =
            std::min(begin + PieceFlow::batchSize, flow.waitFor(begin + PieceFlow::batchSize));
        if (begin >= end)
            return;
        std::vector<Device> devices;
        devices.reserve(end - begin);
        for (std::size_t index = begin; index != end; ++index)
            reader.read(flow.at(index), devices);
        batches.emplace_back(batch, std::move(devices));
    }
}

// Replies below this size are read on one thread.
constexpr std::size_t splitFrom = std::size_t(1) << 20;

// Raised from the scan's callbacks to stop it once a reader has failed.
struct ScanStopped {};

} // namespace

std::optional<std::vector<Device>> readFleetFast(const QByteArray &body) {
    const std::string_view text(body.constData(), std::size_t(body.size()));
    const char *const readableEnd = body.constData() + body.capacity();

    // The scan finds the pieces (each device object, each other item, each other member's value)
    // and hands them on as it goes; the pieces are read as soon as they are found, on a second
    // thread for a large reply, and by this thread too once the scan is done.
    PieceFlow flow(text.size());
    std::atomic<bool> failed{false};
    std::size_t lastDevices = 0; // where the items of the last "devices" member start
    const std::function<void()> restart = [&] {
        lastDevices = flow.count();
    };
    const std::function<void(std::string_view)> item = [&](std::string_view piece) {
        if (failed.load(std::memory_order_relaxed))
            throw ScanStopped{};
        flow.add({piece, true});
    };
    const std::function<void(std::string_view)> other = [&](std::string_view piece) {
        flow.add({piece, false});
    };

    // Qt's parser refuses text that is not UTF-8, which neither the scan nor the cursor checks.
    // Checked by the second reader before it starts, else here.
    bool utf8 = true;
    ReadBatches theirs;
    const auto readAsSecond = [&] {
        try {
            utf8 = simdjson::validate_utf8(text.data(), text.size());
            if (!utf8)
                failed = true;
            else
                readBatches(flow, readableEnd, failed, theirs);
        } catch (...) {
            // Left by the cursor, or a scan that gave up: the reference reading decides.
            failed = true;
        }
    };
    std::optional<std::thread> second;
    if (text.size() >= splitFrom && QThread::idealThreadCount() >= 2)
        second.emplace(readAsSecond);
    else if (!simdjson::validate_utf8(text.data(), text.size()))
        return std::nullopt;

    ReadBatches ours;
    bool scanned = false;
    try {
        scanned = scanFleetItems(text, restart, item, other) == FleetItemsScan::Scanned;
        flow.end();
        if (!scanned)
            failed = true;
        readBatches(flow, readableEnd, failed, ours);
    } catch (...) {
        failed = true;
        flow.end();
    }
    if (second)
        second->join();
    if (failed.load())
        return std::nullopt;

    // The batches of both readers in the order of the reply. Items of an earlier "devices"
    // member (a repeated key) were read too and are dropped: Qt keeps the last.
    std::size_t dropped = 0;
    for (std::size_t index = 0; index < lastDevices; ++index)
        dropped += flow.at(index).item && flow.at(index).text.front() == '{' ? 1 : 0;
    std::size_t total = 0;
    for (const auto &batch : ours)
        total += batch.second.size();
    for (const auto &batch : theirs)
        total += batch.second.size();
    std::vector<Device> devices;
    devices.reserve(total - dropped);
    auto mine = ours.begin();
    auto others = theirs.begin();
    while (mine != ours.end() || others != theirs.end()) {
        const bool takeMine =
            others == theirs.end() || (mine != ours.end() && mine->first < others->first);
        std::vector<Device> &batch = takeMine ? (mine++)->second : (others++)->second;
        for (Device &device : batch) {
            if (dropped > 0)
                --dropped;
            else
                devices.push_back(std::move(device));
        }
        std::vector<Device>().swap(batch);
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
