/*
 * Checks the CSV reader and writer against literal byte strings, then against each other. The
 * reading tests cover delimiter detection, line ends, quoting, text encoding and the line number
 * kept for each record, and the error tests check which records survive a broken quote. The last
 * test writes awkward fields and reads them back, so the writer's quoting and the reader's
 * unquoting must agree.
 */
#include "core/csv.h"

#include <QtTest>

using Rows = QList<QStringList>;

namespace {

// Drops the line numbers, so a table can be compared with a plain nested list.
Rows fieldsOf(const csv::Table& table) {
    Rows rows;
    for (const csv::Record& record : table.records)
        rows.append(record.fields);
    return rows;
}

// Gives the line on which each record starts, counted from 1. This differs from the record's index
// once there are empty lines or line ends inside quotes.
QList<int> linesOf(const csv::Table& table) {
    QList<int> lines;
    for (const csv::Record& record : table.records)
        lines.append(record.line);
    return lines;
}

} // namespace

class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void brokenQuotes_data();
    void brokenQuotes();
    void writingQuotesOnlyWhatNeedsIt_data();
    void writingQuotesOnlyWhatNeedsIt();
    void roundTrip_data();
    void roundTrip();
};

// The delimiter column is what read() must detect by itself; it is not passed in.
void TestCsv::reading_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("plain, CR LF") << QByteArray("a,b,c\r\n1,2,3\r\n") << "," << Rows{{"a", "b", "c"}, {"1", "2", "3"}}
                                  << QList<int>{1, 2};
    QTest::newRow("LF, no final line end")
        << QByteArray("a,b\n1,2") << "," << Rows{{"a", "b"}, {"1", "2"}} << QList<int>{1, 2};
    QTest::newRow("lone CR") << QByteArray("a,b\r1,2\r") << "," << Rows{{"a", "b"}, {"1", "2"}} << QList<int>{1, 2};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "MAC,IP\r\n00:1A,10.0.0.1\r\n")
                                     << "," << Rows{{"MAC", "IP"}, {"00:1A", "10.0.0.1"}} << QList<int>{1, 2};
    // The literal is split after the byte-order mark because a hex escape takes in every hex digit
    // that follows, and the F of Family would become part of it. The header has two semicolons and
    // no comma, and the comma in 1,5 kW stays data.
    QTest::newRow("semicolons of a German spreadsheet")
        << QByteArray("\xEF\xBB\xBF"
                      "Family;Serial Number;Gateway\r\nTORMA-PS;\"1,5 kW\";10.0.0.254\r\n")
        << ";" << Rows{{"Family", "Serial Number", "Gateway"}, {"TORMA-PS", "1,5 kW", "10.0.0.254"}}
        << QList<int>{1, 2};
    // One semicolon stands against one comma, and the comma is chosen, which leaves a;b as a
    // single field.
    QTest::newRow("commas win a tie") << QByteArray("a;b,c\n") << "," << Rows{{"a;b", "c"}} << QList<int>{1};
    QTest::newRow("quoted comma and doubled quotes")
        << QByteArray("\"x,y\",\"say \"\"hi\"\"\",\"\"\n") << "," << Rows{{"x,y", "say \"hi\"", ""}} << QList<int>{1};
    QTest::newRow("line end inside quotes counts its lines")
        << QByteArray("\"two\r\nlines\",b\r\nnext,row\r\n") << "," << Rows{{"two\r\nlines", "b"}, {"next", "row"}}
        << QList<int>{1, 3};
    // A quote has its special meaning only at the start of a field; later on it is an ordinary
    // character.
    QTest::newRow("quote inside an unquoted field")
        << QByteArray("ab\"c,d\n") << "," << Rows{{"ab\"c", "d"}} << QList<int>{1};
    QTest::newRow("short row and empty fields")
        << QByteArray("a,b,c\n1,2\n,,\n") << "," << Rows{{"a", "b", "c"}, {"1", "2"}, {"", "", ""}}
        << QList<int>{1, 2, 3};
    QTest::newRow("empty lines skipped, numbers kept")
        << QByteArray("a\r\n\r\n\nb\r\n\r\n") << "," << Rows{{"a"}, {"b"}} << QList<int>{1, 4};
    QTest::newRow("spaces kept") << QByteArray(" a , b \n") << "," << Rows{{" a ", " b "}} << QList<int>{1};
    QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xB6\xC3\x9F"
                                         "e,\xC2\xB5"
                                         "A\n")
                           << "," << Rows{{QStringLiteral("Größe"), QStringLiteral("µA")}} << QList<int>{1};
    // F6, DF and B5 do not form valid UTF-8 here, so the bytes are read as Latin-1, where they are
    // ö, ß and µ. The expected rows equal those of the UTF-8 case above.
    QTest::newRow("not UTF-8: Latin-1") << QByteArray("Gr\xF6\xDF"
                                                      "e,\xB5"
                                                      "A\n")
                                        << "," << Rows{{QStringLiteral("Größe"), QStringLiteral("µA")}}
                                        << QList<int>{1};
    QTest::newRow("nothing") << QByteArray() << "," << Rows{} << QList<int>{};
}

