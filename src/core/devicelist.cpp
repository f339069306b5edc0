/*
 * Turns a list of devices into JSON or CSV text without a document tree between. toJson and toCsv
 * walk the devices and append each field to an Output, which encodes UTF-8 into one byte buffer.
 * Both take the names from fieldNames and the values from Device_t::field by the same index, so
 * the two orders must stay in step. extraInfo comes last and goes through extraInfoJson, indented
 * for JSON and compact for CSV, where that text is then quoted like any other field.
 */
#include "core/devicelist.h"

#include <QMap>

#include <algorithm>
#include <cstring>

namespace devicelist {

namespace {

// The index of dhcp in fieldNames, counted from 0. toJson writes this one field as a bare literal
// instead of a string, so the number must follow any change of the order.
constexpr int kDhcpField = 11;
constexpr char kHex[] = "0123456789abcdef";
// What a device takes in the JSON text, roughly, so that the buffer is taken once.
constexpr qsizetype kBytesPerDevice = 640;

// UTF-8 text appended to one growing buffer.
class Output {
public:
    explicit Output(qsizetype expected)
        : m_bytes(std::max<qsizetype>(expected, 64), Qt::Uninitialized) {}

    void raw(const char* text) { raw(text, qsizetype(std::strlen(text))); }
    void raw(const char* text, qsizetype size) {
        std::memcpy(room(size), text, size_t(size));
        m_size += size;
    }
    void raw(const QByteArray& text) { raw(text.constData(), text.size()); }
    void indent(int levels) {
        char* out = room(4 * levels);
        std::memset(out, ' ', size_t(4 * levels));
        m_size += 4 * levels;
    }

    // As a JSON string, in quotes.
    void jsonString(const QString& text) {
        // At most six bytes ("\u001f") for each UTF-16 unit, and the quotes.
        char* out = room(6 * text.size() + 2);
        char* const start = out;
        *out++ = '"';
        // Only ASCII reaches this function, so the cases cover the quote, the backslash and the
        // controls below 0x20; all other characters go out as plain UTF-8.
        out = utf8(text, out, [](char16_t c, char* at) -> char* {
            switch (c) {
            case '"':
            case '\\':
                *at++ = '\\';
                *at++ = char(c);
                return at;
            case '\b':
                return copy(at, "\\b");
            case '\f':
                return copy(at, "\\f");
            case '\n':
                return copy(at, "\\n");
            case '\r':
                return copy(at, "\\r");
            case '\t':
                return copy(at, "\\t");
            default:
                if (c >= 0x20) {
                    *at++ = char(c);
                    return at;
                }
                at = copy(at, "\\u00");
                *at++ = kHex[c >> 4];
                *at++ = kHex[c & 0xF];
                return at;
            }
        });
        *out++ = '"';
        m_size += out - start;
    }

    // As a CSV field: in quotes, its quotes doubled, when it holds the delimiter, a quote, CR or LF.
    void csvField(const QString& text) {
        const bool quote = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        });
        // More than the worst case: a UTF-16 unit takes at most three bytes as UTF-8, a doubled
        // quote two.
        char* out = room(6 * text.size() + 2);
        char* const start = out;
        if (quote)
            *out++ = '"';
        out = utf8(text, out, [](char16_t c, char* at) {
            if (c == '"')
                *at++ = '"';
            *at++ = char(c);
            return at;
        });
        if (quote)
            *out++ = '"';
        m_size += out - start;
    }

    // Cuts the buffer to the bytes written and moves it out. m_size keeps its old count, so a new
    // Output must be assigned before the object is written to again.
    QByteArray take() {
        m_bytes.resize(m_size);
        return std::move(m_bytes);
    }

private:
    static char* copy(char* at, const char* text) {
        while (*text)
            *at++ = *text++;
        return at;
    }

    // The UTF-16 text as UTF-8, ASCII through `ascii`; a lone surrogate becomes U+FFFD.
    template <typename Ascii> static char* utf8(const QString& text, char* out, Ascii ascii) {
        const char16_t* unit = reinterpret_cast<const char16_t*>(text.utf16());
        const char16_t* const end = unit + text.size();
        for (; unit < end; ++unit) {
            char32_t c = *unit;
            if (c < 0x80) {
                out = ascii(char16_t(c), out);
                continue;
            }
            // A pair makes one character of four bytes: D83D DE00 is U+1F600 and becomes F0 9F 98
            // 80. The second unit is stepped over here, the first by the loop.
            if (QChar::isHighSurrogate(c) && unit + 1 < end && QChar::isLowSurrogate(unit[1])) {
                c = QChar::surrogateToUcs4(char16_t(c), unit[1]);
                ++unit;
            } else if (QChar::isSurrogate(c)) {
                c = 0xFFFD;
            }
            if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
            } else {
                if (c < 0x10000) {
                    *out++ = char(0xE0 | (c >> 12));
                } else {
                    *out++ = char(0xF0 | (c >> 18));
                    *out++ = char(0x80 | ((c >> 12) & 0x3F));
                }
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
            }
            *out++ = char(0x80 | (c & 0x3F));
        }
        return out;
    }

    // Makes space for size more bytes and returns where they go, without counting them: the caller
    // adds to m_size what it really wrote, so it may ask for a worst case. Doubling keeps
    // reallocations few. The pointer holds only until the next call, which may move the buffer.
    char* room(qsizetype size) {
        if (m_size + size > m_bytes.size())
            m_bytes.resize(std::max(2 * m_bytes.size(), m_size + size));
        return m_bytes.data() + m_size;
    }

    QByteArray m_bytes;
    // Bytes written so far. m_bytes.size() is the space taken, and what lies beyond m_size has no
    // defined content.
    qsizetype m_size = 0;
};

