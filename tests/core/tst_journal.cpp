// The journal of changes: entries written whole and read back with every field, never a secret, rotation, several
// writers at once, a journal that cannot be written, and the forms the command line and the window show.
#include "core/csv.h"
#include "core/journal.h"
#include "core/secretstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

using namespace journal;

namespace {

// Builds a change in which address, mask, gateway and DHCP all differ between before and after.
// DHCP is held as the text "1" or "0". Time, user, host, program and version are left unset, so
// tests can see what the journal fills in.
Entry configurationEntry(const QString& mac = QStringLiteral("02:4B:56:C1:11:01")) {
    Entry entry;
    entry.action = Action::Configuration;
    entry.mac = mac;
    entry.model = QStringLiteral("TORMA-Bi-1K5");
    entry.serialNumber = QStringLiteral("21Y05W201");
    entry.before = {QStringLiteral("10.77.0.11"), QStringLiteral("255.255.255.0"), QStringLiteral("10.77.0.254"),
                    QStringLiteral("1"), QString()};
    entry.after = {QStringLiteral("10.77.0.111"), QStringLiteral("255.255.0.0"), QStringLiteral("10.77.0.1"),
                   QStringLiteral("0"), QString()};
    return entry;
}

// A file that cannot be opened looks the same as an empty one, so a caller that proves something
// is absent must first check that bytes were read.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splitting "x\n" gives "x" and an empty piece, and that last piece is dropped so that the count
// equals the number of finished lines. A last line without its newline is still counted.
QList<QByteArray> lines(const QString& path) {
    QList<QByteArray> result = fileBytes(path).split('\n');
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

// Tests write through a Journal and then look at the raw files or at what read() returns. They
// share only the scratch folder, which is renewed for each run.
class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void init();

    void entryKeepsEveryField_data();
    void entryKeepsEveryField();
    void fileFacts();
    void neverASecret_data();
    void neverASecret();
    void rotatesAtItsSize();
    void writersAtOnceNeverInterleave();
    void unwritableWarnsOnce_data();
    void unwritableWarnsOnce();
    void lineCutShortLosesOnlyItself();
    void filters_data();
    void filters();
    void forms();
    void defaultFolder_data();
    void defaultFolder();

private:
    // The folder is two levels below the scratch folder and does not exist yet, so the first
    // append must also create it. Settings not named here keep their defaults.
    Options options() const {
        Options result;
        result.folder = scratch->filePath(QStringLiteral("state/kelvora"));
        return result;
    }

    // Owns the folder on disk: replacing or destroying the object removes the folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> scratch;
};

// Qt Test calls this before every test function and again before every data row, so no row sees
// entries written by another. Assigning the new folder deletes the previous one.
void TestJournal::init() {
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
}

void TestJournal::entryKeepsEveryField_data() {
    QTest::addColumn<Entry>("entry");

    QTest::newRow("configuration succeeded") << configurationEntry();
    Entry failed = configurationEntry();
    failed.result = Result::Failed;
    failed.reason = QStringLiteral("the device did not answer at 10.77.0.111 within 10 s");
    QTest::newRow("configuration failed") << failed;

    Entry update;
    update.action = Action::FirmwareUpdate;
    update.mac = QStringLiteral("02:4B:56:C1:11:21");
    update.model = QStringLiteral("MERIDIAN-1100");
    update.serialNumber = QStringLiteral("21Y05W221");
    update.before.firmware = QStringLiteral("1.4.2");
    update.after.firmware = QStringLiteral("1.5.0");
    update.file = {QStringLiteral("ps-1.5.0.updt"), 1048576,
                   QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08")};
    // The row stores a copy of the entry, so the same variable can be changed afterwards for the
    // next rows.
    QTest::newRow("update succeeded") << update;
    update.result = Result::Failed;
    // An update that failed has no new firmware version to record. The skipped row below inherits
    // this empty state.
    update.after = {};
    update.reason = QStringLiteral("CRITICAL: update error: checksum mismatch");
    QTest::newRow("update failed") << update;
    update.result = Result::Skipped;
    update.reason = QStringLiteral("it reports 1.5.0 already");
    QTest::newRow("update skipped") << update;
}

// Checks one entry twice: first as raw JSON, which other programs depend on, then as the Entry
// that read() rebuilds from it.
void TestJournal::entryKeepsEveryField() {
    QFETCH(Entry, entry);
    Journal journal(QStringLiteral("kelvora-cli"), options());
    QVERIFY(journal.append(entry));

    const QList<QByteArray> written = lines(journal.path());
    QCOMPARE(written.size(), 1);
    // The line is parsed by itself, which holds only if every entry is a complete JSON document on
    // one line.
    const QJsonObject object = QJsonDocument::fromJson(written.constFirst()).object();
    QVERIFY(object.value(QLatin1String("time")).toString().endsWith(QLatin1Char('Z')));
    QCOMPARE(object.value(QLatin1String("program")).toString(), QStringLiteral("kelvora-cli"));
    QVERIFY(!object.value(QLatin1String("version")).toString().isEmpty());
    QVERIFY(!object.value(QLatin1String("user")).toString().isEmpty());
    QVERIFY(!object.value(QLatin1String("host")).toString().isEmpty());
    // Other programs read DHCP as a JSON boolean.
    if (entry.action == Action::Configuration)
        QCOMPARE(object.value(QLatin1String("before")).toObject().value(QLatin1String("dhcp")), QJsonValue(true));

    const Reading reading = read(options());
    QCOMPARE(reading.unreadableLines, 0);
    QCOMPARE(reading.entries.size(), 1);
    const Entry back = reading.entries.constFirst();
    // The rows set no time, so what comes back must be the moment of writing. A minute of slack
    // covers a slow machine.
    QVERIFY(qAbs(back.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // Comparing two QDateTime values compares instants and would accept a local time, so the UTC
    // form needs its own check.
    QCOMPARE(back.time.timeSpec(), Qt::UTC);
    Entry expected = entry;
    // Time, user, host and version depend on the machine and the build, so they are taken from the
    // entry read back. Program is set to the name given to the constructor, and all else must
    // equal the input.
    expected.time = back.time;
    expected.user = back.user;
    expected.host = back.host;
    expected.program = QStringLiteral("kelvora-cli");
    expected.version = back.version;
    QVERIFY(back == expected);
}

void TestJournal::fileFacts() {
    const QString path = scratch->filePath(QStringLiteral("ps-1.5.0.updt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("test");
    // Closing flushes the four bytes to disk. Before that, describeFile could see a size of 0 and
    // the hash of empty input.
    file.close();
    QString why;
    const std::optional<FileFacts> facts = describeFile(path, &why);
    QVERIFY2(facts, qPrintable(why));
    QCOMPARE(facts->name, QStringLiteral("ps-1.5.0.updt"));
    QCOMPARE(facts->size, qint64(4));
    // This is the SHA-256 of the four bytes "test", in lower-case hex.
    QCOMPARE(facts->sha256, QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
    QVERIFY(!describeFile(scratch->filePath(QStringLiteral("gone.updt")), &why));
    QVERIFY(!why.isEmpty());
    // A folder gives no facts either. The call also shows that the reason pointer may be left out.
    QVERIFY(!describeFile(scratch->path()));
}

void TestJournal::neverASecret_data() {
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("added");

    // Here addSecret is not called: the journal must mask the default password without being told
    // about it.
    QTest::newRow("built-in default password") << SetupPasswordStore::defaultPassword() << false;
    QTest::newRow("password from the keyring") << QStringLiteral("s3cr3t-Bridge") << true;
}

// Puts the secret in three places: inside a sentence, in front of a file suffix and as a whole
// field. Masking must therefore find it as a substring and cover more than the reason text.
void TestJournal::neverASecret() {
    QFETCH(QString, secret);
    QFETCH(bool, added);
    Journal journal(QStringLiteral("kelvora"), options());
    if (added)
        journal.addSecret(secret);
    Entry entry = configurationEntry();
    entry.action = Action::FirmwareUpdate;
    entry.result = Result::Failed;
    entry.reason = QStringLiteral("ERROR: Bridge setup failed, the password %1 was refused").arg(secret);
    entry.file.name = secret + QStringLiteral(".hex");
    entry.serialNumber = secret;
    QVERIFY(journal.append(entry));

    const QByteArray written = fileBytes(journal.path());
    QVERIFY(!written.isEmpty());
    // Searches the raw bytes of the file, so a leak through any field would be found.
    QVERIFY2(!written.contains(secret.toUtf8()), written.constData());
    // The mask is eight asterisks for both rows, even for the 13-character keyring password, so it
    // does not give away the length.
    QVERIFY(written.contains("ERROR: Bridge setup failed, the password ******** was refused"));
}

// Writes far more than the limits can hold, then checks which files exist, how large they are and
// which entries survived.
void TestJournal::rotatesAtItsSize() {
    Options small = options();
    const qsizetype lineSize = entryLine(configurationEntry()).size();
    // Room for about three lines. The 64 bytes per line allow for the reason and the fields filled
    // in on writing, which the measured line lacks. A measured line of 400 bytes would give a
    // limit of 1392.
    small.rotateBytes = 3 * (lineSize + 64);
    // Counts the numbered files beside the current one, so three files remain in all and ".3" must
    // not appear.
    small.keepFiles = 2;
    Journal journal(QStringLiteral("kelvora-cli"), small);
    constexpr int kEntries = 20;
    for (int i = 0; i < kEntries; ++i) {
        Entry entry = configurationEntry();
        // Padded to two digits so that text order is number order: "entry 09" sorts before "entry
        // 10", while "entry 9" would sort after it.
        entry.reason = QStringLiteral("entry %1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(journal.append(entry));
    }
    const QDir dir(small.folder);
    QVERIFY(dir.exists(QStringLiteral("journal.jsonl")));
    QVERIFY(dir.exists(QStringLiteral("journal.jsonl.1")));
    QVERIFY(dir.exists(QStringLiteral("journal.jsonl.2")));
    QVERIFY(!dir.exists(QStringLiteral("journal.jsonl.3")));
    // The limit is a ceiling: a line that would push a file past it has to go into a new file.
    for (const char* name : {"journal.jsonl", "journal.jsonl.1", "journal.jsonl.2"})
        QVERIFY2(QFileInfo(dir.filePath(QLatin1String(name))).size() <= small.rotateBytes, name);

    // The newest entries remain, oldest first, the last one in the current file.
    const Reading reading = read(small);
    // With three entries per file, the twenty leave 3 + 3 + 2 = 8. With two per file they leave 2
    // + 2 + 2 = 6, the fewest accepted here.
    QVERIFY(reading.entries.size() >= 6);
    QCOMPARE(reading.entries.constLast().reason, QStringLiteral("entry 19"));
    for (qsizetype i = 1; i < reading.entries.size(); ++i)
        QVERIFY(reading.entries.at(i - 1).reason < reading.entries.at(i).reason);
}

void TestJournal::writersAtOnceNeverInterleave() {
    // Each writer opens the files on its own, as two programs do; rotation happens under them.
    Options shared = options();
    // Small enough to force rotation during the run: with lines above 1500 bytes a file holds at
    // most 43 entries, so 600 entries need at least 14 files.
    shared.rotateBytes = 64 * 1024;
    // High enough that rotation discards nothing, which the exact count below relies on.
    shared.keepFiles = 1000;
    constexpr int kWriters = 4;
    constexpr int kEntriesEach = 150;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The options and the writer number are captured by value, so each thread works on its own
        // copies and its own Journal.
        threads.emplace_back(QThread::create([shared, writer] {
            Journal journal(QStringLiteral("writer %1").arg(writer), shared);
            for (int i = 0; i < kEntriesEach; ++i) {
                Entry entry = configurationEntry();
                // Longer than a pipe's atomic write, so that a split write would show.
                entry.reason = QString(1500, QLatin1Char('a' + writer)) + QString::number(i);
                // The result is not checked here. A failed append shows up as a missing entry in
                // the count below.
                journal.append(entry);
            }
        }));
        threads.back()->start();
    }
    // All writers must have finished before the journal is read. A thread still running after 60
    // seconds fails the test.
    for (const auto& thread : threads)
        QVERIFY(thread->wait(60000));

    const Reading reading = read(shared);
    QCOMPARE(reading.unreadableLines, 0);
    QCOMPARE(reading.entries.size(), kWriters * kEntriesEach);
    // The next number expected from each writer. Entries of different writers may mix in any
    // order, but those of one writer must come back in the order written.
    QList<int> next(kWriters, 0);
    for (const Entry& entry : reading.entries) {
        // Skips the seven characters of "writer ", so "writer 2" gives 2.
        const int writer = entry.program.mid(7).toInt();
        QCOMPARE(entry.reason, QString(1500, QLatin1Char('a' + writer)) + QString::number(next[writer]++));
    }
}

void TestJournal::unwritableWarnsOnce_data() {
    QTest::addColumn<QString>("blocker"); // a file standing where a folder must be made
    QTest::addColumn<QString>("folder");

    // "state" is made as a plain file, so the folder "state/kelvora" cannot be created beneath it.
    QTest::newRow("folder under a file") << QStringLiteral("state") << QStringLiteral("state/kelvora");
    QTest::newRow("journal is a folder") << QString() << QStringLiteral("state/kelvora");
}

void TestJournal::unwritableWarnsOnce() {
    QFETCH(QString, blocker);
    QFETCH(QString, folder);
    Options unwritable = options();
    unwritable.folder = scratch->filePath(folder);
    if (!blocker.isEmpty()) {
        QFile file(scratch->filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Root may write anywhere: a folder where the file should be stops it.
        QVERIFY(QDir().mkpath(QDir(unwritable.folder).filePath(QStringLiteral("journal.jsonl"))));
    }
    Journal journal(QStringLiteral("kelvora"), unwritable);
    QStringList warnings;
    journal.setWarning([&warnings](const QString& text) { warnings.append(text); });
    QElapsedTimer clock;
    clock.start();
    // Every append reports failure to its caller, yet the warning function is called just once for
    // all three.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!journal.append(configurationEntry()));
    // Never held up: well within what a slow disk takes for one entry.
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(warnings.size(), 1);
    // The warning shows the path with the platform's own separators, so the expected path is
    // converted the same way.
    QVERIFY2(warnings.constFirst().contains(QDir::toNativeSeparators(journal.path())),
             qPrintable(warnings.constFirst()));
    QVERIFY(warnings.constFirst().contains(QStringLiteral("go on without it")));
}

// Imitates a program stopped in the middle of writing a line, followed by a normal append.
void TestJournal::lineCutShortLosesOnlyItself() {
    Journal journal(QStringLiteral("kelvora-cli"), options());
    QVERIFY(journal.append(configurationEntry()));
    {
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::Append));
        // Forty bytes end inside the JSON object and leave out the newline. The enclosing block
        // closes the file, so the fragment is on disk before the next append.
        file.write(entryLine(configurationEntry()).left(40));
    }
    // This entry must start on a line of its own. Joined to the fragment it would be unreadable
    // too, leaving one entry instead of two.
    QVERIFY(journal.append(configurationEntry(QStringLiteral("02:4B:56:C1:11:02"))));
    const Reading reading = read(options());
    QCOMPARE(reading.unreadableLines, 1);
    QCOMPARE(reading.entries.size(), 2);
    QCOMPARE(reading.entries.constLast().mac, QStringLiteral("02:4B:56:C1:11:02"));
}

// The reasons a, b and c stand for the three entries written by the test, in order of time.
void TestJournal::filters_data() {
    QTest::addColumn<QString>("since"); // ISO, or empty
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("everything") << QString() << QString() << QStringList{"a", "b", "c"};
    // b lies exactly on the bound and is kept, while a is one millisecond earlier and is left out.
    QTest::newRow("since, inclusive") << "2024-03-05T10:00:00Z" << QString() << QStringList{"b", "c"};
    // 12:30 at +02:00 is 10:30 UTC, which lies after b at 10:00 and before c at 11:00.
    QTest::newRow("since, another zone") << "2024-03-05T12:30:00+02:00" << QString() << QStringList{"c"};
    QTest::newRow("mac, lower case and dashes") << QString() << "02-4b-56-c1-11-02" << QStringList{"b"};
    QTest::newRow("mac without separators") << QString() << "024B56C11101" << QStringList{"a", "c"};
    QTest::newRow("both") << "2024-03-05T10:00:00Z"
                          << "02:4B:56:C1:11:01" << QStringList{"c"};
    QTest::newRow("none") << "2025-01-01T00:00:00Z" << QString() << QStringList{};
}

void TestJournal::filters() {
    QFETCH(QString, since);
    QFETCH(QString, mac);
    QFETCH(QStringList, reasons);
    Journal journal(QStringLiteral("kelvora-cli"), options());
    const QList<std::pair<const char*, const char*>> made{{"2024-03-05T09:59:59.999Z", "02:4B:56:C1:11:01"},
                                                          {"2024-03-05T10:00:00Z", "02:4B:56:C1:11:02"},
                                                          {"2024-03-05T11:00:00Z", "02:4B:56:C1:11:01"}};
    QString reason = QStringLiteral("a");
    for (const auto& [time, deviceMac] : made) {
        Entry entry = configurationEntry(QString::fromLatin1(deviceMac));
        // A time set by the caller is kept by append, which lets the test place entries around the
        // bound.
        entry.time = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODateWithMs);
        entry.reason = reason;
        // Steps the one-letter reason from a to b to c. Assigning a QChar replaces the whole
        // string.
        reason = QChar(reason.at(0).unicode() + 1);
        QVERIFY(journal.append(entry));
    }
    Filter filter;
    // An empty column leaves the filter's time unset, which means no lower bound. An empty MAC
    // likewise matches every device.
    if (!since.isEmpty())
        filter.since = QDateTime::fromString(since, Qt::ISODate);
    filter.mac = mac;
    QStringList found;
    for (const Entry& entry : read(options(), filter).entries)
        found.append(entry.reason);
    QCOMPARE(found, reasons);
}

// Every field is given a fixed value here, so the outputs can be compared exactly.
void TestJournal::forms() {
    Entry entry = configurationEntry();
    entry.time = QDateTime::fromString(QStringLiteral("2024-03-05T14:07:00.250Z"), Qt::ISODateWithMs);
    entry.user = QStringLiteral("anna");
    entry.host = QStringLiteral("lab-pc");
    entry.program = QStringLiteral("kelvora");
    entry.version = QStringLiteral("9.9.9");
    entry.result = Result::Failed;
    entry.reason = QStringLiteral("no answer, \"at all\"");

    // The CSV is parsed again instead of being compared as text, so the comma and quotes in the
    // reason must survive quoting. The first record is the header, the second the entry.
    const csv::Table table = csv::read(toCsv({entry}));
    QCOMPARE(table.records.size(), 2);
    QCOMPARE(table.records.at(0).fields, csvColumns());
    const QStringList row = table.records.at(1).fields;
    QCOMPARE(row.size(), csvColumns().size());
    // Finds a cell by column name, so the test does not depend on column order. The name must
    // exist: indexOf gives -1 for an unknown one, which is out of range for at().
    const auto cell = [&row](const char* column) { return row.at(csvColumns().indexOf(QLatin1String(column))); };
    QCOMPARE(cell("time"), QStringLiteral("2024-03-05T14:07:00.250Z"));
    QCOMPARE(cell("ipBefore"), QStringLiteral("10.77.0.11"));
    QCOMPARE(cell("dhcpBefore"), QStringLiteral("on"));
    QCOMPARE(cell("dhcpAfter"), QStringLiteral("off"));
    QCOMPARE(cell("result"), QStringLiteral("failed"));
    QCOMPARE(cell("reason"), QStringLiteral("no answer, \"at all\""));

    QCOMPARE(changeText(entry), QStringLiteral("10.77.0.11, 255.255.255.0, 10.77.0.254, DHCP on -> 10.77.0.111, "
                                               "255.255.0.0, 10.77.0.1, DHCP off"));
    QCOMPARE(resultText(entry), QStringLiteral("failed: no answer, \"at all\""));

    const QJsonDocument json = QJsonDocument::fromJson(toJsonArray({entry}));
    QVERIFY(json.isArray());
    // No field needs replacing before this comparison, because the entry was complete before it
    // was converted.
    QVERIFY(Entry::fromJson(json.array().at(0).toObject()) == entry);
}

void TestJournal::defaultFolder_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_STATE_HOME set") << QByteArray("/srv/state") << QStringLiteral("/srv/state/kelvora");
    // An empty value tells the test to remove the variable, not to set it to empty text.
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + QStringLiteral("/.local/state/kelvora");
    // A relative XDG_STATE_HOME is ignored, as for the other XDG folders.
    QTest::newRow("relative") << QByteArray("state") << QDir::homePath() + QStringLiteral("/.local/state/kelvora");
}

void TestJournal::defaultFolder() {
    QFETCH(QByteArray, state);
    QFETCH(QString, expected);
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The isNull check below restores each case as it was.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    if (state.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
    const QString folder = journal::defaultFolder();
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
    // Compared only after the environment is restored, because a failing QCOMPARE returns at once
    // and would leave the changed variable to whatever runs next.
    QCOMPARE(folder, expected);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
