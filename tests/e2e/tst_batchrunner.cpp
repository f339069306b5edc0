// The firmware batch of the window and the command line, against the simulated devices of batch-lab.json inside
// tools/netns-run.sh: how each way a batch can end is reported, and what the devices received.
#include "firmware/batchrunner.h"
#include "testsupport/e2efixture.h"
#include "testsupport/firmwarelabfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

FirmwareDurations shortDurations() {
    FirmwareDurations durations;
    durations.connectMs = 1000;
    durations.queryWaitMs = 1000;
    durations.installWaitMs = 200;
    return durations;
}

// Ends as a procedure that forgot its verdict would: having taken its device, with neither signal.
class VerdictlessUpdate : public firmwareUpgrade {
public:
    using firmwareUpgrade::firmwareUpgrade;

protected:
    void run() override { emit signalPrintMessage(QStringLiteral("Try to connect...")); }
};

class Runner : public firmware::BatchRunner {
public:
    int verdictless = -2;

protected:
    firmwareUpgrade* createUpdate(int index) override {
        if (index != verdictless)
            return BatchRunner::createUpdate(index);
        return new VerdictlessUpdate(this, request().firmwarePath, 0, {}, {}, {});
    }
};

// Everything one batch told, by device.
struct BatchRun {
    QString refused;
    QList<int> started;
    QHash<int, QStringList> log;
    QHash<int, int> percent;
    QList<QPair<int, firmware::DeviceVerdict>> finished;
    std::optional<firmware::BatchOutcome> outcome;
};

} // namespace

class TestBatchRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void outcomes_data();
    void outcomes();
    void runnerGoneWhileRunning();

private:
    Device_t target(const QString& name) const { return firmwarelab::target(lab, name); }
    QJsonObject report(const QString& name) const { return firmwarelab::report(lab, name); }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return firmwarelab::writeFile(files.filePath(name), bytes);
    }

    labsim::Lab lab;
    QTemporaryDir files;
};

void TestBatchRunner::initTestCase() {
    E2E_PREPARE(lab);
    QVERIFY2(!testnet::imagesDir().isEmpty(), "KELVORA_IMAGES is not set: run through tools/netns-run.sh");
    QVERIFY(files.isValid());
}

void TestBatchRunner::outcomes_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("verdictless");     // the device whose thread ends without a verdict, -2 none
    QTest::addColumn<QString>("interruptAt"); // the log line after which the batch is interrupted
    QTest::addColumn<QList<int>>("started");
    QTest::addColumn<int>("updated");
    QTest::addColumn<int>("stoppedAt"); // -2: none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("notStarted");

    const QString ps1 = QStringLiteral("Batch PS 1");
    const QString ps2 = QStringLiteral("Batch PS 2 refuses");
    const QString ps3 = QStringLiteral("Batch PS 3");
    QTest::newRow("all complete") << QStringList{ps1, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 2 << -2 << ""
                                  << 0;
    QTest::newRow("the second fails") << QStringList{ps1, ps2, ps3} << 30000 << -2 << "" << QList<int>{0, 1} << 1 << 1
                                      << "CRITICAL: update error: wrong model" << 1;
    QTest::newRow("the time-out") << QStringList{QStringLiteral("PS silent while installing"), ps1} << 1500 << -2 << ""
                                  << QList<int>{0} << 0 << 0 << "CRITICAL: update error: Timeout Error!" << 1;
    QTest::newRow("a thread without a verdict") << QStringList{ps1, ps3} << 30000 << 0 << "" << QList<int>{0} << 0 << 0
                                                << "ERROR: The update ended without a verdict!" << 1;
    QTest::newRow("an interruption") << QStringList{QStringLiteral("PS slow upload"), ps1} << 30000 << -2
                                     << "\nFirmware upload in progress..." << QList<int>{0} << 0 << 0
                                     << "ERROR: Update stopped, the program was interrupted!" << 1;
}

