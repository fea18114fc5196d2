/*
 * Builds a large JSON device list as text from a seeded random generator, so a test can ask for
 * the same fleet again by repeating the count, seed and varied flag. A Writer appends straight to
 * one byte buffer: fleet() writes the envelope and calls device() for each entry, which in turn
 * calls the helpers for the nested objects. With varied off the entries are regular; with it on,
 * some members or whole entries are replaced by odd but well-formed JSON. Each random choice
 * advances the one shared generator, so the order of the calls shapes the output.
 */
#include "fleet_sample.h"

#include <array>
#include <random>

namespace {

// The text is put together by hand instead of through a JSON library, because it has to contain
// things such a library would not write: repeated keys, particular escapes and particular number
// spellings. The price is that commas and quotes are the business of each method.
class Writer {
public:
    Writer(quint32 seed, bool varied)
        : _random(seed)
        , _varied(varied) {}

    // Appends to the buffer without clearing it, so one Writer is good for one fleet. A count of 0
    // gives an empty devices array.
    QByteArray fleet(int count) {
        // An estimate of about 2100 bytes per device, which spares repeated reallocation; a longer
        // text still grows the buffer. The product is an int, which holds up to 1,022,611 devices.
        _out.reserve(count * 2100 + 64);
        _out += "{\"enterprise\":\"enterprises/LC02my9vtl\",\"devices\":[";
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                _out += ',';
            // The flag is tested before the draw, here and wherever it guards a chance, so a
            // regular fleet spends no random numbers on variations. Swapping the two would change
            // the regular output for a given seed.
            if (_varied && chance(3))
                notAnObject();
            else
                device(i);
        }
        _out += "],\"nextPageToken\":null}";
        return _out;
    }

private:
    // Gives 0 to n - 1 and takes one number from the generator; n must be above 0. An added or
    // removed call shifts all later choices of the same fleet.
    int pick(int n) { return static_cast<int>(_random() % static_cast<quint32>(n)); }
    // True for the draws below percent: chance(3) accepts 0, 1 and 2 out of 0 to 99.
    bool chance(int percent) { return pick(100) < percent; }
    template <size_t N> const char *oneOf(const std::array<const char *, N> &items) {
        return items[static_cast<size_t>(pick(static_cast<int>(N)))];
    }

    void hex(int digits) {
        static const char alphabet[] = "0123456789abcdef";
        for (int i = 0; i < digits; ++i)
            _out += alphabet[pick(16)];
    }
    void number(qint64 n) { _out += QByteArray::number(n); }
    void key(const char *name) {
        _out += '"';
        _out += name;
        _out += "\":";
    }
    // Adds the quotes but escapes nothing, so the value must not contain a quote, a backslash or a
    // control character. Strings that need escapes are written as ready JSON in the tables below.
    void text(const char *value) {
        _out += '"';
        _out += value;
        _out += '"';
    }
    // Writes a quoted UTC time in 2024 or 2025, with a nine-digit fraction if nanos is set.
    void time(bool nanos) {
        _out += '"';
        _out += QByteArray::number(2024 + pick(2));
        _out += '-';
        _out += QByteArray::number(1 + pick(12)).rightJustified(2, '0');
        _out += '-';
        // Stops at day 28, so each date exists in whichever month was drawn.
        _out += QByteArray::number(1 + pick(28)).rightJustified(2, '0');
        _out += 'T';
        _out += QByteArray::number(pick(24)).rightJustified(2, '0');
        _out += ':';
        _out += QByteArray::number(pick(60)).rightJustified(2, '0');
        _out += ':';
        _out += QByteArray::number(pick(60)).rightJustified(2, '0');
        if (nanos) {
            _out += '.';
            // The zeros on the left keep the value right: a draw of 42 must become .000000042, not
            // .42.
            _out += QByteArray::number(pick(1000000000)).rightJustified(9, '0');
        }
        _out += "Z\"";
    }