const char* dhcpJson(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return "true";
    if (dhcp == QLatin1String("0"))
        return "false";
    return "null";
}

// The extra properties as the array the JSON form carries: compact for a CSV field, or indented at `level`.
void extraInfoJson(Output& out, const Device_t& device, int level, bool compact) {
    if (device.extraInfo.isEmpty()) {
        if (compact) {
            out.raw("[]");
        } else {
            out.raw("[\n");
            out.indent(level);
            out.raw("]");
        }
        return;
    }
    // The opening bracket follows the key on the same line, so only the lines after it are
    // indented.
    out.raw(compact ? "[" : "[\n");
    for (qsizetype i = 0; i < device.extraInfo.size(); ++i) {
        const QMap<QString, QString>& property = device.extraInfo.at(i);
        if (!compact)
            out.indent(level + 1);
        out.raw(compact ? "{" : "{\n");
        // QMap gives the keys in sorted order; the comma depends on whether another one follows.
        for (auto it = property.cbegin(); it != property.cend(); ++it) {
            if (!compact)
                out.indent(level + 2);
            out.jsonString(it.key());
            out.raw(compact ? ":" : ": ");
            out.jsonString(it.value());
            if (std::next(it) != property.cend())
                out.raw(",");
            if (!compact)
                out.raw("\n");
        }
        if (!compact)
            out.indent(level + 1);
        out.raw(i + 1 < device.extraInfo.size() ? (compact ? "}," : "},\n") : (compact ? "}" : "}\n"));
    }
    if (!compact)
        out.indent(level);
    out.raw("]");
}

} // namespace

// extraInfo has to stay last: toJson takes its key at index Device_t::fieldCount, which must
// therefore be 12 for these names.
const QStringList& fieldNames() {
    static const QStringList names{
        QStringLiteral("code"),
        QStringLiteral("moduleId"),
        QStringLiteral("group"),
        QStringLiteral("description"),
        QStringLiteral("brand"),
        QStringLiteral("serialNumber"),
        QStringLiteral("firmwareVersion"),
        QStringLiteral("mac"),
        QStringLiteral("ip"),
        QStringLiteral("netmask"),
        QStringLiteral("gateway"),
        QStringLiteral("dhcp"),
        QStringLiteral("extraInfo"),
    };
    return names;
}

QByteArray toJson(const QList<Device_t>& devices) {
    // The keys are put in quotes once for all devices; these names hold nothing that needs
    // escaping.
    QList<QByteArray> keys;
    for (const QString& name : fieldNames())
        keys.append("\"" + name.toLatin1() + "\": ");
    Output out(devices.size() * kBytesPerDevice + 4);
    out.raw("[\n");
    for (qsizetype d = 0; d < devices.size(); ++d) {
        const Device_t& device = devices.at(d);
        out.indent(1);
        out.raw("{\n");
        for (int i = 0; i < Device_t::fieldCount; ++i) {
            out.indent(2);
            out.raw(keys.at(i));
            if (i == kDhcpField)
                out.raw(dhcpJson(device.dhcp));
            else
                out.jsonString(*device.field(i));
            // A comma after the last of these fields too, since extraInfo follows in every object.
            out.raw(",\n");
        }
        out.indent(2);
        out.raw(keys.at(Device_t::fieldCount));
        extraInfoJson(out, device, 2, false);
        out.raw("\n");
        out.indent(1);
        out.raw(d + 1 < devices.size() ? "},\n" : "}\n");
    }
    out.raw("]\n");
    return out.take();
}

QByteArray toCsv(const QList<Device_t>& devices, const QByteArray& lineEnd) {
    // Half the JSON estimate, as a CSV line does not repeat the keys.
    Output out(devices.size() * kBytesPerDevice / 2 + 256);
    out.raw(fieldNames().join(QLatin1Char(',')).toLatin1());
    out.raw(lineEnd);
    Output extra(256);
    for (const Device_t& device : devices) {
        for (int i = 0; i < Device_t::fieldCount; ++i) {
            out.csvField(*device.field(i));
            // The comma after the last field opens the extraInfo column, so a device without extra
            // properties still has as many columns as the header.
            out.raw(",");
        }
        if (!device.extraInfo.isEmpty()) {
            // take moved the buffer away for the device before, so each device starts with a new
            // one.
            extra = Output(256);
            extraInfoJson(extra, device, 0, true);
            // The quotes of the JSON text are doubled here: [{"a":"b"}] is written as
            // "[{""a"":""b""}]".
            out.csvField(QString::fromUtf8(extra.take()));
        }
        out.raw(lineEnd);
    }
    return out.take();
}

} // namespace devicelist
