#include "device_resource_reader.h"

#include "central_client.h"
#include "device_details.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <exception>
#include <memory>
#include <simdjson.h>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// The fast walk over a 2xx body: the raw text of the first item whose ID is `wanted`.
Walk walkFleet(const QByteArray &body, const std::string &wanted, QByteArray &raw) {
    const char *data = body.constData();
    size_t size = static_cast<size_t>(body.size());
    size_t allocated = static_cast<size_t>(body.capacity());
    // Qt's parser skips a UTF-8 byte order mark in front of the document.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
        allocated = allocated >= 3 ? allocated - 3 : 0;
    }
    // simdjson reads a little past the end: the body's own spare capacity, else a padded copy.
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
        // The resource's text within the input; null until found.
        const char *found = nullptr;
        std::size_t foundSize = 0;
        for (ondemand::field field : root) {
            const std::string_view key = field.unescaped_key();
            ondemand::value value = field.value();
            if (key != "devices")
                continue; // skipped unread
            // Qt keeps the last of repeated keys: each "devices" starts the search again.
            found = nullptr;
            switch (value.type()) {
            case ondemand::json_type::null:
                break;
            case ondemand::json_type::array: {
                ondemand::array items = value.get_array();
                for (ondemand::value item : items) {
                    if (found || item.type() != ondemand::json_type::object)
                        continue; // skipped unread
                    ondemand::object object = item.get_object();
                    IdMember name, id;
                    for (ondemand::field member : object) {
                        const std::string_view memberKey = member.unescaped_key();
                        if (memberKey == "name")
                            name = idMember(member.value());
                        else if (memberKey == "id")
                            id = idMember(member.value());
                    }
                    if (itemId(name, id) == wanted) {
                        object.reset();
                        const std::string_view text = object.raw_json();
                        found = text.data();
                        foundSize = text.size();
                    }
                }
                break;
            }
            default:
                return Walk::Leave; // a type error, raised by the reference reading
            }
        }
        // Nothing but white space may follow the root object.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return Walk::Leave;
        if (!found)
            return Walk::Absent;
        raw = QByteArray(found, qsizetype(foundSize));
        return Walk::Found;
    } catch (const simdjson::simdjson_error &) {
        return Walk::Leave;
    } catch (const LeaveToReference &) {
        return Walk::Leave;
    }
}

struct Outcome {
    std::optional<DeviceResource> resource;
    std::exception_ptr failure;
};

QThreadPool &readerPool() {
    // One reading at a time: a Refresh pressed again does not double the peak memory.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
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
    auto job = [reply = std::move(reply), baseUrl = std::move(baseUrl),
                deviceId = std::move(deviceId)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        // Room for simdjson's padding in place (a realloc, usually without a copy).
        const qsizetype padded = reply.body.size() + qsizetype(simdjson::SIMDJSON_PADDING);
        if (reply.body.capacity() < padded)
            reply.body.reserve(padded);
        try {
            outcome->resource = readDeviceResource(reply, baseUrl, deviceId);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        reply.body = QByteArray();
#ifdef __GLIBC__
        // The walk ran in this thread's own malloc arena; return its freed pages to the system.
        malloc_trim(0);
#endif
        return outcome;
    };
    const std::shared_ptr<Outcome> outcome =
        co_await QtConcurrent::run(&readerPool(), std::move(job));
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->resource);
}