void TestBatchRunner::outcomes() {
    QFETCH(QStringList, devices);
    QFETCH(int, timeoutMs);
    QFETCH(int, verdictless);
    QFETCH(QString, interruptAt);
    QFETCH(QList<int>, started);
    QFETCH(int, updated);
    QFETCH(int, stoppedAt);
    QFETCH(QString, reason);
    QFETCH(int, notStarted);

    firmware::BatchRequest request;
    const QByteArray image(8 * 1024 * 1024, 'u');
    request.firmwarePath = writeFile(QStringLiteral("batch.updt"), image);
    for (const QString& name : devices) {
        request.devices.append(target(name));
        QFile::remove(firmwarelab::keptFile(lab, name, QStringLiteral(".json")));
    }
    request.options.timeoutMs = timeoutMs;
    request.options.durations = shortDurations();

    Runner runner;
    runner.verdictless = verdictless;
    BatchRun run;
    connect(&runner, &firmware::BatchRunner::signalDeviceStarted, this,
            [&run](int index, const Device_t&) { run.started << index; });
    connect(&runner, &firmware::BatchRunner::signalLogLine, this, [&](int index, const QString& line) {
        run.log[index] << line;
        if (!interruptAt.isEmpty() && line == interruptAt)
            QTimer::singleShot(300, &runner, [&runner] { runner.interrupt(firmwareUpgrade::StopCause::Interrupted); });
    });
    connect(&runner, &firmware::BatchRunner::signalProgress, this,
            [&run](int index, int, int percent) { run.percent[index] = percent; });
    connect(&runner, &firmware::BatchRunner::signalDeviceFinished, this,
            [&run](int index, const firmware::DeviceVerdict& verdict) {
                run.finished.append({index, verdict});
            });
    connect(&runner, &firmware::BatchRunner::signalBatchFinished, this,
            [&run](const firmware::BatchOutcome& outcome) { run.outcome = outcome; });

    QCOMPARE(runner.start(request), QString());
    QVERIFY(runner.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), 90000);
    QVERIFY(!runner.isRunning());

    QCOMPARE(run.started, started);
    const firmware::BatchOutcome& outcome = *run.outcome;
    QCOMPARE(outcome.interrupted, !interruptAt.isEmpty());
    QCOMPARE(outcome.updated, updated);
    QCOMPARE(outcome.stoppedAt.value_or(-2), stoppedAt);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.notStarted, notStarted);
    QCOMPARE(outcome.complete(), stoppedAt == -2 && notStarted == 0);

    // One verdict per started device, in order; each failure names its reason, which its log holds.
    QCOMPARE(run.finished.size(), started.size());
    for (qsizetype i = 0; i < run.finished.size(); ++i) {
        const auto& [index, verdict] = run.finished.at(i);
        QCOMPARE(index, started.at(i));
        QCOMPARE(verdict.updated, index != stoppedAt);
        const QStringList& log = run.log.value(index);
        if (verdict.updated) {
            QVERIFY(log.contains(QStringLiteral("\nFIRMWARE SUCCESSFULLY UPDATED!")));
            QCOMPARE(run.percent.value(index), 100);
        } else {
            QCOMPARE(verdict.reason, reason);
            QVERIFY2(
                std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.trimmed() == reason; }),
                qPrintable(log.join(QLatin1Char('|'))));
        }
    }
    // What the devices received: the updated ones the whole image, those never started nothing at all.
    for (int index = 0; index < devices.size(); ++index) {
        const QJsonObject record = report(devices.at(index));
        if (!started.contains(index) || index == verdictless)
            QVERIFY2(record.isEmpty(), qPrintable(devices.at(index)));
        else if (index != stoppedAt)
            QCOMPARE(record.value(QStringLiteral("uploadedBytes")).toInteger(), image.size());
    }
}

// The window closes in the middle of a device: no signal comes any more, and the thread is gone with the runner.
void TestBatchRunner::runnerGoneWhileRunning() {
    firmware::BatchRequest request;
    request.firmwarePath = writeFile(QStringLiteral("gone.updt"), QByteArray(32 * 1024 * 1024, 'g'));
    request.devices = {target(QStringLiteral("PS slow upload"))};
    request.options.durations = shortDurations();

    auto runner = std::make_unique<firmware::BatchRunner>();
    bool uploading = false;
    int ended = 0;
    connect(runner.get(), &firmware::BatchRunner::signalLogLine, this, [&uploading](int, const QString& line) {
        uploading = uploading || line == QStringLiteral("\nFirmware upload in progress...");
    });
    connect(runner.get(), &firmware::BatchRunner::signalBatchFinished, this, [&ended] { ++ended; });
    QCOMPARE(runner->start(request), QString());
    QTRY_VERIFY_WITH_TIMEOUT(uploading, 30000);
    QElapsedTimer clock;
    clock.start();
    runner.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ended, 0);
}

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batchrunner.moc"