// QTEST compares with the named column of the current row. The error is checked first, so that a
// failed parse shows its message and not just a difference in rows.
void TestCsv::reading() {
    QFETCH(QByteArray, text);
    const csv::Table table = csv::read(text);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    QTEST(QString(table.delimiter), "delimiter");
    QTEST(fieldsOf(table), "rows");
    QTEST(linesOf(table), "lines");
}

void TestCsv::brokenQuotes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<Rows>("rowsBefore");

    QTest::newRow("never closed") << QByteArray("a,b\n\"open,c\nd,e\n") << 2 << Rows{{"a", "b"}};
    QTest::newRow("text after the closing quote") << QByteArray("a,b\n\"x\"y,c\n") << 2 << Rows{{"a", "b"}};
    QTest::newRow("after a quoted line end") << QByteArray("\"one\ntwo\" three\n") << 2 << Rows{};
}

void TestCsv::brokenQuotes() {
    QFETCH(QByteArray, text);
    const csv::Table table = csv::read(text);
    QVERIFY(!table.error.isEmpty());
    QTEST(table.errorLine, "errorLine");
    QTEST(fieldsOf(table), "rowsBefore");
}

// Whether a field needs quotes depends on the delimiter in use: a,b is quoted under commas and
// left alone under semicolons. A quote inside a field is doubled, and a line end forces quotes as
// well.
void TestCsv::writingQuotesOnlyWhatNeedsIt_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "10.77.0.1"
                           << ","
                           << "10.77.0.1";
    QTest::newRow("comma") << "a,b"
                           << ","
                           << "\"a,b\"";
    QTest::newRow("comma under semicolons") << "a,b"
                                            << ";"
                                            << "a,b";
    QTest::newRow("semicolon") << "a;b"
                               << ";"
                               << "\"a;b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << ","
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line end") << "a\nb"
                              << ","
                              << "\"a\nb\"";
    QTest::newRow("empty") << ""
                           << ","
                           << "";
}

void TestCsv::writingQuotesOnlyWhatNeedsIt() {
    QFETCH(QString, field);
    QFETCH(QString, delimiter);
    QTEST(csv::quoted(field, delimiter.at(0)), "written");
}

void TestCsv::roundTrip_data() {
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("comma, CR LF") << "," << QByteArray("\r\n");
    QTest::newRow("semicolon, LF") << ";" << QByteArray("\n");
}

void TestCsv::roundTrip() {
    QFETCH(QString, delimiter);
    QFETCH(QByteArray, lineEnd);
    // The field a,b;c holds both delimiters, so it needs quoting in either run. The line end
    // inside a field is CR LF even when records end in LF, which shows that the writer does not
    // convert it.
    const Rows rows{{"Family", "Serial Number", "MAC Address"},
                    {"TORMA-PS", "a,b;c", "00:1A:2B:3C:4D:5E"},
                    {"say \"hi\"", "two\r\nlines", ""},
                    {QStringLiteral("µ-Größe"), " padded ", "x"}};
    const QByteArray text = csv::write(rows, delimiter.at(0), lineEnd);
    // The writer leaves out the byte-order mark, although the reader accepts one.
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(text.endsWith(lineEnd));
    const csv::Table table = csv::read(text);
    QVERIFY(table.error.isEmpty());
    // read() is not told the delimiter, so this also shows that quoted commas and semicolons do
    // not mislead the detection.
    QCOMPARE(QString(table.delimiter), delimiter);
    QCOMPARE(fieldsOf(table), rows);
}

// Runs without any application object, as these functions need no event loop.
QTEST_APPLESS_MAIN(TestCsv)
#include "tst_csv.moc"
