#pragma once

#include "core/support/date.h"
#include "wire_enum.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>
#include <QUuid>

#include <string_view>

namespace quillet {

// Writes the wire form straight into bytes, or only counts them, with no
// JSON tree in between. The output is byte for byte what Qt's compact writer
// makes of the same values: keys in the order Qt keeps them (sorted), strings
// escaped alike, whole numbers up to 2^53 as integers and other numbers in
// the shortest form that reads back exactly.
//
// Callers give each object's keys in ascending order; the writer does not
// sort. A number that is not finite throws WireEncodingError as it is met.
class WireWriter {
public:
    enum class Mode { write, count };

    explicit WireWriter(Mode mode = Mode::write);

    // The bytes written (empty when counting).
    QByteArray take();
    // How many bytes have been written or counted so far.
    qsizetype size() const { return m_size; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // An object key: plain ASCII that needs no escaping.
    void key(std::string_view name);
    // An object key of any text, escaped like a string.
    void keyText(QStringView name);

    void string(QStringView text);
    // ASCII text that needs no escaping, such as an enumeration's raw value.
    void ascii(std::string_view text);
    void number(double value);
    void integer(qint64 value)
    {
        separate();
        if (m_mode == Mode::count) {
            m_size += digitCount(value);
        } else {
            char *out = reserve(20);
            writeInteger(out, value);
        }
        m_needsComma = true;
    }
    void boolean(bool value);
    void null();
    // Whole milliseconds since 1970; throws WireEncodingError as Wire::milliseconds does.
    void date(Date date);
    // Lowercase 36-character text.
    void uuid(const QUuid &id);
    // A JSON tree built by hand, written as Qt writes it.
    void json(const QJsonValue &value);
    void json(const QJsonObject &object);
    void json(const QJsonArray &array);
    template <WireEnum E> void enumeration(E value)
    {
        ascii(WireEnumTraits<E>::rawValues[static_cast<std::size_t>(value)]);
    }

private:
    void separate()
    {
        if (m_needsComma) {
            if (m_mode == Mode::count) {
                ++m_size;
            } else {
                *reserve(1) = ',';
                ++m_size;
            }
        }
    }
    // Room for `count` more bytes; in counting mode a scratch area that is
    // only counted. `count` must not exceed scratchSize when counting.
    char *reserve(qsizetype count)
    {
        if (m_mode == Mode::count)
            return m_scratch;
        if (m_size + count > m_bytes.size())
            grow(m_size + count);
        return m_bytes.data() + m_size;
    }
    void commit(const char *end)
    {
        if (m_mode == Mode::count)
            m_size += end - m_scratch;
        else
            m_size = end - m_bytes.constData();
    }
    void grow(qsizetype needed);
    void writeInteger(char *out, qint64 value);

    // Characters of `value` in decimal, with its sign.
    static int digitCount(qint64 value)
    {
        quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
        int count = value < 0 ? 2 : 1;
        while (magnitude >= 10000) {
            magnitude /= 10000;
            count += 4;
        }
        if (magnitude >= 10)
            ++count;
        if (magnitude >= 100)
            ++count;
        if (magnitude >= 1000)
            ++count;
        return count;
    }

    static constexpr qsizetype scratchSize = 64;

    Mode m_mode;
    bool m_needsComma = false;
    qsizetype m_size = 0;
    QByteArray m_bytes;
    char m_scratch[scratchSize];
};

namespace Wire {

// Formats `value` (finite) exactly as Qt's JSON writer does into `out`, which
// has room for at least 32 bytes; gives the length.
int formatNumber(double value, char *out);

} // namespace Wire
} // namespace quillet
