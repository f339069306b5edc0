// Device text as the window and the command line show it: whatever would hide, reorder or break what was sent
// becomes "?", everything else stays as it is.
#include "core/displaytext.h"

#include <QtTest>

// Each _data slot supplies rows for the slot named without that suffix, and QTEST compares the
// result with the row's "shown" column.
class TestDisplayText : public QObject {
    Q_OBJECT

private slots:
    // The replacement is one for one: a run of four embedding controls gives four question marks,
    // so the text keeps its length.
    void displayText_data() {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "TORMA-Bi-1K5"
                               << "TORMA-Bi-1K5";
        QTest::newRow("markup stays text") << "<b>PS</b><img src=x>"
                                           << "<b>PS</b><img src=x>";
        QTest::newRow("right-to-left override") << QStringLiteral("abc\u202Etxt.exe") << "abc?txt.exe";
        QTest::newRow("embeddings and pop") << QStringLiteral("\u202A\u202B\u202C\u202Dx") << "????x";
        QTest::newRow("isolates") << QStringLiteral("\u2066a\u2067b\u2068c\u2069") << "?a?b?c?";
        QTest::newRow("marks") << QStringLiteral("\u200E1\u200F2\u061C3") << "?1?2?3";
        QTest::newRow("tab") << "M1\tM2"
                             << "M1?M2";
        // CR and LF are each replaced here, giving two marks. The log form below keeps the same
        // pair.
        QTest::newRow("line ends") << "a\r\nb"
                                   << "a??b";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029") << "a?b?";
        // Only the escape character goes. The printable rest of the sequence stays, because
        // without its lead-in a terminal shows it as text.
        QTest::newRow("terminal escape") << "\x1b[2J"
                                         << "?[2J";
        // The length 4 is needed: without it the conversion would stop at the embedded NUL and the
        // row would test only "a".
        QTest::newRow("NUL and DEL") << QString::fromLatin1("a\0b\x7f", 4) << "a?b?";
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b\u009b") << "a?b?";
        QTest::newRow("right-to-left letters") << QStringLiteral("שלום 12") << QStringLiteral("שלום 12");
        QTest::newRow("other scripts and symbols") << QStringLiteral("Ω µA 日本 🔌") << QStringLiteral("Ω µA 日本 🔌");
        // The joiner is invisible but kept, although its neighbour U+200E is replaced in the marks
        // row above.
        QTest::newRow("zero-width joiner") << QStringLiteral("a\u200Db") << QStringLiteral("a\u200Db");
        QTest::newRow("empty") << ""
                               << "";
    }

    void displayText() {
        QFETCH(QString, reported);
        // The leading :: is required, since inside the class the plain name finds this slot
        // instead of the function under test.
        QTEST(::displayText(reported), "shown");
    }

    // An update log: a device's reply keeps its line ends, nothing else that steers a terminal.
    void displayLogText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Device name: TORMA-PS 1.4.2\r\n"
                               << "Device name: TORMA-PS 1.4.2\r\n";
        QTest::newRow("line ends and tabs stay") << "\nline\tone\nline two\r"
                                                 << "\nline\tone\nline two\r";
        QTest::newRow("title sequence") << "Device name: \x1b]0;owned\x07x\r\n"
                                        << "Device name: ?]0;owned?x\r\n";
        QTest::newRow("screen clear") << "\x1b[2Jgone"
                                      << "?[2Jgone";
        // A lone CR before more text would move the cursor back and let "CRITICAL: fake" overwrite
        // "ok". At the very end or before a line feed it stays.
        QTest::newRow("carriage return inside") << "ok\rCRITICAL: fake"
                                                << "ok?CRITICAL: fake";
        // The bytes C2 9B decode to the single character U+009B. The literal is split because "31"
        // would otherwise be read as further hex digits of the escape.
        QTest::newRow("C1 control and DEL") << QString::fromUtf8("a\xc2\x9b"
                                                                 "31mb\x7f")
                                            << "a?31mb?";
        QTest::newRow("right-to-left override") << QStringLiteral("v1\u202E2.1") << "v1?2.1";
        QTest::newRow("other scripts stay")
            << QString::fromUtf8("R\xc3\xa9v 2 \xe6\xb8\xa9") << QString::fromUtf8("R\xc3\xa9v 2 \xe6\xb8\xa9");
    }

    void displayLogText() {
        QFETCH(QString, text);
        QTEST(::displayLogText(text), "shown");
    }
};

QTEST_APPLESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
