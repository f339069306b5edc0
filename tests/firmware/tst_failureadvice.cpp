// The advice for the line that ends a failed update: the specific lines before the general ones they begin like,
// the parts a device or a run fills in, and the lines that are no failure.
#include "firmware/failureadvice.h"

#include <QtTest>

// Qt Test finds the rows of a test by its name plus _data, so both slots of a pair must be renamed
// together.
class TestFailureAdvice : public QObject {
    Q_OBJECT

private slots:
    void adviceFollowsTheLine_data();
    void adviceFollowsTheLine();
    void adviceIsTheManualsRow_data();
    void adviceIsTheManualsRow();
};

void TestFailureAdvice::adviceFollowsTheLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("action"); // a part of what to do; empty: no advice
    QTest::newRow("time-out, not the refusal it begins like") << "CRITICAL: update error: Timeout Error!"
                                                              << "raise \"Update Timeout\" in Settings";
    // The reason is the device's own text and may end in CR LF, so advice has to be found for a
    // line whose ending varies.
    QTest::newRow("a refusal with the device's line end") << "CRITICAL: update error: checksum mismatch\r\n"
                                                          << "made for this model";
    // The address and the program's name in brackets are both optional: this row has them, the
    // next has the bare address and process number, and both must lead to the same advice.
    QTest::newRow("the lock, with the program") << "ERROR: 02:46:57:00:00:11 (10.77.0.11) is being updated by process "
                                                   "4242 (kelvora-cli)!"
                                                << "wait for it to end";
    QTest::newRow("the lock, without") << "ERROR: 10.77.0.19 is being updated by process 4242!"
                                       << "wait for it to end";
    QTest::newRow("an overlong reply") << "ERROR: The reply to MRG:83 is longer than 256 bytes!"
                                       << "the instrument's";
    QTest::newRow("a setup prompt") << "ERROR: Bridge setup failed, no \"Your choice ?\" prompt!"
                                    << "set the bridge's password in Settings";
    QTest::newRow("the pin port") << "ERROR: Connection to port 30704 failed!"
                                  << "check the bridge's power and address; update again";
    // Blanks around the line must not hide it. The last row has the same words followed by more
    // text and expects no advice, so the beginning alone is not enough for this line.
    QTest::newRow("no version, padded") << "  No response from device  "
                                        << "power the device off and on";
    QTest::newRow("the upload port") << "CRITICAL: socket error, Connection refused"
                                     << "check its address, power and cable";
    QTest::newRow("a reading of the file") << "CRITICAL: error in file reading, Input/output error"
                                           << "choose the file again";
    QTest::newRow("the end of a failed power supply") << "\nERROR: Unexpected Error"
                                                      << "see the line before it";
    // This line and the next share their beginning up to "The bridge". Once the bridge is set
    // back, the cause decides the advice; if it could not be set back, the instructions in the
    // line itself come first.
    QTest::newRow("a bridge set back, by its cause")
        << "ERROR: autobaud failed! The bridge is set back to 921600 baud with both DSPs in normal operation."
        << "power the instrument off and on";
    QTest::newRow("a bridge left slowed, whatever the cause")
        << "ERROR: autobaud failed! The bridge could not be set back: it may still run at 38400 baud with a DSP in "
           "programming mode. Once it answers again, set channel 1 to 921600 baud in its setup menu (port 9999) and "
           "power the bridge off and on, then update again."
        << "do what the line says";
    QTest::newRow("a device's version") << "Device name: TORMA-PS 1.4.2"
                                        << "";
    // The prefix "ERROR:" does not make a line a failure: this one must give no advice.
    QTest::newRow("a line that lets the update go on") << "ERROR: Device still connected"
                                                       << "";
    QTest::newRow("the reply text of a refusal") << "No response from device, then more"
                                                 << "";
}

void TestFailureAdvice::adviceFollowsTheLine() {
    QFETCH(QString, line);
    QFETCH(QString, action);
    const std::optional<firmware::FailureAdvice> advice = firmware::failureAdvice(line);
    // An empty action stands for no advice at all, so a line that wrongly gets advice fails here
    // before any text is compared.
    QCOMPARE(advice.has_value(), !action.isEmpty());
    if (advice) {
        QVERIFY2(advice->action.contains(action), qPrintable(advice->action));
        // The rows hold no expected cause, so it is just required to be there; the comparison with
        // the manual checks its wording.
        QVERIFY(!advice->cause.isEmpty());
    }
}

void TestFailureAdvice::adviceIsTheManualsRow_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("means");
    QTest::addColumn<QString>("todo");
    // KELVORA_README has to be defined by the build as a string literal, since QStringLiteral
    // takes nothing else.
    QFile readme(QStringLiteral(KELVORA_README));
    // Text mode turns CR LF into LF; without it the search for "\n\n" below would miss the blank
    // lines of a file with CR LF ends.
    QVERIFY2(readme.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(readme.errorString()));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype table = text.indexOf(QStringLiteral("Every line an update can fail with"));
    QVERIFY(table >= 0);
    // Section 1 is what stands between the first and second blank line after the sentence found
    // above, so the table must follow that sentence's paragraph directly. A paragraph put in
    // between would be read as the table.
    const QStringList rows = text.mid(table).section(QStringLiteral("\n\n"), 1, 1).split(QLatin1Char('\n'));
    // The first two rows are the header and the rule below it. Without a third row there would be
    // nothing to compare, so that is a failure here.
    QVERIFY(rows.size() > 2);
    // Each line the first column quotes, the parts a device or a run fills in filled in; not its examples.
    const QRegularExpression quoted(QStringLiteral("(?<!e\\.g\\. )\"([^\"]+)\""));
    for (const QString& row : rows.mid(2)) {
        // The outer bars are cut off and the rest is split at a bar with blanks around it. A cell
        // that contains " | " itself would give a fourth column and fail the next check.
        const QStringList columns = row.mid(1, row.size() - 2).split(QStringLiteral(" | "));
        QCOMPARE(columns.size(), 3);
        const auto plain = [](QString cell) { return cell.remove(QLatin1Char('`')).trimmed(); };
        // One cell may quote several lines; each becomes a test row of its own with the same cause
        // and action.
        for (auto match = quoted.globalMatch(columns.at(0)); match.hasNext();) {
            // A placeholder has to look like something filled in, so "port …" becomes "port 1".
            const QString line = match.next().captured(1).replace(QStringLiteral("…"), QStringLiteral("1"));
            QTest::newRow(qPrintable(line)) << line << plain(columns.at(1)) << plain(columns.at(2));
        }
    }
}

// The box at the end of a batch says what the manual's troubleshooting table says of the same line.
void TestFailureAdvice::adviceIsTheManualsRow() {
    QFETCH(QString, line);
    QFETCH(QString, means);
    QFETCH(QString, todo);
    const std::optional<firmware::FailureAdvice> advice = firmware::failureAdvice(line);
    QVERIFY(advice);
    // The comparison is exact once backticks and outer blanks are gone, so a change of wording has
    // to be made in the manual and in the program together.
    QCOMPARE(advice->cause, means);
    QCOMPARE(advice->action, todo);
}

QTEST_MAIN(TestFailureAdvice)
#include "tst_failureadvice.moc"
