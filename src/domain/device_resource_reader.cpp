#include "device_resource_reader.h"

#include "central_client.h"
#include "device_details.h"
#include "fleet_items.h"
#include "reply_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string_view>

namespace ondemand = simdjson::ondemand;

namespace {

// Raised inside the fast walk for input it leaves to the reference reading.
struct LeaveToReference {};

// "name" or "id" of one item: absent or null (no text), a string, or anything else, which the
// fast walk does not render.
struct IdMember {
    bool present = false;
    std::string text;
};

IdMember idMember(ondemand::value value) {
    switch (value.type()) {
    case ondemand::json_type::null: {
        const bool isNull = value.is_null();
        if (!isNull)
            throw LeaveToReference{};
        return {};
    }
    case ondemand::json_type::string: {
        const std::string_view text = value.get_string();
        // Qt drops a byte order mark at the start of a string without escapes and keeps it in
        // one with escapes; which of the two this was is no longer known here.
        if (text.starts_with("\xEF\xBB\xBF"))
            throw LeaveToReference{};
        return {true, std::string(text)};
    }
    default:
        throw LeaveToReference{};
    }
}

// The device ID of one item by the fleet's rule, from the item's "name" and "id" members.
std::string itemId(const IdMember &name, const IdMember &id) {
    if (name.present && !name.text.empty()) {
        const std::size_t slash = name.text.rfind('/');
        return slash == std::string::npos ? name.text : name.text.substr(slash + 1);
    }
    return id.present ? id.text : std::string();
}

enum class Walk { Found, Absent, Leave };

enum class Match { Yes, No, Leave };

// Whether one item of the fleet's array carries the device ID `wanted`. `item` lies inside a
// buffer that is readable for at least `readable` bytes from its start.
Match itemMatches(ondemand::parser &parser, std::string_view item, std::size_t readable,
                  const std::string &wanted) {
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view input;
    if (readable >= item.size() + simdjson::SIMDJSON_PADDING) {
        input = simdjson::padded_string_view(item.data(), item.size(), readable);
    } else {
        copy.emplace(item.data(), item.size());
        input = simdjson::padded_string_view(*copy);
    }
    try {
        ondemand::document document = parser.iterate(input);
        ondemand::object object = document.get_object();
        IdMember name, id;
        for (ondemand::field member : object) {
            const std::string_view memberKey = member.unescaped_key();
            if (memberKey == "name")
                name = idMember(member.value());
            else if (memberKey == "id")
                id = idMember(member.value());
        }
        return itemId(name, id) == wanted ? Match::Yes : Match::No;
    } catch (const simdjson::simdjson_error &) {
        return Match::Leave;
    } catch (const LeaveToReference &) {
        return Match::Leave;
    }
}

// The fast walk over a 2xx body: the raw text of the first item whose ID is `wanted`. One pass
// finds the items without an index of the whole reply (which, for a reply of hundreds of
// megabytes, costs more in fresh memory than in reading); each item's own members are read with
// a parser whose buffers stay small and are reused.
Walk walkFleet(const QByteArray &body, const std::string &wanted, QByteArray &raw) {
    const std::string_view text(body.constData(), std::size_t(body.size()));
    // The reference reading refuses text that is not UTF-8.
    if (!simdjson::validate_utf8(text.data(), text.size()))
        return Walk::Leave;
    const char *const readableEnd = body.constData() + body.capacity();

    ondemand::parser parser;
    std::string_view found;
    bool leave = false;
    const std::function<void()> restart = [&] {
        found = {};
    };
    const std::function<void(std::string_view)> item = [&](std::string_view candidate) {
        if (found.data() || leave || candidate.front() != '{')
            return;
        const auto readable = std::size_t(readableEnd - candidate.data());
        switch (itemMatches(parser, candidate, readable, wanted)) {
        case Match::Yes:
            found = candidate;
            break;
        case Match::No:
            break;
        case Match::Leave:
            leave = true;
            break;
        }
    };
    if (scanFleetItems(text, restart, item) == FleetItemsScan::Leave || leave)
        return Walk::Leave;
    if (!found.data())
        return Walk::Absent;
    raw = QByteArray(found.data(), qsizetype(found.size()));
    return Walk::Found;
}

} // namespace

std::optional<DeviceResource> readDeviceResourceReference(const HttpReply &reply,
                                                          const QString &baseUrl,
                                                          const QString &deviceId) {
    const QJsonArray items = fleetDevicesMember(decodeJsonOrThrow(reply, baseUrl), baseUrl);
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject resource = item.toObject();
        if (deviceIdOfResource(resource) == deviceId)
            return DeviceResource{resource, QJsonDocument(resource).toJson(QJsonDocument::Compact)};
    }
    return std::nullopt;
}

std::optional<DeviceResource> readDeviceResource(const HttpReply &reply, const QString &baseUrl,
                                                 const QString &deviceId) {
    if (reply.status >= 200 && reply.status <= 299) {
        QByteArray raw;
        switch (walkFleet(reply.body, deviceId.toStdString(), raw)) {
        case Walk::Absent:
            return std::nullopt;
        case Walk::Found: {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
            // Qt must read the resource as it would inside the whole reply; else the reference
            // reading decides.
            if (error.error == QJsonParseError::NoError && document.isObject() &&
                deviceIdOfResource(document.object()) == deviceId)
                return DeviceResource{document.object(), raw};
            break;
        }
        case Walk::Leave:
            break;
        }
    }
    return readDeviceResourceReference(reply, baseUrl, deviceId);
}

QCoro::Task<std::optional<DeviceResource>>
readDeviceResourceOffThread(HttpReply reply, QString baseUrl, QString deviceId) {
    auto read = [baseUrl = std::move(baseUrl),
                 deviceId = std::move(deviceId)](const HttpReply &padded) {
        return readDeviceResource(padded, baseUrl, deviceId);
    };
    co_return co_await readReplyOffThread<std::optional<DeviceResource>>(std::move(reply),
                                                                         std::move(read));
}
