// What the command line writes for monitoring and auditing, without the network: the Prometheus text of a scan
// (checked by promtool when it is installed) and kelvora-cli journal over a journal written through its API.
#include "cli/command.h"
#include "cli/commandjournal.h"
#include "cli/journalcommand.h"
#include "cli/prometheusformat.h"
#include "core/journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Builds a device as a scan would report it. The serial is read as UTF-8 because one of them
// contains µ; the other texts are plain ASCII.
Device_t device(const char* code, const char* mac, const char* group, const char* serial) {
    Device_t result;
    result.code = QString::fromLatin1(code);
    result.mac = QString::fromLatin1(mac);
    // The last two digits of the MAC, read as hexadecimal, become the last field of the address:
    // "02:4B:56:C1:99:04" gives 10.77.0.4. Tests that spell out an address depend on this.
    result.ip = QStringLiteral("10.77.0.%1").arg(QString::fromLatin1(mac).right(2).toInt(nullptr, 16));
    result.group = QString::fromLatin1(group);
    result.serialNumber = QString::fromUtf8(serial);
    result.firmwareVersion = QStringLiteral("1.4.2");
    return result;
}

// The list is built once and shared by reference. prometheusSeries counts its families (two, one
// and one unknown), so adding a device here means changing the numbers there.
const QList<Device_t>& devices() {
    static const QList<Device_t> list{
        device("1100", "02:4B:56:C1:11:01", "MERIDIAN-1100", "21Y05W201"),
        device("1900", "02:4B:56:C1:19:02", "TORMA-Bi-1K5", "22Y14W206"),
        device("2100", "02:4B:56:C1:21:03", "SYLVEX", "12345"),
        // What a device may report: every character the format must escape, and text beyond ASCII.
        device("9999", "02:4B:56:C1:99:04", "Rack \"3\"\nleft", "C:\\units\\µ-7"),
    };
    return list;
}

// The status stays -1 when the program does not finish in time or crashes, so it can never pass
// for the 0 or 2 that the tests expect.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// Formatting and the reading of --since are tested by direct calls. The journal command is run as
// a separate process on a temporary state folder, which keeps the user's own journal out of the
// tests; only commandJournal() is called in this process, with the environment changed around it.
class TestFleetFormats : public QObject {
    Q_OBJECT

private slots:
    void labelValues_data();
    void labelValues();
    void prometheusSeries();
    void promtoolAcceptsTheText();
    void journalSince_data();
    void journalSince();
    void journalCommand_data();
    void journalCommand();
    void journalCommandRefuses_data();
    void journalCommandRefuses();
    void commandJournalWarnsInOneLine();

private:
    Run runCli(const QStringList& arguments, const QString& stateHome) const;
    void writeJournal(const QString& stateHome) const;
};

void TestFleetFormats::labelValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "10.77.0.11"
                           << "10.77.0.11";
    QTest::newRow("quote") << "Rack \"3\""
                           << "Rack \\\"3\\\"";
    QTest::newRow("backslash") << "C:\\units"
                               << "C:\\\\units";
    // The order of replacement shows here: if backslashes were doubled after the line feed had
    // become \n, the result would carry two backslashes.
    QTest::newRow("line feed") << "a\nb"
                               << "a\\nb";
    // The value is a backslash and the letter n, two characters. Without doubling the backslash, a
    // reader of the metrics would take the pair for a line feed.
    QTest::newRow("backslash before n") << "\\n"
                                        << "\\\\n";
    QTest::newRow("UTF-8 kept") << "µ-7"
                                << "µ-7";
}

void TestFleetFormats::labelValues() {
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(prometheusLabelValue(value), escaped);
}

