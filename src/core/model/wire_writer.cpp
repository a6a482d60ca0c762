/*
 * Writes compact JSON into a growing byte buffer or, in Mode::count, works out its length. Values
 * share one pattern: separate(), reserve room for the longest possible text, fill it through a raw
 * pointer, then commit the end reached. The calls are linked by m_needsComma, set after a value
 * and cleared after an opening bracket or a key. Callers must pair each begin with its end and
 * write a key before each member's value. The json() overloads walk a Qt tree recursively through
 * these same methods, so both routes give the same bytes.
 */
#include "wire_writer.h"

#include "wire.h"

#include <QCborValue>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>

namespace quillet {

namespace {

// 2^53: up to here Qt keeps a whole number as an integer and writes all its
// digits; beyond it the number is a double written in its shortest form.
constexpr double largestExactWhole = 9007199254740992.0;

char hexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

bool isHighSurrogate(char16_t u)
{
    return u >= 0xd800 && u < 0xdc00;
}

bool isLowSurrogate(char16_t u)
{
    return u >= 0xdc00 && u < 0xe000;
}

// Bytes of an ASCII unit once escaped: 1 for most, 2 for the short escapes,
// 6 for other control characters.
int asciiLength(char16_t u)
{
    // These lengths must stay in step with writeEscaped(), or the counted size would differ from
    // the bytes written. 0x7f counts as 1 because it is written as it is.
    if (u >= 0x20 && u != u'"' && u != u'\\')
        return 1;
    switch (u) {
    case u'"':
    case u'\\':
    case u'\b':
    case u'\f':
    case u'\n':
    case u'\r':
    case u'\t':
        return 2;
    default:
        return 6;
    }
}

// True when every unit is printable ASCII that needs no escape, the usual
// case; written without branches so the compiler can run it wide.
bool isPlainAscii(const char16_t *p, const char16_t *end)
{
#ifdef __SSE2__
    // Eight units at a time: above 0x1f and below 0x80 (as signed numbers,
    // so that units from 0x8000 fail the first test) and neither '"' nor '\\'.
    const __m128i belowPrintable = _mm_set1_epi16(0x1f);
    const __m128i pastAscii = _mm_set1_epi16(0x80);
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    for (; end - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i inRange =
            _mm_and_si128(_mm_cmpgt_epi16(units, belowPrintable), _mm_cmplt_epi16(units, pastAscii));
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash));
        // The mask holds two bits per 16-bit unit, so 0xffff means that all eight units are in
        // range and none is special. Fewer than eight units are left for the loop below.
        if (_mm_movemask_epi8(_mm_andnot_si128(special, inRange)) != 0xffff)
            return false;
    }
#endif
    bool plain = true;
    for (; p != end; ++p) {
        const char16_t u = *p;
        // The unsigned subtraction tests both ends at once: 0x20 gives 0 and 0x7f gives 0x5f, both
        // accepted, while 0x0a wraps round to 0xffea and is refused.
        plain &= static_cast<char16_t>(u - 0x20) < 0x60 && u != u'"' && u != u'\\';
    }
    return plain;
}

// Counts the UTF-8 bytes that writeEscaped() makes from the same text, without the quotes. Its
// branches mirror that function one for one and have to change together with it.
qsizetype escapedLength(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    if (isPlainAscii(p, end))
        return text.size();
    qsizetype length = 0;
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80)
            length += asciiLength(u);
        else if (u < 0x800)
            length += 2;
        else if (isHighSurrogate(u) && p != end && isLowSurrogate(*p)) {
            // Steps over the low half, which would otherwise be counted again as a lone surrogate.
            ++p;
            length += 4;
        } else if (isHighSurrogate(u) || isLowSurrogate(u))
            length += 6; // a lone surrogate has no UTF-8 form: written as \uXXXX
        else
            length += 3;
    }
    return length;
}

char *writeUnicodeEscape(char *out, char16_t u)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = hexDigit((u >> 12) & 0xf);
    *out++ = hexDigit((u >> 8) & 0xf);
    *out++ = hexDigit((u >> 4) & 0xf);
    *out++ = hexDigit(u & 0xf);
    return out;
}