    void notAnObject() {
        // Elements that are valid in a JSON array but are no device. Two of them contain a device
        // name, one as a bare string and one in an object a level deeper, where it does not belong
        // to an element of the list.
        static const std::array<const char *, 7> items{
            "7",  "\"enterprises/LC02my9vtl/devices/orphan\"",      "null",  "true",
            "[]", "[{\"name\":\"enterprises/x/devices/inArray\"}]", "-1.5e3"};
        _out += oneOf(items);
    }

    // A member the reader picks: usually plain text, sometimes (varied) something odd.
    void odd(const char *name, const char *plain) {
        key(name);
        if (!_varied || !chance(12)) {
            text(plain);
            return;
        }
        // Complete JSON values, with their own quotes: other types, an empty string, escapes, raw
        // UTF-8 and a surrogate pair. The literal with the UTF-8 bytes is split before its letter
        // e, because e is a hex digit and would otherwise be read as part of the \x9f escape.
        static const std::array<const char *, 11> values{"null",
                                                         "7",
                                                         "7.5",
                                                         "true",
                                                         "false",
                                                         "\"\"",
                                                         "\"Pixel \\u2014 \\\"8\\\"\"",
                                                         "\"enterprises\\/LC02\\/devices\\/esc\"",
                                                         "\"Gr\xc3\xbc\xc3\x9f"
                                                         "e \xe2\x9c\x93\"",
                                                         "-0.25e-3",
                                                         "\"tab\\tand\\nnewline \\ud83d\\ude00\""};
        _out += oneOf(values);
    }

    void reportTime() {
        key("lastStatusReportTime");
        if (!_varied || !chance(25)) {
            // Two times in three with a fraction, so regular fleets contain both forms too.
            time(pick(3) != 0);
            return;
        }
        // Offsets, a missing zone, a date alone, the compact form, a day that February lacks, a
        // space for the T, plain words and values that are no string.
        static const std::array<const char *, 12> values{"\"2025-03-14T09:26:53.589793238Z\"",
                                                         "\"2025-03-14T09:26:53+02:00\"",
                                                         "\"2025-03-14T09:26:53.5-05:30\"",
                                                         "\"2025-03-14T09:26:53\"",
                                                         "\"2025-03-14\"",
                                                         "\"20250314T092653Z\"",
                                                         "\"yesterday\"",
                                                         "\"\"",
                                                         "null",
                                                         "1741944413",
                                                         "\"2025-02-30T00:00:00Z\"",
                                                         "\"2025-03-14 09:26:53.123456z\""};
        _out += oneOf(values);
    }

    void hardwareInfo(const char *model) {
        key("hardwareInfo");
        if (_varied && chance(10)) {
            // The last entry repeats the model key within one object, so the outcome depends on
            // which of the two a reader keeps.
            static const std::array<const char *, 4> values{"null", "{}", "{\"model\":null}",
                                                            "{\"model\":\"A\",\"model\":\"B\"}"};
            _out += oneOf(values);
            return;
        }
        _out += "{\"brand\":\"google\",\"hardware\":\"";
        // Looks at the first letter of the model, which must not be empty; the Pixel names are the
        // ones in the table that start with a capital P.
        _out += model[0] == 'P' ? "shiba" : "qcom";
        _out += "\",\"deviceBasebandVersion\":\"g5300q-230626-230818-B-10754707\",";
        _out += "\"manufacturer\":\"Google\",\"serialNumber\":\"";
        hex(12);
        _out += "\",";
        odd("model", model);
        _out += ",\"batteryShutdownTemperatures\":[60,";
        number(55 + pick(5));
        _out += "],\"batteryThrottlingTemperatures\":[45],\"cpuShutdownTemperatures\":[108],"
                "\"enterpriseSpecificId\":\"";
        hex(32);
        _out += "\"}";
    }