void TestFleetFormats::prometheusSeries() {
    // The two numbers are the duration in seconds and the count of answers left out, as the checks
    // on the last two metrics below show.
    const QStringList lines =
        QString::fromUtf8(prometheusText(devices(), {1.2345, 7})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Compares whole lines, so label order, spacing and value must all match exactly.
    const auto has = [&lines](const QString& line) { return lines.contains(line); };
    QVERIFY(has(QStringLiteral("kelvora_device_info{mac=\"02:4B:56:C1:11:01\",ip=\"10.77.0.1\",model=\"MERIDIAN-1100\","
                               "family=\"Power Supply Systems\",serial=\"21Y05W201\",firmware=\"1.4.2\"} 1")));
    QVERIFY(has(
        QStringLiteral("kelvora_device_info{mac=\"02:4B:56:C1:99:04\",ip=\"10.77.0.4\",model=\"Rack "
                       "\\\"3\\\"\\nleft\",family=\"Unknown\",serial=\"C:\\\\units\\\\µ-7\",firmware=\"1.4.2\"} 1")));
    // One line for each device. The anchor and the brace keep out the HELP and TYPE lines, which
    // contain the same metric name.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^kelvora_device_info\\{"))).size(), devices().size());
    // Every catalog family is there, also without devices, so that a family going silent reads as 0.
    QVERIFY(has(QStringLiteral("kelvora_devices{family=\"Power Supply Systems\"} 2")));
    QVERIFY(has(QStringLiteral("kelvora_devices{family=\"Beamline\"} 1")));
    QVERIFY(has(QStringLiteral("kelvora_devices{family=\"Current Transducers\"} 0")));
    QVERIFY(has(QStringLiteral("kelvora_devices{family=\"MIRAvox Tools\"} 0")));
    QVERIFY(has(QStringLiteral("kelvora_devices{family=\"Unknown\"} 1")));
    // 1.2345 lies halfway between two values of three decimals and has no exact binary form, so
    // rounding either way is accepted.
    QVERIFY(has(QStringLiteral("kelvora_scan_duration_seconds 1.234")) ||
            has(QStringLiteral("kelvora_scan_duration_seconds 1.235")));
    QVERIFY(has(QStringLiteral("kelvora_scan_answers_left_out 7")));
    for (const char* metric :
         {"kelvora_device_info", "kelvora_devices", "kelvora_scan_duration_seconds", "kelvora_scan_answers_left_out"}) {
        QVERIFY(has(QStringLiteral("# TYPE %1 gauge").arg(QLatin1String(metric))));
        // The wording of the help is left open, but each metric must have exactly one HELP line.
        QCOMPARE(lines.filter(QStringLiteral("# HELP %1 ").arg(QLatin1String(metric))).size(), 1);
    }
}

void TestFleetFormats::promtoolAcceptsTheText() {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus)");
    // The empty list checks that a scan without answers still gives text that promtool accepts.
    for (const QList<Device_t>& list : {devices(), QList<Device_t>()}) {
        QProcess process;
        process.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(process.waitForStarted());
        process.write(prometheusText(list, {0.5, 0}));
        // promtool reads its standard input to the end. Without closing the channel it would keep
        // waiting and waitForFinished would run into its limit.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())));
    }
}

void TestFleetFormats::journalSince_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused

    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC);
    // A date alone means midnight where the test runs, so the expected value is computed with
    // startOfDay instead of being written in UTC.
    QTest::newRow("date: local midnight") << "2024-03-05" << QDate(2024, 3, 5).startOfDay();
    QTest::newRow("local time") << "2024-03-05T14:07" << QDateTime(QDate(2024, 3, 5), QTime(14, 7));
    QTest::newRow("UTC") << "2024-03-05T13:07:30Z" << QDateTime(QDate(2024, 3, 5), QTime(13, 7, 30), Qt::UTC);
    // 14:07 at one hour ahead of UTC is 13:07 UTC.
    QTest::newRow("offset") << "2024-03-05T14:07:00+01:00" << QDateTime(QDate(2024, 3, 5), QTime(13, 7), Qt::UTC);
    QTest::newRow("minutes ago") << "30m" << now.addSecs(-30 * 60);
    // The spaces around the text are ignored. Twelve hours before 14:07 is 02:07 UTC on the same
    // day.
    QTest::newRow("hours ago") << " 12h " << now.addSecs(-12 * 3600);
    // Seven days back crosses the leap day: 5 March 2024 becomes 27 February.
    QTest::newRow("days ago") << "7d" << now.addDays(-7);
    QTest::newRow("no unit") << "7" << QDateTime();
    QTest::newRow("weeks") << "2w" << QDateTime();
    // February 2024 has 29 days, so the text has the right form but names no date.
    QTest::newRow("no such day") << "2024-02-30" << QDateTime();
    QTest::newRow("words") << "yesterday" << QDateTime();
}

void TestFleetFormats::journalSince() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // Must be the same moment as in journalSince_data, since the rows for minutes, hours and days
    // are computed from it.
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC);
    const std::optional<QDateTime> since = JournalCommand::readSince(text, now);
    // An invalid expected time means that readSince has to return nothing.
    QCOMPARE(since.has_value(), expected.isValid());
    if (since)
        QCOMPARE(since->toUTC(), expected.toUTC());
}

