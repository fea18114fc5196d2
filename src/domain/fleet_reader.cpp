#include "fleet_reader.h"

#include "central_client.h"
#include "device_reading.h"
#include "failure.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

Device readDevice(ondemand::object object, int depth) {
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
    members.model = model.text();
    members.state = state.text();
    members.appliedState = appliedState.text();
    members.lastStatusReportTime = lastReport.text();
    members.hasHardwareInfo = hardware.isObject;
    members.hardwareModel = hardware.member.text();
    members.hasSoftwareInfo = software.isObject;
    members.androidVersion = software.member.text();
    members.policyCompliantFalse = policyCompliantFalse;
    return deviceFromMembers(members);
}

std::vector<Device> readDevices(ondemand::array array) {
    std::vector<Device> devices;
    for (ondemand::value item : array) {
        if (typeOf(item) == ondemand::json_type::object)
            devices.push_back(readDevice(item.get_object(), 2));
        else
            validate(item, 2); // items that are not objects are skipped, but must still be JSON
    }
    return devices;
}

struct Outcome {
    std::vector<Device> devices;
    std::exception_ptr failure;
};

QThreadPool &fleetPool() {
    // One reading at a time: two overlapping loads of a large fleet would double the peak memory.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

std::optional<std::vector<Device>> readFleetFast(const QByteArray &body) {
    const char *data = body.constData();
    size_t size = static_cast<size_t>(body.size());
    size_t allocated = static_cast<size_t>(body.capacity());
    // Qt's parser skips a UTF-8 byte order mark in front of the document.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
        allocated = allocated >= 3 ? allocated - 3 : 0;
    }

    // simdjson reads a little past the end of the input: use the body's own spare capacity when
    // it has enough, else a padded copy.
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view input;
    if (allocated >= size + simdjson::SIMDJSON_PADDING) {
        input = simdjson::padded_string_view(data, size, allocated);
    } else {
        copy.emplace(data, size);
        input = simdjson::padded_string_view(*copy);
    }

    try {
        ondemand::parser parser;
        ondemand::document document = parser.iterate(input);
        ondemand::object root = document.get_object();
        std::vector<Device> devices;
        for (ondemand::field field : root) {
            const std::string_view key = keyOf(field);
            ondemand::value value = field.value();
            if (key != "devices") {
                validate(value, 1);
                continue;
            }
            switch (typeOf(value)) {
            case ondemand::json_type::array:
                devices = readDevices(value.get_array());
                break;
            case ondemand::json_type::null:
                requireNull(value);
                devices.clear();
                break;
            default:
                throw LeaveToReference{}; // a type error, raised by the reference reading
            }
        }
        // Nothing but white space may follow the root object.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw LeaveToReference{};
        return devices;
    } catch (const simdjson::simdjson_error &) {
        return std::nullopt;
    } catch (const LeaveToReference &) {
        return std::nullopt;
    }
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
    auto job = [reply = std::move(reply), baseUrl = std::move(baseUrl)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        // Give the body room for simdjson's padding in place (a realloc, usually without a copy).
        const qsizetype padded = reply.body.size() + qsizetype(simdjson::SIMDJSON_PADDING);
        if (reply.body.capacity() < padded)
            reply.body.reserve(padded);
        try {
            outcome->devices = readFleet(reply, baseUrl);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        reply.body = QByteArray();
#ifdef __GLIBC__
        // The parse ran in this thread's own malloc arena; return its freed pages to the system.
        malloc_trim(0);
#endif
        return outcome;
    };
    const std::shared_ptr<Outcome> outcome =
        co_await QtConcurrent::run(&fleetPool(), std::move(job));
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->devices);
}
