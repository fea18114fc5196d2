#include "json_cursor.h"

#include <simdjson.h>

namespace {

bool isHighSurrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string &out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

int JsonCursor::hexUnit(const char *at) {
    int unit = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = at[k];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

void JsonCursor::escape() {
    if (_end - _p < 2)
        leave();
    switch (_p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        _p += 2;
        return;
    case 'u': {
        if (_end - _p < 6)
            leave();
        const int unit = hexUnit(_p + 2);
        if (unit < 0 || isLowSurrogate(unit))
            leave();
        if (!isHighSurrogate(unit)) {
            _p += 6;
            return;
        }
        // Only a pair is decided here; Qt's handling of a lone half is its own.
        if (_end - _p < 12 || _p[6] != '\\' || _p[7] != 'u' || !isLowSurrogate(hexUnit(_p + 8)))
            leave();
        _p += 12;
        return;
    }
    default:
        leave();
    }
}

std::string JsonCursor::decodeEscaped(std::string_view raw) {
    // `raw` passed `string`: every escape is complete and every surrogate paired.
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        const char kind = raw[++i];
        switch (kind) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            const int unit = hexUnit(raw.data() + i + 1);
            i += 4;
            if (isHighSurrogate(unit)) {
                const int low = hexUnit(raw.data() + i + 3);
                i += 6;
                appendUtf8(out,
                           0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            } else {
                appendUtf8(out, char32_t(unit));
            }
            break;
        }
        default: // '"', '\\', '/'
            out.push_back(kind);
        }
    }
    return out;
}

void JsonCursor::checkNumber(std::string_view token) {
    // simdjson's number parser refuses what Qt's refuses (a number beyond a double's range, an
    // integer beyond 64 bits it leaves) except one case: a non-zero number so small that it
    // becomes zero, which simdjson rounds and Qt refuses.
    // A parser of its own each time: few numbers need this check, and under MinGW a thread_local
    // parser is destroyed after its memory was freed when its thread ends (the emulated TLS frees
    // the storage before the C++ runtime runs the destructors), which crashed the fleet's second
    // reader thread on Windows.
    simdjson::ondemand::parser parser;
    const simdjson::padded_string copy(token);
    simdjson::ondemand::document document;
    if (parser.iterate(copy).get(document) != simdjson::SUCCESS)
        leave();
    simdjson::ondemand::number number;
    if (document.get_number().get(number) != simdjson::SUCCESS)
        leave();
    if (number.is_double() && number.get_double() == 0.0) {
        for (const char c : token) {
            if (c == 'e' || c == 'E')
                break;
            if (c >= '1' && c <= '9')
                leave();
        }
    }
}
