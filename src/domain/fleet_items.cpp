#include "fleet_items.h"

#include "json_cursor.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t notFound = std::string_view::npos;
// Qt's parser refuses more than 1024 nested arrays and objects.
constexpr std::size_t maxDepth = 1024;

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The position of the quote that closes a string whose characters start at `at`; notFound when
// the text ends first. `escaped` is set when the string holds an escape.
std::size_t closingQuote(const char *data, std::size_t size, std::size_t at, bool &escaped) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: most of a fleet reply is the inside of strings.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (at + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash))));
        if (mask == 0) {
            at += 16;
            continue;
        }
        at += std::size_t(std::countr_zero(mask));
        if (data[at] == '"')
            return at;
        escaped = true;
        at += 2; // the backslash and the character it escapes
    }
#endif
    while (at < size) {
        const char c = data[at];
        if (c == '"')
            return at;
        if (c == '\\') {
            escaped = true;
            at += 2;
            continue;
        }
        ++at;
    }
    return notFound;
}

// The text of a key with escapes, as far as comparing it with an ASCII name needs: false for a
// bad escape, and for an escaped surrogate, which is left to Qt's parser.
bool unescapedKey(std::string_view raw, std::string &key) {
    key.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            key.push_back(raw[i]);
            continue;
        }
        if (++i >= raw.size())
            return false;
        switch (raw[i]) {
        case '"':
        case '\\':
        case '/':
            key.push_back(raw[i]);
            break;
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            key.push_back('\0'); // a control character: no ASCII name holds one
            break;
        case 'u': {
            if (raw.size() - i < 5)
                return false;
            const int unit = JsonCursor::hexUnit(raw.data() + i + 1);
            if (unit < 0 || (unit >= 0xD800 && unit <= 0xDFFF))
                return false;
            // Only ASCII matters for the comparison; anything else stands in as a non-ASCII byte.
            key.push_back(unit < 0x80 ? char(unit) : '\x80');
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

class Scanner {
public:
    Scanner(std::string_view text, const std::function<void()> &restart,
            const std::function<void(std::string_view)> &item,
            const std::function<void(std::string_view)> &other)
        : _data(text.data())
        , _size(text.size())
        , _restart(restart)
        , _item(item)
        , _other(other) {
        _open.reserve(64);
    }

    FleetItemsScan run() {
        // Qt's parser skips a UTF-8 byte order mark in front of the document.
        if (_size >= 3 && std::memcmp(_data, "\xEF\xBB\xBF", 3) == 0)
            _at = 3;
        skipSpace();
        if (_at >= _size || _data[_at] != '{')
            return FleetItemsScan::Leave;
        _open.push_back('{');
        ++_at;
        _expect = Expect::FirstKey;
        while (true) {
            skipSpace();
            if (_at >= _size)
                return FleetItemsScan::Leave; // cut short
            const char c = _data[_at];
            bool ok = false;
            if (_open.size() > base())
                ok = inside(c);
            else if (_inDevices)
                ok = inDevicesArray(c);
            else
                ok = inRoot(c);
            if (!ok)
                return FleetItemsScan::Leave;
            if (_open.empty()) {
                skipSpace();
                return _at == _size ? FleetItemsScan::Scanned : FleetItemsScan::Leave;
            }
        }
    }

private:
    enum class Expect { FirstKey, Key, Colon, Value, NextMember, FirstItem, Item, NextItem };

    // The depth at which separators are checked: the root object's, or the devices array's.
    std::size_t base() const { return _inDevices ? 2 : 1; }

    void skipSpace() {
        while (_at < _size && isSpace(_data[_at]))
            ++_at;
    }

    bool skipString(bool *escaped = nullptr) {
        bool any = false;
        const std::size_t end = closingQuote(_data, _size, _at + 1, any);
        if (end == notFound)
            return false;
        if (escaped)
            *escaped = any;
        _at = end + 1;
        return true;
    }

    // A number or literal: its characters up to the next separator or white space.
    bool skipScalar() {
        const std::size_t start = _at;
        while (_at < _size) {
            const char c = _data[_at];
            if (isSpace(c) || c == ',' || c == ':' || c == '}' || c == ']' || c == '{' ||
                c == '[' || c == '"')
                break;
            ++_at;
        }
        return _at > start;
    }

    bool open(char c) {
        _open.push_back(c);
        ++_at;
        return _open.size() <= maxDepth;
    }

    // Closes the innermost array or object; false when `c` does not match it.
    bool close(char c) {
        if ((c == '}') != (_open.back() == '{'))
            return false;
        _open.pop_back();
        ++_at;
        return true;
    }

    bool inRoot(char c) {
        switch (_expect) {
        case Expect::FirstKey:
            if (c == '}')
                return close(c);
            [[fallthrough]];
        case Expect::Key: {
            if (c != '"')
                return false;
            const std::size_t start = _at + 1;
            bool escaped = false;
            if (!skipString(&escaped))
                return false;
            const std::string_view raw(_data + start, _at - 1 - start);
            for (const char k : raw) {
                if (static_cast<unsigned char>(k) < 0x20)
                    return false;
            }
            if (escaped) {
                if (!unescapedKey(raw, _key))
                    return false;
                _devicesMember = _key == "devices";
            } else {
                _devicesMember = raw == "devices";
            }
            _expect = Expect::Colon;
            return true;
        }
        case Expect::Colon:
            if (c != ':')
                return false;
            ++_at;
            _expect = Expect::Value;
            return true;
        case Expect::Value:
            _expect = Expect::NextMember;
            if (_devicesMember) {
                if (c == '[') {
                    _restart();
                    _inDevices = true;
                    _expect = Expect::FirstItem;
                    return open(c);
                }
                if (_size - _at >= 4 && std::memcmp(_data + _at, "null", 4) == 0) {
                    _restart();
                    _at += 4;
                    return true;
                }
                return false; // another type: the reference reading raises the type error
            }
            _valueStart = _at;
            if (c == '{' || c == '[')
                return open(c);
            if (!(c == '"' ? skipString() : skipScalar()))
                return false;
            giveOther();
            return true;
        case Expect::NextMember:
            if (c == ',') {
                ++_at;
                _expect = Expect::Key;
                return true;
            }
            return c == '}' && close(c);
        default:
            return false;
        }
    }

    bool inDevicesArray(char c) {
        switch (_expect) {
        case Expect::FirstItem:
            if (c == ']')
                return closeDevices();
            [[fallthrough]];
        case Expect::Item:
            _expect = Expect::NextItem;
            _valueStart = _at;
            if (c == '{' || c == '[')
                return open(c);
            if (!(c == '"' ? skipString() : skipScalar()))
                return false;
            _item(std::string_view(_data + _valueStart, _at - _valueStart));
            return true;
        case Expect::NextItem:
            if (c == ',') {
                ++_at;
                _expect = Expect::Item;
                return true;
            }
            return c == ']' && closeDevices();
        default:
            return false;
        }
    }

    void giveOther() {
        if (_other)
            _other(std::string_view(_data + _valueStart, _at - _valueStart));
    }

    bool closeDevices() {
        ++_at;
        _open.pop_back();
        _inDevices = false;
        _expect = Expect::NextMember;
        return true;
    }

    // Inside an item or another member's value: nesting and strings only.
    bool inside(char c) {
        switch (c) {
        case '"':
            return skipString();
        case '{':
        case '[':
            return open(c);
        case '}':
        case ']':
            if (!close(c))
                return false;
            if (_open.size() == base()) {
                if (_inDevices)
                    _item(std::string_view(_data + _valueStart, _at - _valueStart));
                else
                    giveOther();
            }
            return true;
        default:
            ++_at;
            return true;
        }
    }

    const char *_data;
    std::size_t _size;
    const std::function<void()> &_restart;
    const std::function<void(std::string_view)> &_item;
    const std::function<void(std::string_view)> &_other;
    std::size_t _at = 0;
    std::vector<char> _open;
    Expect _expect = Expect::FirstKey;
    bool _devicesMember = false;
    std::string _key;
    bool _inDevices = false;
    // Where the item or member value being read started.
    std::size_t _valueStart = 0;
};

} // namespace

FleetItemsScan scanFleetItems(std::string_view text, const std::function<void()> &restart,
                              const std::function<void(std::string_view)> &item,
                              const std::function<void(std::string_view)> &other) {
    return Scanner(text, restart, item, other).run();
}