    void softwareInfo(const char *version) {
        key("softwareInfo");
        if (_varied && chance(8)) {
            static const std::array<const char *, 3> values{"null", "{}",
                                                            "{\"androidVersion\":14}"};
            _out += oneOf(values);
            return;
        }
        _out += "{";
        odd("androidVersion", version);
        _out += ",\"androidDevicePolicyVersionCode\":";
        number(40000 + pick(9000));
        // The drawn digits continue the literal: 7 gives 119.17 and 42 gives 119.142.
        _out += ",\"androidDevicePolicyVersionName\":\"119.1";
        number(pick(100));
        _out += "\",\"androidBuildNumber\":\"AP1A.240505.005\",\"deviceKernelVersion\":"
                "\"5.15.110-android14-11-gcc48824eebe8\",\"bootloaderVersion\":\"ripcurrent-14.3-"
                "11268467\",\"androidBuildTime\":";
        time(false);
        _out += ",\"securityPatchLevel\":\"2024-05-05\",\"primaryLanguageCode\":\"en-GB\","
                "\"deviceBuildSignature\":\"";
        hex(64);
        _out += "\",\"systemUpdateInfo\":{\"updateStatus\":\"UP_TO_DATE\"}}";
    }

    // Unlike the other member helpers it writes its own leading comma, so the caller must not add
    // one. Either array may be empty, as each gets 0 to 2 entries.
    void statusSamples() {
        _out += ",\"hardwareStatusSamples\":[";
        const int samples = pick(3);
        for (int s = 0; s < samples; ++s) {
            if (s > 0)
                _out += ',';
            _out += "{\"createTime\":";
            time(true);
            _out += ",\"batteryTemperatures\":[";
            // From 25 to 44.9 in tenths. A whole number comes out without a decimal point, so a
            // draw of 0 writes 25.
            _out += QByteArray::number(25.0 + pick(200) / 10.0);
            _out += "],\"cpuTemperatures\":[41.5,40.25],\"cpuUsages\":[0.";
            number(pick(100));
            _out += ",0.12],\"fanSpeeds\":[],\"skinTemperatures\":[33.1]}";
        }
        _out += "],\"powerManagementEvents\":[";
        const int events = pick(3);
        for (int e = 0; e < events; ++e) {
            if (e > 0)
                _out += ',';
            static const std::array<const char *, 4> kinds{
                "BATTERY_LEVEL_COLLECTED", "POWER_CONNECTED", "BOOT_COMPLETED", "BATTERY_LOW"};
            _out += "{\"eventType\":\"";
            _out += oneOf(kinds);
            _out += "\",\"createTime\":";
            time(true);
            _out += ",\"batteryLevel\":";
            number(pick(101));
            _out += '}';
        }
        _out += ']';
    }

