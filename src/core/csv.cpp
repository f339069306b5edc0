/*
 * Reads and writes delimiter-separated text with quoted fields. Reading decodes the bytes, picks
 * the delimiter from the first line and lets a Reader walk the text once; at the first malformed
 * quoted field it stops, and the table keeps the records before it together with the message and
 * line. Writing quotes only the fields that need it.
 */
#include "core/csv.h"

#include <QStringDecoder>

namespace csv {

namespace {

const QChar kQuote = QLatin1Char('"');
const QChar kCr = QLatin1Char('\r');
const QChar kLf = QLatin1Char('\n');

QString decode(QByteArrayView bytes) {
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    // Removed before either decoding: read as Latin-1, the mark would put three stray characters
    // in front of the first field.
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One invalid sequence makes the whole input Latin-1, where each byte is a character, so this
    // second decoding cannot fail.
    if (utf8.hasError())
        return QString::fromLatin1(bytes.data(), bytes.size());
    return text;
}

bool isLineEnd(QChar c) {
    return c == kCr || c == kLf;
}

// Moves past the line end at `i` (CR LF counts once); returns the position after it.
qsizetype skipLineEnd(const QString& text, qsizetype i) {
    if (text.at(i) == kCr && i + 1 < text.size() && text.at(i + 1) == kLf)
        return i + 2;
    return i + 1;
}

// Counts only outside quotes and up to the first line end there: id;"a,b";c has two semicolons and
// no comma. A doubled quote flips the state twice and so leaves it unchanged. A tie, as in a
// single column, gives the comma.
QChar detectDelimiter(const QString& text) {
    int commas = 0;
    int semicolons = 0;
    bool inQuotes = false;
    for (QChar c : text) {
        if (c == kQuote)
            inQuotes = !inQuotes;
        else if (!inQuotes && isLineEnd(c))
            break;
        else if (!inQuotes && c == QLatin1Char(','))
            ++commas;
        else if (!inQuotes && c == QLatin1Char(';'))
            ++semicolons;
    }
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

class Reader {
public:
    Reader(const QString& text, QChar delimiter)
        : m_text(text)
        , m_delimiter(delimiter) {}

    void readAll(Table& table) {
        while (m_pos < m_text.size()) {
            // A blank line makes no record but is counted, so that later line numbers stay right.
            if (isLineEnd(m_text.at(m_pos))) {
                m_pos = skipLineEnd(m_text, m_pos);
                ++m_line;
                continue;
            }
            Record record;
            // Taken before reading, because a quoted field may carry the record over several
            // lines.
            record.line = m_line;
            if (!readRecord(record.fields)) {
                table.error = m_error;
                table.errorLine = m_errorLine;
                return;
            }
            table.records.append(record);
        }
    }

private:
    // Reads fields up to and with the line end that closes the record.
    bool readRecord(QStringList& fields) {
        for (;;) {
            QString field;
            if (m_pos < m_text.size() && m_text.at(m_pos) == kQuote) {
                if (!readQuoted(field))
                    return false;
            } else {
                // A quote inside an unquoted field is an ordinary character, so 5" pipe is kept as
                // it stands.
                while (m_pos < m_text.size() && m_text.at(m_pos) != m_delimiter && !isLineEnd(m_text.at(m_pos)))
                    field.append(m_text.at(m_pos++));
            }
            fields.append(field);
            if (m_pos >= m_text.size())
                return true;
            if (m_text.at(m_pos) == m_delimiter) {
                ++m_pos;
                // A delimiter at the very end of the text leads to one more round, which adds an
                // empty field: "a," has two.
                continue;
            }
            m_pos = skipLineEnd(m_text, m_pos);
            ++m_line;
            return true;
        }
    }

    bool readQuoted(QString& field) {
        // An unclosed quote runs to the end of the text, so the error names the line where it was
        // opened.
        const int opened = m_line;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size()) {
                m_error = QStringLiteral("a quoted field is never closed");
                m_errorLine = opened;
                return false;
            }
            const QChar c = m_text.at(m_pos);
            if (c == kQuote) {
                if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == kQuote) {
                    field.append(kQuote);
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                break;
            }
            if (isLineEnd(c)) {
                const qsizetype next = skipLineEnd(m_text, m_pos);
                // The line end stays in the field as written, CR LF included.
                field.append(m_text.mid(m_pos, next - m_pos));
                m_pos = next;
                ++m_line;
                continue;
            }
            field.append(c);
            ++m_pos;
        }
        // Only a delimiter, a line end or the end of the text may follow; even a space is an
        // error.
        if (m_pos < m_text.size() && m_text.at(m_pos) != m_delimiter && !isLineEnd(m_text.at(m_pos))) {
            m_error = QStringLiteral("text follows the closing quote of a field");
            m_errorLine = m_line;
            return false;
        }
        return true;
    }

    // A reference, so the text must outlive the Reader.
    const QString& m_text;
    const QChar m_delimiter;
    qsizetype m_pos = 0;
    int m_line = 1;
    QString m_error;
    int m_errorLine = 0;
};

} // namespace

Table read(QByteArrayView bytes) {
    const QString text = decode(bytes);
    Table table;
    table.delimiter = detectDelimiter(text);
    Reader(text, table.delimiter).readAll(table);
    return table;
}

QString quoted(const QString& field, QChar delimiter) {
    if (!field.contains(delimiter) && !field.contains(kQuote) && !field.contains(kCr) && !field.contains(kLf))
        return field;
    QString escaped = field;
    // The field 5" is written as "5""", which readQuoted turns back.
    escaped.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + escaped + kQuote;
}

QByteArray write(const QList<QStringList>& rows, QChar delimiter, const QByteArray& lineEnd) {
    QByteArray out;
    for (const QStringList& row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString& field : row)
            fields.append(quoted(field, delimiter));
        out += fields.join(delimiter).toUtf8();
        // The last row gets its line end too.
        out += lineEnd;
    }
    return out;
}

} // namespace csv