// Runs the built program and waits up to 30 seconds for it. The caller gets its exit code and both
// outputs as text.
Run TestFleetFormats::runCli(const QStringList& arguments, const QString& stateHome) const {
    QProcess process;
    // Starts from the surrounding environment, so that the program still finds what it needs to
    // run, and replaces only the state folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVORA_CLI), arguments);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    // An exit code means nothing after a crash, hence the check of exitStatus first.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes three firmware updates a day apart, two for the MAC ending in 01 and a failed one between
// them for the MAC ending in 02. The rows of journalCommand_data list these times.
void TestFleetFormats::writeJournal(const QString& stateHome) const {
    journal::Options options;
    // The program finds the journal only if this is the folder it derives from XDG_STATE_HOME,
    // which runCli sets to the same stateHome.
    options.folder = stateHome + QStringLiteral("/kelvora");
    journal::Journal journal(QStringLiteral("kelvora"), options);
    const QList<std::tuple<const char*, const char*, journal::Result>> made{
        {"2024-03-05T09:00:00Z", "02:4B:56:C1:11:01", journal::Result::Succeeded},
        {"2024-03-06T09:00:00Z", "02:4B:56:C1:11:02", journal::Result::Failed},
        {"2024-03-07T09:00:00Z", "02:4B:56:C1:11:01", journal::Result::Succeeded}};
    for (const auto& [time, mac, result] : made) {
        journal::Entry entry;
        entry.time = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate);
        entry.action = journal::Action::FirmwareUpdate;
        entry.mac = QString::fromLatin1(mac);
        entry.model = QStringLiteral("MERIDIAN-1100");
        entry.before.firmware = QStringLiteral("1.4.2");
        // A failed update has no new version, so its "after" stays empty and its reason is filled
        // in instead.
        entry.after.firmware = result == journal::Result::Succeeded ? QStringLiteral("1.5.0") : QString();
        entry.file = {QStringLiteral("ps-1.5.0.updt"), 1024, QString(64, QLatin1Char('a'))};
        entry.result = result;
        entry.reason = result == journal::Result::Failed ? QStringLiteral("checksum mismatch") : QString();
        QVERIFY(journal.append(entry));
    }
    // A line a full disk cut short: skipped, and said.
    QFile file(journal.path());
    QVERIFY(file.open(QIODevice::Append));
    // The object breaks off in the middle of a key, but the line feed is there, so it counts as
    // exactly one bad line.
    file.write("{\"time\":\"2024-03-08T09:00:00Z\",\"act\n");
}

void TestFleetFormats::journalCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("times"); // of the entries shown, in their order

    QTest::newRow("everything, oldest first")
        << QStringList{}
        << QStringList{"2024-03-05T09:00:00.000Z", "2024-03-06T09:00:00.000Z", "2024-03-07T09:00:00.000Z"};
    // The limit is inclusive: the entry made at exactly this time is shown.
    QTest::newRow("since") << QStringList{"--since", "2024-03-06T09:00:00Z"}
                           << QStringList{"2024-03-06T09:00:00.000Z", "2024-03-07T09:00:00.000Z"};
    // The command takes a MAC without separators, a form that readMacBytes refuses in
    // tst_addresses.cpp.
    QTest::newRow("mac, written otherwise")
        << QStringList{"--mac", "024b56c11101"} << QStringList{"2024-03-05T09:00:00.000Z", "2024-03-07T09:00:00.000Z"};
    QTest::newRow("both") << QStringList{"--mac", "02-4B-56-C1-11-02", "--since", "2024-03-06"}
                          << QStringList{"2024-03-06T09:00:00.000Z"};
    QTest::newRow("none") << QStringList{"--since", "2030-01-01"} << QStringList{};
}