    // The index shows up only in the numeric form of id; otherwise devices are told apart by their
    // random hex names.
    void device(int index) {
        static const std::array<const char *, 8> models{"Pixel 8",  "Pixel 7a",    "SM-G991B",
                                                        "SM-A536B", "moto g84 5G", "TC58",
                                                        "CT40",     "RMX3741"};
        static const std::array<const char *, 5> versions{"14", "13", "12", "11", "15"};
        // ACTIVE is listed twice to give it two draws in five.
        static const std::array<const char *, 5> states{"ACTIVE", "ACTIVE", "DISABLED",
                                                        "PROVISIONING", "LOST"};
        _out += '{';
        // These devices have no name member at all, just an id that is a number or a string.
        if (_varied && chance(6)) {
            key("id");
            if (chance(50))
                number(index);
            else
                text("plain-id");
        } else {
            _out += "\"name\":\"enterprises/LC02my9vtl/devices/";
            hex(16);
            _out += '"';
        }
        _out += ",\"managementMode\":\"DEVICE_OWNER\",";
        // Under the other key the device has no state at this point and appliedState occurs twice,
        // since the next line writes it again.
        odd(_varied && chance(10) ? "appliedState" : "state", oneOf(states));
        _out += ",\"appliedState\":\"ACTIVE\",\"policyCompliant\":";
        if (_varied && chance(15)) {
            static const std::array<const char *, 4> values{"\"false\"", "null", "0", "[false]"};
            _out += oneOf(values);
        } else {
            _out += chance(80) ? "true" : "false";
        }
        _out += ",\"nonComplianceDetails\":[";
        // Drawn independently of policyCompliant, so a compliant device may carry details and a
        // non-compliant one none.
        if (chance(20))
            _out += "{\"settingName\":\"passwordPolicies\",\"nonComplianceReason\":\"USER_ACTION\","
                    "\"packageName\":\"com.example\",\"fieldPath\":\"minimumLength\"}";
        _out += "],\"enrollmentTime\":";
        time(true);
        _out += ',';
        reportTime();
        _out += ",\"lastPolicySyncTime\":";
        time(true);
        _out += ",\"appliedPolicyVersion\":\"";
        number(1 + pick(40));
        _out += "\",\"apiLevel\":";
        number(30 + pick(5));
        _out += ",\"policyName\":\"enterprises/LC02my9vtl/policies/kiosk-";
        number(pick(20));
        _out += "\",\"appliedPolicyName\":\"enterprises/LC02my9vtl/policies/kiosk-";
        number(pick(20));
        _out += "\",";
        // Drawn once and kept, so a top-level model and the one in hardwareInfo start from the
        // same name, though odd() may still replace either.
        const char *model = oneOf(models);
        if (_varied && chance(10)) {
            odd("model", model); // a top-level model, sometimes instead of hardwareInfo
            if (chance(50)) {
                _out += ',';
                hardwareInfo(model);
            }
        } else {
            hardwareInfo(model);
        }
        _out += ',';
        softwareInfo(oneOf(versions));
        _out += ",\"memoryInfo\":{\"totalRam\":\"";
        // The LL suffixes keep the arithmetic in 64 bits; the result, 4 to 11 thousand million,
        // doesn't fit an int. It is written in quotes, as a string.
        number(4000000000LL + pick(8) * 1000000000LL);
        _out += "\",\"totalInternalStorage\":\"";
        number(64000000000LL * (1 + pick(4)));
        _out += "\"},\"networkInfo\":{\"imei\":\"35";
        // The base has 13 digits and the draw can't add one, so with the leading 35 the number is
        // always 15 digits long.
        number(1000000000000LL + pick(1000000000));
        _out += "\",\"wifiMacAddress\":\"";
        hex(2);
        _out += ":";
        hex(2);
        _out += ":";
        hex(2);
        _out += ":a1:b2:c3\",\"networkOperatorName\":\"Vodafone UK\",\"telephonyInfos\":[{"
                "\"phoneNumber\":\"+4477009";
        number(10000 + pick(89999));
        // The display has a name and a state of its own, so a reader has to tell these nested keys
        // from the device's members of the same name.
        _out += "\",\"carrierName\":\"Vodafone\"}]},\"displays\":[{\"name\":\"Built-in Screen\","
                "\"displayId\":0,\"refreshRate\":120,\"state\":\"ON\",\"width\":1080,\"height\":"
                "2400,\"density\":420}],\"securityPosture\":{\"devicePosture\":\"SECURE\","
                "\"postureDetails\":[]},\"ownership\":\"COMPANY_OWNED\",\"userName\":\"enterprises/"
                "LC02my9vtl/users/";
        hex(20);
        _out += "\",\"enrollmentTokenName\":\"enterprises/LC02my9vtl/enrollmentTokens/";
        hex(24);
        _out += '"';
        statusSamples();
        if (_varied && chance(5))
            _out += ",\"state\":\"DELETED\""; // a repeated key: the last one counts
        _out += '}';
    }

    // State shared by all the methods above: the generator they draw from, the switch for oddities
    // and the text so far.
    std::mt19937 _random;
    bool _varied;
    QByteArray _out;
};

} // namespace

// Makes a new Writer for each call, so neither the buffer nor the generator carries anything over
// from an earlier fleet.
QByteArray sampleFleetJson(int count, quint32 seed, bool varied) {
    return Writer(seed, varied).fleet(count);
}