// Writes without checking for room, so the caller must have reserved six bytes per UTF-16 unit.
// Returns the position just after the last byte.
char *writeEscaped(char *out, QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *out++ = static_cast<char>(u);
                continue;
            }
            *out++ = '\\';
            switch (u) {
            case u'"':
                *out++ = '"';
                break;
            case u'\\':
                *out++ = '\\';
                break;
            case u'\b':
                *out++ = 'b';
                break;
            case u'\f':
                *out++ = 'f';
                break;
            case u'\n':
                *out++ = 'n';
                break;
            case u'\r':
                *out++ = 'r';
                break;
            case u'\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hexDigit(u >> 4);
                *out++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xc0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (isHighSurrogate(u) && p != end && isLowSurrogate(*p)) {
            // Joins the pair and consumes its low half. 0xd83d and 0xde00 give 0x10000 + 0xf400 +
            // 0x200 = 0x1f600, written as the bytes f0 9f 98 80.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (*p++ - 0xdc00);
            *out++ = static_cast<char>(0xf0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            out = writeUnicodeEscape(out, u);
        } else {
            *out++ = static_cast<char>(0xe0 | (u >> 12));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    return out;
}

} // namespace

namespace Wire {

// Writes the number without a terminator and returns its length. The buffer must have room for 32
// characters. The value must be finite: the text of an infinity or NaN has no 'e' to end the digit
// loop below.
int formatNumber(double value, char *out)
{
    // The size test also keeps the cast to an integer in range. 290.0 leaves here as "290".
    if (value == std::trunc(value) && std::fabs(value) <= largestExactWhole) {
        // -0 is written as 0, like every whole number Qt keeps as an integer.
        return static_cast<int>(std::to_chars(out, out + 32, static_cast<long long>(value)).ptr - out);
    }

    // The shortest digits that read back exactly, laid out in plain or
    // exponent form, whichever is shorter (plain on a tie), as Qt does.
    char scientific[40];
    const auto formatted =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char *p = scientific;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    // Collects the digits without the point: "1.25e-03" gives the digits 125, a count of 3 and,
    // further down, an exponent of -3.
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    ++p; // 'e'
    const bool negativeExponent = *p++ == '-';
    int exponent = 0;
    // Stops at the end pointer because to_chars writes no terminating null.
    for (; p != formatted.ptr; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negativeExponent)
        exponent = -exponent;

    const int magnitude = exponent < 0 ? -exponent : exponent;
    // Length in plain form, without the sign, which costs the same either way. 12.5 has 3 digits
    // and exponent 1, so 3 + 1 = 4; 0.00125 has exponent -3, so 1 + 3 + 3 = 7.
    const int plainLength =
        exponent >= 0 ? (count > exponent + 1 ? count + 1 : exponent + 1) : 1 + -exponent + count;
    // Digits, a point if there is more than one digit, 'e' with its sign, and two or three
    // exponent digits: 1.25e-03 takes 3 + 1 + 2 + 2 = 8.
    const int exponentLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);

    char *o = out;
    if (negative)
        *o++ = '-';
    // 0.001 ties at 5 characters and stays plain; 0.0001 needs 6 against 5 and becomes 1e-04.
    if (plainLength <= exponentLength) {
        if (exponent >= 0) {
            // Fills up with zeros when the digits run out before the units place: 17 digits with
            // exponent 18 get two zeros.
            for (int i = 0; i <= exponent; ++i)
                *o++ = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                *o++ = '.';
                for (int i = exponent + 1; i < count; ++i)
                    *o++ = digits[i];
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            // Starts at 1 because the zero before the point already stands for one power of ten:
            // exponent -3 adds two zeros, as in 0.00125.
            for (int i = 1; i < -exponent; ++i)
                *o++ = '0';
            for (int i = 0; i < count; ++i)
                *o++ = digits[i];
        }
    } else {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            for (int i = 1; i < count; ++i)
                *o++ = digits[i];
        }
        *o++ = 'e';
        *o++ = negativeExponent ? '-' : '+';
        // The exponent has at least two digits, so 7 is written as 07, and the hundreds digit
        // appears only from 100 up.
        int rest = magnitude;
        if (rest >= 100) {
            *o++ = static_cast<char>('0' + rest / 100);
            rest %= 100;
        }
        *o++ = static_cast<char>('0' + rest / 10);
        *o++ = static_cast<char>('0' + rest % 10);
    }
    return static_cast<int>(o - out);
}

} // namespace Wire

WireWriter::WireWriter(Mode mode) : m_mode(mode)
{
    if (m_mode == Mode::write)
        m_bytes.resize(256);
}

QByteArray WireWriter::take()
{
    if (m_mode == Mode::count)
        return {};
    // The buffer is usually longer than its content; m_size marks where the written bytes end.
    // Without the cut, unused bytes would be handed out too.
    m_bytes.truncate(m_size);
    QByteArray bytes = std::move(m_bytes);
    m_bytes = QByteArray();
    m_size = 0;
    return bytes;
}

void WireWriter::grow(qsizetype needed)
{
    // Doubling keeps repeated small writes cheap. The required size wins for one large request, or
    // when the buffer is empty and doubling would leave it at zero.
    m_bytes.resize(std::max(m_bytes.size() * 2, needed));
}

void WireWriter::writeInteger(char *out, qint64 value)
{
    // The longest value, -9223372036854775808, takes exactly 20 characters.
    commit(std::to_chars(out, out + 20, value).ptr);
}

void WireWriter::beginObject()
{
    separate();
    char *out = reserve(1);
    *out++ = '{';
    commit(out);
    m_needsComma = false;
}

void WireWriter::endObject()
{
    // No separate() call here, since a comma must not come before a closing bracket. The finished
    // object is itself a value, so the flag is set afterwards.
    char *out = reserve(1);
    *out++ = '}';
    commit(out);
    m_needsComma = true;
}

