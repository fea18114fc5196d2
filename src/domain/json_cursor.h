#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A strict reader of JSON text in place, for the fast readings of Central's replies. It goes
// through the text once, checking the grammar of every value as it passes (RFC 8259), and yields
// keys and values as views of the text. It only accepts what Qt's parser accepts; whatever it does
// not decide itself it leaves by throwing JsonCursor::Leave, and the caller hands the whole reply
// to the reference reading over Qt's parser, which decides:
// - anything outside the grammar, including raw control characters in strings;
// - escaped surrogates that do not form a pair;
// - nesting deeper than the caller allows;
// - a number Qt or the double it becomes might disagree on, unless a full check (with simdjson's
//   number parser) shows it is finite and not a non-zero number rounded to zero.
// The text's UTF-8 is not checked here: the callers check the whole reply once.
class JsonCursor {
public:
    struct Leave {};

    explicit JsonCursor(std::string_view text)
        : _p(text.data())
        , _end(text.data() + text.size()) {}

    [[noreturn]] static void leave() { throw Leave{}; }

    // Where the cursor stands, and a move to where another cursor over the same text stopped.
    const char *position() const { return _p; }
    void moveTo(const char *position) { _p = position; }

    // The next character after white space, or '\0' at the end of the text.
    char peek() {
        while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
        return _p < _end ? *_p : '\0';
    }
    void consume(char c) {
        if (peek() != c)
            leave();
        ++_p;
    }
    // Only white space is left.
    void requireEnd() {
        peek();
        if (_p != _end)
            leave();
    }

    // The characters of the string that starts at the next character, escapes unresolved;
    // `escaped` tells whether it holds any (decodeEscaped resolves them).
    std::string_view string(bool &escaped) {
        consume('"');
        const char *const begin = _p;
        escaped = false;
        while (true) {
            findStringSpecial();
            if (_p >= _end)
                leave();
            const char c = *_p;
            if (c == '"') {
                const std::string_view raw(begin, std::size_t(_p - begin));
                ++_p;
                return raw;
            }
            if (c != '\\')
                leave(); // a raw control character
            escaped = true;
            escape();
        }
    }

    // The token of the number that starts at the next character.
    std::string_view number() {
        peek();
        const char *const begin = _p;
        if (current() == '-')
            ++_p;
        const char *const digitsBegin = _p;
        if (current() == '0')
            ++_p;
        else if (isDigit(current()))
            skipDigits();
        else
            leave();
        std::ptrdiff_t digits = _p - digitsBegin;
        bool plain = true;
        if (current() == '.') {
            ++_p;
            const char *const fraction = _p;
            if (!isDigit(current()))
                leave();
            skipDigits();
            digits += _p - fraction;
        }
        if (current() == 'e' || current() == 'E') {
            plain = false;
            ++_p;
            if (current() == '+' || current() == '-')
                ++_p;
            if (!isDigit(current()))
                leave();
            skipDigits();
        }
        const std::string_view token(begin, std::size_t(_p - begin));
        // Up to fifteen digits without an exponent, a double holds the number: it can neither
        // overflow nor round a non-zero number to zero.
        if (!plain || digits > 15)
            checkNumber(token);
        return token;
    }

    // true, false or null; the word as it stands in the text.
    std::string_view literal() {
        static constexpr std::string_view words[] = {"true", "false", "null"};
        const char c = peek();
        for (const std::string_view word : words) {
            if (c == word.front() && std::size_t(_end - _p) >= word.size() &&
                std::memcmp(_p, word.data(), word.size()) == 0) {
                _p += word.size();
                return word;
            }
        }
        leave();
    }

    // Goes past the next value, checking it. `depth` is the nesting of the value itself: an
    // object or array at `maxDepth` or deeper is left.
    void skipValue(int depth, int maxDepth) {
        switch (peek()) {
        case '{':
            members(depth, maxDepth, [&](std::string_view) { skipValue(depth + 1, maxDepth); });
            break;
        case '[':
            if (depth >= maxDepth)
                leave();
            ++_p;
            if (peek() == ']') {
                ++_p;
                break;
            }
            while (true) {
                skipValue(depth + 1, maxDepth);
                const char c = peek();
                ++_p;
                if (c == ']')
                    break;
                if (c != ',')
                    leave();
            }
            break;
        case '"': {
            bool escaped = false;
            string(escaped);
            break;
        }
        case 't':
        case 'f':
        case 'n':
            literal();
            break;
        default:
            number();
        }
    }

    // Goes through the object that starts at the next character, calling `member(key)` for each
    // member with the cursor before its value, which `member` must go past. The key comes with
    // its escapes resolved. Repeated keys are all given, in order.
    template <typename Member> void members(int depth, int maxDepth, Member &&member) {
        if (depth >= maxDepth)
            leave();
        consume('{');
        if (peek() == '}') {
            ++_p;
            return;
        }
        while (true) {
            bool escaped = false;
            const std::string_view raw = string(escaped);
            consume(':');
            if (escaped) {
                std::string key = decodeEscaped(raw);
                member(std::string_view(key));
            } else {
                member(raw);
            }
            const char c = peek();
            ++_p;
            if (c == '}')
                return;
            if (c != ',' || peek() != '"')
                leave();
        }
    }

    // The UTF-8 text of a string's characters as `string` gave them, escapes resolved.
    static std::string decodeEscaped(std::string_view raw);
    // The code unit of the four hex digits at `at` (as in a \u escape), or -1.
    static int hexUnit(const char *at);

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    char current() const { return _p < _end ? *_p : '\0'; }
    void skipDigits() {
        while (isDigit(current()))
            ++_p;
    }

    // Moves to the next quote, backslash or control character of a string, or to the end.
    void findStringSpecial() {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lastControl = _mm_set1_epi8(0x1F);
        while (_end - _p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(_p));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk));
            const unsigned mask = unsigned(_mm_movemask_epi8(special));
            if (mask != 0) {
                _p += std::countr_zero(mask);
                return;
            }
            _p += 16;
        }
#endif
        while (_p < _end && *_p != '"' && *_p != '\\' && static_cast<unsigned char>(*_p) >= 0x20)
            ++_p;
    }

    // Checks the escape at the cursor (a backslash) and goes past it.
    void escape();
    // The full check of a number that is not plainly exact in a double.
    static void checkNumber(std::string_view token);

    const char *_p;
    const char *_end;
};
