#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated values as RFC 4180 gives them and as spreadsheets write them.
namespace csv {

struct Record {
    int line = 0; // the line of the text on which the record starts, from 1
    QStringList fields;
};

struct Table {
    QList<Record> records;
    QChar delimiter = QLatin1Char(',');
    // Empty when the whole text was read; otherwise why reading stopped, and on which line (for a quote never
    // closed, the line where it opens). The records before it are kept.
    QString error;
    int errorLine = 0;
};

// Reads a whole text. UTF-8 with or without a byte-order mark (text that is not UTF-8 is read as Latin-1); the
// delimiter is a comma or a semicolon, whichever stands more often outside quotes in the first line (a
// spreadsheet in a German locale writes semicolons); lines end in CR LF, LF or CR. A field in double quotes may
// hold delimiters, line ends and doubled quotes; a quote inside an unquoted field is an ordinary character. Text
// between a closing quote and the next delimiter, and a quote that is never closed, are errors. Empty lines are
// skipped; a record keeps as many fields as its line has.
Table read(QByteArrayView text);

// The field as written: in double quotes, with its quotes doubled, when it holds the delimiter, a quote, CR or LF.
QString quoted(const QString& field, QChar delimiter = QLatin1Char(','));
// The rows as UTF-8 text without a byte-order mark, each line ended by lineEnd (CR LF as RFC 4180 has it, or LF).
QByteArray write(const QList<QStringList>& rows, QChar delimiter = QLatin1Char(','),
                 const QByteArray& lineEnd = QByteArrayLiteral("\r\n"));

} // namespace csv