void TestFleetFormats::journalCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, times);
    QTemporaryDir state;
    writeJournal(state.path());

    const Run json = runCli(QStringList{"journal", "--format", "json"} + arguments, state.path());
    QCOMPARE(json.status, 0);
    // The remark goes to standard error, so standard output remains valid JSON. It appears
    // whatever the filters are, even when no entry matches.
    QVERIFY2(json.err.contains(QStringLiteral("1 line(s) of the journal are no entry")), qPrintable(json.err));
    QStringList shown;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.out.toUtf8()).array()) {
        // Reading each object back through Entry::fromJson shows that the JSON output has the form
        // of the journal's own entries.
        const std::optional<journal::Entry> entry = journal::Entry::fromJson(value.toObject());
        QVERIFY(entry);
        QCOMPARE(entry->file.sha256, QString(64, QLatin1Char('a')));
        // Times are compared as text, which also fixes their form: UTC with milliseconds, although
        // writeJournal gave whole seconds.
        shown.append(value.toObject().value(QLatin1String("time")).toString());
    }
    QCOMPARE(shown, times);

    const Run csvRun = runCli(QStringList{"journal", "--format", "csv"} + arguments, state.path());
    QCOMPARE(csvRun.status, 0);
    const QStringList csvLines = csvRun.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // value(0) gives an empty text when nothing was printed, so the comparison fails cleanly where
    // at(0) would stop the program.
    QCOMPARE(csvLines.value(0), journal::csvColumns().join(QLatin1Char(',')));
    // The header is printed even when no entry matches; the row "none" expects one line.
    QCOMPARE(csvLines.size(), times.size() + 1);

    const Run table = runCli(QStringList{"journal"} + arguments, state.path());
    QCOMPARE(table.status, 0);
    const QStringList tableLines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Unlike CSV, the table drops its header when there is nothing to show and says so on standard
    // error.
    if (times.isEmpty()) {
        QVERIFY(table.out.isEmpty());
        QVERIFY(table.err.contains(QStringLiteral("No journal entries match.")));
        return;
    }
    QCOMPARE(tableLines.size(), times.size() + 1);
    QVERIFY(tableLines.at(0).startsWith(QStringLiteral("TIME")));
    // The text stops after the arrow because the failed entry has no version to its right.
    for (const QString& line : tableLines.mid(1))
        QVERIFY2(line.contains(QStringLiteral("firmware 1.4.2 -> ")) && line.contains(QStringLiteral("ps-1.5.0.updt")),
                 qPrintable(line));
}

void TestFleetFormats::journalCommandRefuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    QTest::newRow("since") << QStringList{"--since", "last week"} << "--since: \"last week\" is no date";
    QTest::newRow("mac") << QStringList{"--mac", "02:4B:56:C1:11"} << "--mac: \"02:4B:56:C1:11\" is not a MAC address";
    QTest::newRow("format") << QStringList{"--format", "xml"} << "--format: \"xml\" is none of table, json, csv";
    QTest::newRow("argument") << QStringList{"journal.jsonl"} << "too many arguments";
}

void TestFleetFormats::journalCommandRefuses() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir state;
    const Run run = runCli(QStringList{"journal"} + arguments, state.path());
    // Wrong arguments end with status 2 and no output, even though the state folder holds no
    // journal at all.
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
}

void TestFleetFormats::commandJournalWarnsInOneLine() {
    QTemporaryDir state;
    // An ordinary file stands where the state folder should be. No folder can be created beneath
    // it, so writing the journal fails whatever rights the user has.
    QFile blocker(state.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()));
    QFile captured(state.filePath(QStringLiteral("stderr")));
    QVERIFY(captured.open(QIODevice::ReadWrite));
    // Keeps a second descriptor for the real standard error, so that it can be put back after the
    // warning is captured.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    journal::Entry entry;
    entry.mac = QStringLiteral("02:4B:56:C1:11:01");
    // The results are kept and checked only later: a failing QVERIFY returns at once and would
    // leave standard error redirected for the rest of the run.
    const bool first = commandJournal().append(entry);
    const bool second = commandJournal().append(entry);
    // Text still in the buffer would otherwise come out after the redirection ends and be missing
    // from the file.
    standardError().flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    qunsetenv("XDG_STATE_HOME");
    QVERIFY(!first);
    QVERIFY(!second);
    // Writing through the duplicated descriptor moved the shared file position to the end, so
    // reading has to start over.
    captured.seek(0);
    const QStringList lines = QString::fromUtf8(captured.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two entries failed, but the warning may appear only once.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().startsWith(QStringLiteral("kelvora-cli: warning: The journal ")),
             qPrintable(lines.constFirst()));
    QVERIFY(lines.constFirst().endsWith(QStringLiteral("changes and updates go on without it.")));
}

// A core application object without a GUI is enough for running processes.
QTEST_GUILESS_MAIN(TestFleetFormats)
#include "tst_fleetformats.moc"
