/*
 * Tests the settings file and the setup password store by working on real ini files in temporary
 * folders and on a keyring kept in memory. HOME is pointed at one temporary folder for the whole
 * run, and a second, fresh folder is made before every test and every data row, so nothing stored
 * by one case reaches the next. Most tests call loadSettings() on that fresh folder, put raw text
 * or a typed value under a key, and compare what the matching read or write function makes of it.
 * The table-driven tests look these functions up by key through two maps, which lets one test body
 * serve values of different types.
 */
#include "core/configstore.h"
#include "core/secretstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using Reader = std::function<QString(const QSettings&)>;
using Writer = std::function<void(QSettings&, int)>;

// The text() overloads bring each reader's result to the form the data tables use, so numbers,
// flags, addresses and plain strings can be compared in one column.
QString text(int v) {
    return QString::number(v);
}
// Without this overload a bool would be promoted to int and come out as 1 or 0, while the tables
// expect the words true and false.
QString text(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString text(const QHostAddress& v) {
    return v.toString();
}
QString text(const QString& v) {
    return v;
}

// T is deduced from the function pointer, and overload resolution then picks the text() that fits
// it. This is how readers returning int, bool, QHostAddress or QString end up behind the single
// Reader type.
template <typename T> Reader reader(T (*read)(const QSettings&)) {
    return [read](const QSettings& s) { return text(read(s)); };
}

// Builds the map on the first call and keeps it. A key that is absent yields an empty
// std::function, and calling that throws std::bad_function_call, so a new key in
// readFallbacks_data() needs an entry here as well.
Reader readerFor(const QString& key) {
    static const QMap<QString, Reader> readers{
        {QStringLiteral("scan/scanTime"), reader(readScanTime)},
        {QStringLiteral("scan/sendUnicast"), reader(readSendUnicast)},
        {QStringLiteral("scan/startIp"), reader(readStartIp)},
        {QStringLiteral("scan/endIp"), reader(readEndIp)},
        {QStringLiteral("tcp/nThreads"), reader(readThreadCount)},
        {QStringLiteral("tcp/waitWritten"), reader(readWaitWritten)},
        {QStringLiteral("tcp/waitRead"), reader(readWaitRead)},
        {QStringLiteral("tcp/waitConnected"), reader(readWaitConnected)},
        {QStringLiteral("update/timeout"), reader(readUpdateTimeout)},
        {QStringLiteral("update/manualIp"), reader(readManualIp)},
        {QStringLiteral("update/fwDefaultDir"), reader(readFirmwareDir)},
        {QStringLiteral("view/theme"), reader(readTheme)},
        {QStringLiteral("view/largePictures"), reader(readLargePictures)},
    };
    return readers.value(key);
}

// Holds the integer settings alone, since the boolean, address and theme writers take other
// argument types and have tests of their own. As with readerFor(), an absent key yields an empty
// function that must not be called.
Writer intWriterFor(const QString& key) {
    static const QMap<QString, Writer> writers{
        {QStringLiteral("scan/scanTime"), writeScanTime},
        {QStringLiteral("tcp/nThreads"), writeThreadCount},
        {QStringLiteral("tcp/waitWritten"), writeWaitWritten},
        {QStringLiteral("tcp/waitRead"), writeWaitRead},
        {QStringLiteral("tcp/waitConnected"), writeWaitConnected},
        {QStringLiteral("update/timeout"), writeUpdateTimeout},
    };
    return writers.value(key);
}

// Stands in for the system keyring. Both members are public so a test can switch the keyring off
// or look at what was stored without going through the store under test.
class FakeKeyring : public SecretBackend {
public:
    std::optional<QString> read(const QString& key) override {
        // An unreachable keyring and a missing entry give the same nullopt, so SetupPasswordStore
        // cannot tell them apart by reading. Reachability is tested first, which hides entries
        // that do exist.
        if (!reachable || !entries.contains(key))
            return std::nullopt;
        return entries.value(key);
    }
    bool write(const QString& key, const QString& value) override {
        // When unreachable, nothing is stored and the result is false, which is how the store
        // learns that the password was not kept.
        if (reachable)
            entries.insert(key, value);
        return reachable;
    }
    bool remove(const QString& key) override {
        entries.remove(key);
        return reachable;
    }

    bool reachable = true;
    QMap<QString, QString> entries;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase() runs once before
// them, init() before each test and again for each data row, and a slot ending in _data fills the
// table for the test of the same name.
class TestConfigStore : public QObject {
    Q_OBJECT

private slots:
    // HOME has to be set before anything loads settings, because the default firmware folder is
    // the home folder. The last comparison proves that Qt really takes its home path from the
    // variable; otherwise the later expectations on m_home would mean nothing.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QCOMPARE(QDir::homePath(), m_home.path());
    }

    // The new folder is created before the assignment destroys the old one, so two successive
    // cases never share a path. Destroying the old QTemporaryDir also deletes its files.
    void init() {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
    }

    void firstStartWritesEveryDefault() {
        const QString folder = m_config->filePath(QStringLiteral("MIRAvox/Kelvora"));
        // The folder must be missing at first, so that the test covers loadSettings() creating the
        // nested path as well as the file.
        QVERIFY(!QDir(folder).exists());
        // The temporary settings object is released at the end of this statement, after sync() has
        // written the file that is opened next.
        loadSettings(folder)->sync();

        QSettings file(folder + QStringLiteral("/kelvoraConfig.ini"), QSettings::IniFormat);
        const QMap<QString, QString> expected{
            {QStringLiteral("scan/scanTime"), QStringLiteral("200")},
            {QStringLiteral("scan/sendUnicast"), QStringLiteral("false")},
            {QStringLiteral("scan/startIp"), QStringLiteral("192.168.0.1")},
            {QStringLiteral("scan/endIp"), QStringLiteral("192.168.0.254")},
            {QStringLiteral("tcp/nThreads"), QStringLiteral("10")},
            {QStringLiteral("tcp/waitWritten"), QStringLiteral("1000")},
            {QStringLiteral("tcp/waitRead"), QStringLiteral("1000")},
            {QStringLiteral("tcp/waitConnected"), QStringLiteral("1000")},
            {QStringLiteral("update/timeout"), QStringLiteral("120000")},
            {QStringLiteral("update/manualIp"), QStringLiteral("false")},
            {QStringLiteral("update/fwDefaultDir"), m_home.path()},
            {QStringLiteral("view/theme"), QStringLiteral("System")},
            {QStringLiteral("view/largePictures"), QStringLiteral("false")},
        };
        // Comparing the counts catches keys that should not be there, and the loop catches missing
        // or wrong ones. An extra key such as tcp/dspBootImage, which has no default entry, would
        // make 14 keys against the 13 expected.
        QCOMPARE(file.allKeys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(file.value(it.key()).toString(), it.value());
        // The parentheses around the list are needed because the preprocessor would otherwise
        // split the macro's arguments at the commas inside the braces.
        QCOMPARE(QStringList(file.childGroups()), (QStringList{"scan", "tcp", "update", "view"}));
    }

    void existingValuesSurviveLoading() {
        {
            // The inner block ends this object's life before loadSettings() runs, and its
            // destructor writes the value to disk.
            QSettings file(m_config->filePath(QStringLiteral("kelvoraConfig.ini")), QSettings::IniFormat);
            file.setValue(QStringLiteral("scan/scanTime"), 750);
        }
        const auto settings = loadSettings(m_config->path());
        QCOMPARE(readScanTime(*settings), 750);
        // The file held scan/scanTime alone, so 10 shows that a missing key gets its default even
        // when the file already exists.
        QCOMPARE(readThreadCount(*settings), 10);
    }

    // The options the procedures take hold every stored value, each read as its own key's read reads it.
    void optionsTakeTheStoredValues() {
        {
            QSettings file(m_config->filePath(QStringLiteral("kelvoraConfig.ini")), QSettings::IniFormat);
            file.setValue(QStringLiteral("scan/scanTime"), 750);
            file.setValue(QStringLiteral("scan/sendUnicast"), true);
            file.setValue(QStringLiteral("scan/startIp"), QStringLiteral("10.0.0.1"));
            // An unusable address among good values shows that one bad entry falls back by itself
            // and leaves its neighbours as stored.
            file.setValue(QStringLiteral("scan/endIp"), QStringLiteral("junk"));
            file.setValue(QStringLiteral("tcp/nThreads"), 7);
            // The three waits get different numbers, since with equal ones a mix-up between the
            // option fields would pass unnoticed.
            file.setValue(QStringLiteral("tcp/waitWritten"), 11);
            file.setValue(QStringLiteral("tcp/waitRead"), 12);
            file.setValue(QStringLiteral("tcp/waitConnected"), 13);
            file.setValue(QStringLiteral("update/timeout"), 45000);
        }
        const auto settings = loadSettings(m_config->path());
        const ScanOptions scan = readScanOptions(*settings);
        QCOMPARE(scan.scanTimeMs, 750);
        QVERIFY(scan.sendUnicast);
        QCOMPARE(scan.startIp, QHostAddress(QStringLiteral("10.0.0.1")));
        // Compared with a default-constructed ScanOptions, which ties the fallback for a bad end
        // address to the struct's own default.
        QCOMPARE(scan.endIp, ScanOptions().endIp);
        QCOMPARE(scan.threadCount, 7);
        QCOMPARE(scan.waitWrittenMs, 11);
        QCOMPARE(scan.waitReadMs, 12);
        QCOMPARE(scan.waitConnectedMs, 13);
        QCOMPARE(readUpdateOptions(*settings).timeoutMs, 45000);
    }

    // Each row gives a key, the raw text put under it and the text its reader must return. Where
    // the last two differ, the reader has rejected the stored text and used the default.
    void readFallbacks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");

        QTest::newRow("scan time not a number") << "scan/scanTime"
                                                << "fast"
                                                << "200";
        // This row and the next two hold numbers that writeScanTime() would refuse, yet reading
        // returns them as they are. The range is enforced on writing alone, so code that uses a
        // read value cannot count on 1 to 99000.
        QTest::newRow("scan time 0 unchecked") << "scan/scanTime"
                                               << "0"
                                               << "0";
        QTest::newRow("scan time -5 unchecked") << "scan/scanTime"
                                                << "-5"
                                                << "-5";
        QTest::newRow("scan time 500000 unchecked") << "scan/scanTime"
                                                    << "500000"
                                                    << "500000";
        QTest::newRow("threads not a number") << "tcp/nThreads"
                                              << "ten"
                                              << "10";
        // The whole text has to be an integer. 1.5 is not cut down to 1 but replaced by the
        // default 1000, just as 2m for the update timeout gives 120000 and not 2.
        QTest::newRow("wait written") << "tcp/waitWritten"
                                      << "1.5"
                                      << "1000";
        QTest::newRow("wait read") << "tcp/waitRead"
                                   << ""
                                   << "1000";
        QTest::newRow("wait connected") << "tcp/waitConnected"
                                        << "x"
                                        << "1000";
        QTest::newRow("update timeout") << "update/timeout"
                                        << "2m"
                                        << "120000";
        QTest::newRow("unicast true") << "scan/sendUnicast"
                                      << "true"
                                      << "true";
        // QVariant's own conversion would turn this into true, because it takes any text other
        // than an empty one, 0 or false as true. The boolean readers have to be stricter than a
        // plain toBool().
        QTest::newRow("unicast junk") << "scan/sendUnicast"
                                      << "maybe"
                                      << "false";
        QTest::newRow("manual ip junk") << "update/manualIp"
                                        << "yes please"
                                        << "false";
        QTest::newRow("start ip 300.1.1.1") << "scan/startIp"
                                            << "300.1.1.1"
                                            << "192.168.0.1";
        QTest::newRow("start ip valid") << "scan/startIp"
                                        << "10.1.2.3"
                                        << "10.1.2.3";
        QTest::newRow("end ip junk") << "scan/endIp"
                                     << "router"
                                     << "192.168.0.254";
        // The <home> mark stands for a path that differs from run to run; readFallbacks() replaces
        // it before comparing.
        QTest::newRow("firmware dir empty") << "update/fwDefaultDir"
                                            << ""
                                            << "<home>";
        // A well-formed path is not enough: the folder has to exist at the time of reading.
        QTest::newRow("firmware dir missing") << "update/fwDefaultDir"
                                              << "/nonexistent/kelvora"
                                              << "<home>";
        QTest::newRow("theme dark") << "view/theme"
                                    << "Dark"
                                    << "Dark";
        // Theme names are matched with their case, so dark is as unknown as Solarized and gives
        // System.
        QTest::newRow("theme in lower case") << "view/theme"
                                             << "dark"
                                             << "System";
        QTest::newRow("theme junk") << "view/theme"
                                    << "Solarized"
                                    << "System";
        QTest::newRow("large pictures") << "view/largePictures"
                                        << "true"
                                        << "true";
        QTest::newRow("large pictures junk") << "view/largePictures"
                                             << "big"
                                             << "false";
    }

    void readFallbacks() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        expected.replace(QStringLiteral("<home>"), m_home.path());

        const auto settings = loadSettings(m_config->path());
        // The raw text goes in after loading and past the write functions, since those could
        // refuse it before the reader ever saw it.
        settings->setValue(key, stored);
        QCOMPARE(readerFor(key)(*settings), expected);
        QCOMPARE(settings->value(key).toString(), stored); // unusable values stay until overwritten
    }

    // Each row writes one value at or just beyond a limit. Together they fix 1 to 99000 for the
    // scan time, at most 50 threads and an upper limit of 999000 for the waits and the update
    // timeout.
    void integerWriteBoundaries_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("stored");

        QTest::newRow("scan time 0") << "scan/scanTime" << 0 << false;
        QTest::newRow("scan time 1") << "scan/scanTime" << 1 << true;
        QTest::newRow("scan time 99000") << "scan/scanTime" << 99000 << true;
        QTest::newRow("scan time 99001") << "scan/scanTime" << 99001 << false;
        QTest::newRow("threads 0") << "tcp/nThreads" << 0 << false;
        QTest::newRow("threads 50") << "tcp/nThreads" << 50 << true;
        QTest::newRow("threads 51") << "tcp/nThreads" << 51 << false;
        QTest::newRow("wait written 999000") << "tcp/waitWritten" << 999000 << true;
        QTest::newRow("wait read 999001") << "tcp/waitRead" << 999001 << false;
        QTest::newRow("wait connected 1") << "tcp/waitConnected" << 1 << true;
        QTest::newRow("update timeout 0") << "update/timeout" << 0 << false;
        QTest::newRow("update timeout 999000") << "update/timeout" << 999000 << true;
    }

    // A refused value must leave the old one alone and not be clamped: writing 99001 to
    // scan/scanTime keeps the default 200 and does not store 99000. The accepted values in the
    // table all differ from their defaults, so a write that did nothing would be noticed.
    void integerWriteBoundaries() {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(bool, stored);

        const auto settings = loadSettings(m_config->path());
        const QString before = settings->value(key).toString();
        intWriterFor(key)(*settings, value);
        QCOMPARE(settings->value(key).toString(), stored ? QString::number(value) : before);
    }

    void equalValueIsNotRewritten() {
        const auto settings = loadSettings(m_config->path());
        // 0200 reads as the number 200 but is different text, which makes a rewrite visible: had
        // writeScanTime() stored the equal value again, the text would now be 200.
        settings->setValue(QStringLiteral("scan/scanTime"), QStringLiteral("0200"));
        writeScanTime(*settings, 200);
        QCOMPARE(settings->value(QStringLiteral("scan/scanTime")).toString(), QStringLiteral("0200"));
    }

    void themeWrites() {
        const auto settings = loadSettings(m_config->path());
        writeTheme(*settings, QStringLiteral("Light"));
        QCOMPARE(readTheme(*settings), QStringLiteral("Light"));
        // An unknown theme is ignored, so Light from the previous write stays. The raw value is
        // checked here because readTheme() would hide a stored Blue behind its fallback.
        writeTheme(*settings, QStringLiteral("Blue"));
        QCOMPARE(settings->value(QStringLiteral("view/theme")).toString(), QStringLiteral("Light"));
        writeTheme(*settings, QStringLiteral("System"));
        QCOMPARE(readTheme(*settings), QStringLiteral("System"));
    }

    void booleanWrites() {
        const auto settings = loadSettings(m_config->path());
        writeSendUnicast(*settings, true);
        writeManualIp(*settings, true);
        // Checks the stored text besides the reader's result, which fixes the file format as the
        // word true and not 1.
        QCOMPARE(settings->value(QStringLiteral("scan/sendUnicast")).toString(), QStringLiteral("true"));
        QVERIFY(readSendUnicast(*settings));
        QVERIFY(readManualIp(*settings));
        writeSendUnicast(*settings, false);
        QVERIFY(!readSendUnicast(*settings));
    }

    void addressWrites_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("stored");

        QTest::newRow("loopback") << "127.0.0.1"
                                  << "192.168.0.1";
        QTest::newRow("other loopback") << "127.8.9.10"
                                        << "192.168.0.1";
        QTest::newRow("broadcast") << "255.255.255.255"
                                   << "192.168.0.1";
        QTest::newRow("IPv6 loopback") << "::1"
                                       << "192.168.0.1";
        QTest::newRow("null") << ""
                              << "192.168.0.1";
        QTest::newRow("10.0.0.1") << "10.0.0.1"
                                  << "10.0.0.1";
    }

    void addressWrites() {
        QFETCH(QString, address);
        QFETCH(QString, stored);

        const auto settings = loadSettings(m_config->path());
        writeStartIp(*settings, QHostAddress(address));
        writeEndIp(*settings, QHostAddress(address));
        QCOMPARE(settings->value(QStringLiteral("scan/startIp")).toString(), stored);
        const QString endStored = stored == QLatin1String("192.168.0.1") ? QStringLiteral("192.168.0.254") : stored;
        QCOMPARE(settings->value(QStringLiteral("scan/endIp")).toString(), endStored);
    }

    void firmwareFolder() {
        const auto settings = loadSettings(m_config->path());
        const QString folder = m_config->filePath(QStringLiteral("firmware"));
        QVERIFY(QDir().mkpath(folder));

        // The function is given the path of a firmware file and keeps the folder it lies in. The
        // file itself is never created here, so only the folder has to exist.
        writeFirmwareDir(*settings, folder + QStringLiteral("/ps_2.1.updt"));
        QCOMPARE(readFirmwareDir(*settings), folder);

        // Neither a file in a missing folder nor an empty path may replace the good folder stored
        // before.
        writeFirmwareDir(*settings, m_config->filePath(QStringLiteral("gone/ps.updt")));
        writeFirmwareDir(*settings, QString());
        QCOMPARE(readFirmwareDir(*settings), folder);

        // A folder can vanish after it was stored, so the check on reading is needed in addition
        // to the one on writing.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(readFirmwareDir(*settings), m_home.path());
    }

    void dspBootImage() {
        const auto settings = loadSettings(m_config->path());
        QCOMPARE(readDspBootImage(*settings), QString());
        // This setting has no default entry: the key is absent until a path is written, and
        // reading it gives an empty string without creating it.
        QVERIFY(!settings->contains(QStringLiteral("tcp/dspBootImage")));

        // Blanks at both ends are trimmed while the one inside the file name is kept.
        writeDspBootImage(*settings, QStringLiteral(" /opt/maker/luma boot.bin "));
        // Brings the value to disk so that the second loadSettings() on the same folder can find
        // it.
        settings->sync();
        QCOMPARE(readDspBootImage(*loadSettings(m_config->path())), QStringLiteral("/opt/maker/luma boot.bin"));

        // Writing an empty path takes the key out of the file instead of storing an empty value.
        writeDspBootImage(*settings, QString());
        QVERIFY(!settings->contains(QStringLiteral("tcp/dspBootImage")));
        QCOMPARE(readDspBootImage(*settings), QString());
    }

    void corruptFileGivesDefaults() {
        QFile file(m_config->filePath(QStringLiteral("kelvoraConfig.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray junk("[scan\n\x01\x02\xff\xfe=\n=scanTime=\n[tcp]nThreads\\=7\n");
        junk.append(QByteArray(4096, '\0'));
        file.write(junk);
        // The bytes must be out of QFile's buffer before loadSettings() opens the same path.
        file.close();

        const auto settings = loadSettings(m_config->path());
        QCOMPARE(readScanTime(*settings), 200);
        // The damaged text contains a 7 beside nThreads, which must not come through as the thread
        // count.
        QCOMPARE(readThreadCount(*settings), 10);
        QCOMPARE(readStartIp(*settings), QHostAddress(QStringLiteral("192.168.0.1")));
        QCOMPARE(readFirmwareDir(*settings), m_home.path());
        // Settings stay usable after a damaged file: a new value can be written and read back in
        // the same run.
        writeScanTime(*settings, 300);
        QCOMPARE(readScanTime(*settings), 300);
    }

    // A folder in place of the file cannot be read or written: the defaults and in-run changes still work.
    void unreadableFileGivesDefaults() {
        QVERIFY(QDir().mkpath(m_config->filePath(QStringLiteral("kelvoraConfig.ini"))));
        const auto settings = loadSettings(m_config->path());
        QCOMPARE(readWaitRead(*settings), 1000);
        QCOMPARE(readUpdateTimeout(*settings), 120000);
        writeThreadCount(*settings, 20);
        QCOMPARE(readThreadCount(*settings), 20);
        // Forces the disk access that has to fail on a folder, so that the status can be compared.
        // Up to here the 20 threads were held in memory.
        settings->sync();
        QCOMPARE(settings->status(), QSettings::AccessError);
    }

    void setupPasswordDefaultsAndKeyring() {
        auto keyring = std::make_unique<FakeKeyring>();
        // The store takes ownership of the keyring, so this plain pointer is kept to look inside
        // it and is valid only as long as the store lives.
        FakeKeyring* fake = keyring.get();
        SetupPasswordStore store(std::move(keyring));
        QCOMPARE(store.read(), QStringLiteral("Bramwix"));
        // Reading the default must not put it into the keyring as a side effect.
        QVERIFY(fake->entries.isEmpty());

        QVERIFY(store.write(QStringLiteral("n3w-Secret")));
        QCOMPARE(store.read(), QStringLiteral("n3w-Secret"));
        QCOMPARE(fake->entries.size(), 1);

        // A second store with a copy of the entries acts like the next program start. It has never
        // seen the write, so the password can only come from the keyring.
        auto again = std::make_unique<FakeKeyring>();
        again->entries = fake->entries;
        QCOMPARE(SetupPasswordStore(std::move(again)).read(), QStringLiteral("n3w-Secret"));

        // Setting the default password again removes the entry rather than storing it, which
        // brings the keyring back to its first state.
        QVERIFY(store.write(QStringLiteral("Bramwix")));
        QVERIFY(fake->entries.isEmpty());
        // An empty password is refused and the one in force stays.
        QVERIFY(!store.write(QString()));
        QCOMPARE(store.read(), QStringLiteral("Bramwix"));
    }

    void setupPasswordWithoutKeyring() {
        auto keyring = std::make_unique<FakeKeyring>();
        keyring->reachable = false;
        // The fake turns reads away before looking at its entries, so this value must not show up
        // in place of the default.
        keyring->entries.insert(QStringLiteral("bridgeSetupPassword"), QStringLiteral("unreachable"));
        SetupPasswordStore store(std::move(keyring));
        QCOMPARE(store.read(), QStringLiteral("Bramwix"));
        // The false result says the password was not saved, yet the store goes on using it. The
        // next read returns the changed value although the keyring never took it.
        QVERIFY(!store.write(QStringLiteral("changed")));
        QCOMPARE(store.read(), QStringLiteral("changed"));
    }

    // The real keyring backend must give up quickly when no secret service answers.
    void keyringBackendWithoutSessionBus() {
        // Points the session bus at a socket that does not exist, before the backend is made, so
        // that no keyring on the test machine can answer. The variable stays set for the tests
        // that follow.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus");
        QElapsedTimer timer;
        timer.start();
        SetupPasswordStore store(makeKeyringBackend(2000));
        QCOMPARE(store.read(), QStringLiteral("Bramwix"));
        // The bound of ten seconds is far wider than a quick failure needs, which keeps a slow
        // machine from failing the test while a hang is still noticed.
        QVERIFY(timer.elapsed() < 10000);
    }

    void passwordNeverReachesTheIniFile() {
        const auto settings = loadSettings(m_config->path());
        SetupPasswordStore store(std::make_unique<FakeKeyring>());
        store.write(QStringLiteral("TopSecret42"));
        // Without this the file could lack the latest values, and the search below would prove
        // nothing.
        settings->sync();
        QFile file(settings->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw bytes, so the password would be found under any key or group. The
        // default password is looked for too, since first start writes defaults to this file.
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains("TopSecret42"));
        QVERIFY(!content.contains("Bramwix"));
    }

private:
    // Lives as long as the test object, because HOME refers to it during the whole run.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_config;
};

// Creates a QCoreApplication but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_configstore.moc"
