// Device text as the window and the command line show it: whatever would hide, reorder or break what was sent
// becomes "?", everything else stays as it is.
#include "core/displaytext.h"

#include <QtTest>

class TestDisplayText : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("line ends") << "a\r\nb"
                                   << "a??b";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029") << "a?b?";
        QTest::newRow("terminal escape") << "\x1b[2J"
                                         << "?[2J";
        QTest::newRow("NUL and DEL") << QString::fromLatin1("a\0b\x7f", 4) << "a?b?";
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b\u009b") << "a?b?";
        QTest::newRow("right-to-left letters") << QStringLiteral("שלום 12") << QStringLiteral("שלום 12");
        QTest::newRow("other scripts and symbols") << QStringLiteral("Ω µA 日本 🔌") << QStringLiteral("Ω µA 日本 🔌");
        QTest::newRow("zero-width joiner") << QStringLiteral("a\u200Db") << QStringLiteral("a\u200Db");
        QTest::newRow("empty") << ""
                               << "";
    }

    void displayText() {
        QFETCH(QString, reported);
        QTEST(::displayText(reported), "shown");
    }
};

QTEST_APPLESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
