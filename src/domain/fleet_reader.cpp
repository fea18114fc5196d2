#include "fleet_reader.h"

#include "central_client.h"
#include "device_reading.h"
#include "failure.h"
#include "fleet_items.h"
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

namespace ondemand = simdjson::ondemand;

namespace {

// Raised inside the fast reading for input it leaves to the reference reading.
struct LeaveToReference {};

// Qt's parser refuses more than 1024 nested arrays and objects; anything this deep goes the
// reference way, which decides.
constexpr int maxNesting = 256;

// The characters of a string value. Text without escapes is used in place; simdjson has
// already validated the UTF-8, the quotes and the absence of raw control characters of the whole
// input. Every value is consumed, never skipped: on-demand skipping of an unread value is lax
// about the separators around it (it would let ["a":"b"] pass).
std::string_view stringOf(ondemand::value &value) {
    const std::string_view token = value.raw_json_token();
    const char *begin = token.data() + 1;
    for (const char *p = begin; p < token.data() + token.size(); ++p) {
        if (*p == '"') {
            ondemand::raw_json_string consumed = value.get_raw_json_string();
            Q_UNUSED(consumed);
            return {begin, static_cast<size_t>(p - begin)};
        }
        if (*p == '\\')
            return value.get_string(); // unescapes, and validates the escapes
    }
    throw LeaveToReference{};
}

std::string_view keyOf(ondemand::field &field) {
    const char *begin = field.key().raw();
    for (const char *p = begin;; ++p) {
        if (*p == '"')
            return {begin, static_cast<size_t>(p - begin)};
        if (*p == '\\')
            return field.unescaped_key();
    }
}

ondemand::json_type typeOf(ondemand::value &value) {
    return value.type();
}

void requireNull(ondemand::value &value) {
    const bool isNull = value.is_null();
    if (!isNull)
        throw LeaveToReference{};
}

std::string_view trimmed(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// Validates a number the way Qt's parser would accept it and yields its token. simdjson
// refuses what Qt refuses except one case: a non-zero number so small that it becomes zero,
// which simdjson rounds and Qt rejects.
std::string_view checkedNumber(ondemand::value &value) {
    const std::string_view token = trimmed(value.raw_json_token());
    ondemand::number number = value.get_number();
    if (number.is_double() && number.get_double() == 0.0) {
        for (const char c : token) {
            if (c == 'e' || c == 'E')
                break;
            if (c >= '1' && c <= '9')
                throw LeaveToReference{};
        }
    }
    return token;
}

// Walks a value the fleet reading does not use, so that the whole input is checked as strictly
// as Qt's parser would: on-demand parsing otherwise skips what it is not asked for.
void validate(ondemand::value value, int depth) {
    switch (typeOf(value)) {
    case ondemand::json_type::object: {
        if (depth >= maxNesting)
            throw LeaveToReference{};
        ondemand::object object = value.get_object();
        for (ondemand::field field : object) {
            keyOf(field);
            validate(field.value(), depth + 1);
        }
        break;
    }
    case ondemand::json_type::array: {
        if (depth >= maxNesting)
            throw LeaveToReference{};
        ondemand::array array = value.get_array();
        for (ondemand::value item : array)
            validate(item, depth + 1);
        break;
    }
    case ondemand::json_type::string:
        stringOf(value);
        break;
    case ondemand::json_type::number:
        checkedNumber(value);
        break;
    case ondemand::json_type::boolean: {
        [[maybe_unused]] const bool flag = value.get_bool();
        break;
    }
    case ondemand::json_type::null:
        requireNull(value);
        break;
    }
}

// One member as the device reading needs it: absent, null, or the bytes of its text form.
struct MemberText {
    enum Kind { Absent, Null, Utf8, Number } kind = Absent;
    std::string_view bytes;

    std::optional<QString> text() const {
        switch (kind) {
        case Utf8:
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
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

MemberText memberText(ondemand::value value) {
    switch (typeOf(value)) {
    case ondemand::json_type::string:
        return {MemberText::Utf8, stringOf(value)};
    case ondemand::json_type::number:
        return {MemberText::Number, checkedNumber(value)};
    case ondemand::json_type::boolean: {
        const bool flag = value.get_bool();
        return {MemberText::Utf8, flag ? "true" : "false"};
    }
    case ondemand::json_type::null:
        requireNull(value);
        return {MemberText::Null, {}};
    default:
        // An object or array rendered as text: left to the reference reading.
        throw LeaveToReference{};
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
    // Keyed by copies: a value's bytes may lie in the parser's buffer, which the next item reuses.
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

NestedMember nestedMember(ondemand::value value, std::string_view wanted, int depth) {
    switch (typeOf(value)) {
    case ondemand::json_type::null:
        requireNull(value);
        return {};
    case ondemand::json_type::object: {
        if (depth >= maxNesting)
            throw LeaveToReference{};
        NestedMember nested{true, false, {}};
        ondemand::object object = value.get_object();
        for (ondemand::field field : object) {
            if (keyOf(field) == wanted)
                nested.member = memberText(field.value()); // a repeated key: the last one counts
            else
                validate(field.value(), depth + 1);
        }
        return nested;
    }
    default:
        validate(value, depth);
        return {false, true, {}};
    }
}

Device readDevice(ondemand::object object, int depth, SharedTexts &shared) {
    MemberText name, id, model, state, appliedState, lastReport;
    NestedMember hardware, software;
    bool policyCompliantFalse = false;

    // Qt keeps the last of repeated keys, so every occurrence overwrites the earlier one.
    for (ondemand::field field : object) {
        const std::string_view key = keyOf(field);
        ondemand::value value = field.value();
        if (key == "name")
            name = memberText(value);
        else if (key == "id")
            id = memberText(value);
        else if (key == "model")
            model = memberText(value);
        else if (key == "state")
            state = memberText(value);
        else if (key == "appliedState")
            appliedState = memberText(value);
        else if (key == "lastStatusReportTime")
            lastReport = memberText(value);
        else if (key == "hardwareInfo")
            hardware = nestedMember(value, "model", depth + 1);
        else if (key == "softwareInfo")
            software = nestedMember(value, "androidVersion", depth + 1);
        else if (key == "policyCompliant") {
            if (typeOf(value) == ondemand::json_type::boolean) {
                const bool flag = value.get_bool();
                policyCompliantFalse = !flag;
            } else {
                validate(value, depth + 1);
                policyCompliantFalse = false;
            }
        } else {
            validate(value, depth + 1);
        }
    }

    if (hardware.isOther || software.isOther)
        throw LeaveToReference{};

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

// Reads pieces one after the other with a parser of its own. `readableEnd` is the end of the
// buffer's readable bytes (simdjson reads a little past a piece's end).
class PieceReader {
public:
    explicit PieceReader(const char *readableEnd)
        : _readableEnd(readableEnd) {}

    // Every item object becomes a device, appended to `devices`; anything else is only checked.
    void read(const Piece &piece, std::vector<Device> &devices) {
        const std::string_view text = piece.text;
        if (text.front() == '{') {
            std::optional<simdjson::padded_string> copy;
            simdjson::padded_string_view input;
            const auto readable = std::size_t(_readableEnd - text.data());
            if (readable >= text.size() + simdjson::SIMDJSON_PADDING) {
                input = simdjson::padded_string_view(text.data(), text.size(), readable);
            } else {
                copy.emplace(text.data(), text.size());
                input = simdjson::padded_string_view(*copy);
            }
            ondemand::document document = _parser.iterate(input);
            ondemand::object object = document.get_object();
            if (piece.item) {
                devices.push_back(readDevice(object, 2, _shared));
            } else {
                for (ondemand::field field : object) {
                    keyOf(field);
                    validate(field.value(), 2);
                }
            }
            if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
                throw LeaveToReference{};
        } else {
            // Anything else is only checked; inside an array, where simdjson reads any value.
            _wrapped.assign(1, '[');
            _wrapped.append(text);
            _wrapped.push_back(']');
            const simdjson::padded_string input(_wrapped);
            ondemand::document document = _parser.iterate(input);
            ondemand::array array = document.get_array();
            for (ondemand::value value : array)
                validate(value, piece.item ? 2 : 1);
            if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
                throw LeaveToReference{};
        }
    }

private:
    const char *_readableEnd;
    ondemand::parser _parser;
    SharedTexts _shared;
    std::string _wrapped;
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
                throw LeaveToReference{}; // not reachable for a scan of this text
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

    // Qt's parser refuses text that is not UTF-8; the scan and the pieces' parser leave the
    // spaces between pieces unchecked. Checked by the second reader before it starts, else here.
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
            // LeaveToReference or a simdjson error: the reference reading decides.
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