void WireWriter::beginArray()
{
    separate();
    char *out = reserve(1);
    *out++ = '[';
    commit(out);
    m_needsComma = false;
}

void WireWriter::endArray()
{
    char *out = reserve(1);
    *out++ = ']';
    commit(out);
    m_needsComma = true;
}

// Copies the name unescaped, so it must hold nothing that JSON would escape; names from data go
// through keyText(). The 3 extra bytes are two quotes and the colon.
void WireWriter::key(std::string_view name)
{
    separate();
    const auto length = static_cast<qsizetype>(name.size());
    if (m_mode == Mode::count) {
        m_size += length + 3;
    } else {
        char *out = reserve(length + 3);
        *out++ = '"';
        std::memcpy(out, name.data(), name.size());
        out += length;
        *out++ = '"';
        *out++ = ':';
        commit(out);
    }
    m_needsComma = false;
}

void WireWriter::keyText(QStringView name)
{
    string(name);
    char *out = reserve(1);
    *out++ = ':';
    commit(out);
    // string() has just set the flag as if a value had ended; clearing it keeps a comma from
    // appearing between the colon and the value.
    m_needsComma = false;
}

void WireWriter::string(QStringView text)
{
    separate();
    if (m_mode == Mode::count) {
        m_size += escapedLength(text) + 2;
    } else {
        char *out = reserve(text.size() * 6 + 2);
        *out++ = '"';
        out = writeEscaped(out, text);
        *out++ = '"';
        commit(out);
    }
    m_needsComma = true;
}

// For text known to need no escapes, because the bytes are copied as they stand. Other text
// belongs in string().
void WireWriter::ascii(std::string_view text)
{
    separate();
    const auto length = static_cast<qsizetype>(text.size());
    if (m_mode == Mode::count) {
        m_size += length + 2;
    } else {
        char *out = reserve(length + 2);
        *out++ = '"';
        std::memcpy(out, text.data(), text.size());
        out += length;
        *out++ = '"';
        commit(out);
    }
    m_needsComma = true;
}

void WireWriter::number(double value)
{
    // Tested before separate(), so a refused number adds nothing to the output.
    if (!std::isfinite(value))
        throw WireEncodingError(QStringLiteral("A number that is not finite cannot be written."));
    separate();
    char *out = reserve(32);
    commit(out + Wire::formatNumber(value, out));
    m_needsComma = true;
}

void WireWriter::boolean(bool value)
{
    separate();
    char *out = reserve(5);
    const char *text = value ? "true" : "false";
    const std::size_t length = value ? 4 : 5;
    std::memcpy(out, text, length);
    commit(out + length);
    m_needsComma = true;
}

void WireWriter::null()
{
    separate();
    char *out = reserve(4);
    std::memcpy(out, "null", 4);
    commit(out + 4);
    m_needsComma = true;
}

void WireWriter::json(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        boolean(value.toBool());
        break;
    case QJsonValue::Double:
        // Qt keeps whole numbers up to 2^53, and every qint64 given to it, as
        // integers and writes all their digits; the rest are doubles.
        if (QCborValue::fromJsonValue(value).isInteger())
            integer(value.toInteger());
        else
            number(value.toDouble());
        break;
    case QJsonValue::String:
        string(value.toString());
        break;
    case QJsonValue::Array:
        json(value.toArray());
        break;
    case QJsonValue::Object:
        json(value.toObject());
        break;
    // An undefined value is written as null too, so a key or array place holding one still gets a
    // value.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        break;
    }
}

// Members come out in QJsonObject's sorted key order, which handwritten write() methods must
// follow to give the same bytes. Keys can hold arbitrary text, hence keyText().
void WireWriter::json(const QJsonObject &object)
{
    beginObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        keyText(it.key());
        json(it.value());
    }
    endObject();
}

void WireWriter::json(const QJsonArray &array)
{
    beginArray();
    for (const QJsonValue &element : array)
        json(element);
    endArray();
}

void WireWriter::date(Date date)
{
    // The conversion runs first and may throw, in which case integer() is not called and nothing
    // is added.
    integer(Wire::milliseconds(date));
}

void WireWriter::uuid(const QUuid &id)
{
    separate();
    // 32 hex digits, 4 hyphens and 2 quotes.
    char *out = reserve(38);
    *out++ = '"';
    // Writes a fixed number of digits, highest first, so leading zeros are kept: 0x1f with 8
    // digits gives 0000001f.
    const auto hex = [&out](quint64 value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hexDigit(static_cast<unsigned>(value >> shift) & 0xf);
    };
    hex(id.data1, 8);
    *out++ = '-';
    hex(id.data2, 4);
    *out++ = '-';
    hex(id.data3, 4);
    *out++ = '-';
    // The first two bytes of data4 form the fourth group; the other six form the last one.
    hex(id.data4[0], 2);
    hex(id.data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        hex(id.data4[i], 2);
    *out++ = '"';
    commit(out);
    m_needsComma = true;
}

} // namespace quillet
