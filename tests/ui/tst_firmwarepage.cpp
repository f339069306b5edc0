// The firmware page driven through the window inside tools/netns-run.sh against firmware-lab.json: the batch
// lock, the ticks, batches of real updates, the manual address, the dropped file, the saved log, the two DSPs
// of a serial bridge, the file checked when Upload is pressed, the reason of each failure, the device lock, how a
// batch tells of each device (its status, the box at its end, the log and the head of the saved log) and the
// journal it keeps.
#include "core/journal.h"
#include "core/secretstore.h"
#include "firmware/devicelock.h"
#include "firmware/firmwareupgrade.h"
#include "testsupport/boxanswerer.h"
#include "testsupport/e2efixture.h"
#include "testsupport/firmwarelabfixture.h"
#include "testsupport/serialbridgefixture.h"
#include "testsupport/srecordfixture.h"
#include "testsupport/watchdog.h"
#include "ui/mainwindow.h"
#include "ui/newnetwsettings.h"
#include "ui/theme.h"
#include "uitestenv.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

#include <memory>

namespace {

// Builds a record without a scan. Code 1100 gives group G1100 and module M1100, and the firmware
// is 1.0 whatever a device really runs. Later tests rely on both: G1100 is the model in the saved
// log and the journal, and 1.0 the version before an update. The MAC stays empty here; labTarget
// fills it in.
Device_t makeDevice(const QString& code, const QString& ip) {
    Device_t device;
    device.code = code;
    device.ip = ip;
    device.group = QStringLiteral("G") + code;
    device.moduleId = QStringLiteral("M") + code;
    device.firmwareVersion = QStringLiteral("1.0");
    return device;
}

} // namespace

// The lab is prepared once and keeps its state from one test function to the next, while the
// window is made anew for each. A device updated by one function may therefore report the new
// firmware in the scans of a later one, so tests compare with a state read beforehand or with the
// version in the current list where that matters.
class TestFirmwarePage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, then init and cleanup around each test function and each
    // row of its _data function. A test may close the window itself; cleanup copes with that.
    void initTestCase();
    void init();
    void cleanup();

    void pageShowsTheCheckBoxes();
    void transducerBoxesAreDisabled();
    void batchLockByModel();
    void otherModelsLocked_data();
    void otherModelsLocked();
    void serialBridgeIsUpdatedAlone();
    void bridgeShowsTwoFirmwareFields();
    void threeDevicesOneAfterAnotherFollowingTheTicks();
    void failureOnTheSecondLeavesTheThird();
    void timeOutFromTheSettingsStopsTheBatch();
    void manualAddressRefusedUpFront_data();
    void manualAddressRefusedUpFront();
    void manualAddressReadAsFourDecimalFields();
    void noFirmwareOrNoDevice();
    void droppedFileUrlBecomesAPath();
    void fileFilterFollowsTheSelection_data();
    void fileFilterFollowsTheSelection();
    void chosenFileIsRemembered();
    void newDeviceListClearsTheTicks();
    void logFileName();
    void logIsSavedWhole();
    void logThatCannotBeSavedIsReported();
    void closingDuringAnUpdate();
    void tableDialogWaitsForTheRunningBatch();

    void serialBridgeProgramsEachDspFromItsOwnField();
    void serialBridgeLowerCasePathTouchesNothing();
    void serialBridgePinErrorStopsBeforeTheBootloader();
    void xPortSkipsTheVersionCheckAndUsesTheStoredPassword();
    void closingDuringASerialBridgeUpdate();

    void failureEndsWithItsReason_data();
    void failureEndsWithItsReason();
    void fileThatDoesNotSuitIsRefusedOnUpload();
    void fileFieldFollowsTheKindOfTheTicks();
    void deviceBeingUpdatedElsewhereIsRefused();

    void batchEndSaysHowEachDeviceWent_data();
    void batchEndSaysHowEachDeviceWent();
    void statusAndLogFollowTheRunningBatch();
    void failureLinesStandOutInEitherTheme_data();
    void failureLinesStandOutInEitherTheme();
    void savedLogStartsWithItsBatches();

    void journalKeepsEachStartedDevice();
    void journalKeepsAnUpdateCutByClosing();
    void journalNeverHoldsTheBridgePassword();

private:
    // Looks the widget up in the current window at each call. Pointers got from it die with the
    // window, so they must not be kept across makeWindow, storeTimeout or closeWithinDeadline.
    template <typename T> T* child(const char* name) const { return childNamed<T>(window.get(), name); }
    QTableWidget* table() const { return child<QTableWidget>("tableWidgetDeviceFirstTable"); }
    // The index is the device's position in the list given to showDevices, not its table row, so
    // it still finds the device after the table has been sorted. After the scan that ends a batch
    // the positions belong to another list; use boxOfMac then.
    RowBox boxOf(int deviceIndex) const;
    // The box of the device with that MAC in the list as it is now, e.g. after the scan that ends a batch.
    RowBox boxOfMac(const QString& mac) const;
    // The window made again with this update time-out stored; 0 removes it.
    void storeTimeout(int ms);
    // The status column of the firmware page's batch table, row by row.
    QStringList statuses() const;
    QPlainTextEdit* logView() const { return child<QPlainTextEdit>("plainTextEditFirmware"); }
    // The colour a log line is shown in: invalid for a plain one.
    QColor lineColour(const QString& line) const;
    // Saves the log through the save dialog into a file of the home folder; its content.
    QByteArray saveLog(const QString& name);
    // A record for the simulated device of that name, with its real address and MAC, so that an
    // update started from it reaches the lab. An unknown name ends the test program.
    Device_t labTarget(const QString& name) const;
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return firmwarelab::writeFile(home.filePath(name), bytes);
    }
    // An empty log gives a list with one empty string, not an empty list, because split keeps the
    // empty part. Tests for an empty log therefore look at the text itself.
    QStringList log() const {
        return child<QPlainTextEdit>("plainTextEditFirmware")->toPlainText().split(QLatin1Char('\n'));
    }
    // A real mouse click, which returns only when the slots it started have returned. If one of
    // them opens a modal dialog, the click blocks until the dialog closes, so whatever answers the
    // dialog must be set up before the call.
    void release(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    void makeWindow(const FirmwareDurations& firmware);
    // Closing must end the running update: a close that blocks for good ends the test program with the name of
    // the test function, long before the suite's time-out.
    void closeWithinDeadline();
    // The bridge alone in the table, ticked and current, so that its two firmware fields show.
    void showBridge(const QString& name);
    QString bridgeMac(const QString& name) const;
    // Read from the files the simulated bridge keeps about itself, so it shows what reached the
    // bridge and not what the window believes it sent.
    QJsonObject bridgeState(const QString& name) const {
        return bridgetest::readJson(bridgeMac(name), QStringLiteral("state.json"));
    }
    // Every connection the simulated device took, one port a line.
    QByteArray connections(const QString& name) const {
        // A missing file counts as no connections. Comparing the content before and after an
        // action then works also for a device that has not been contacted yet.
        QFile file(firmwarelab::keptFile(lab, name, QStringLiteral(".connections")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The journal's entries, oldest first.
    static QList<journal::Entry> journalEntries(const journal::Options& options) {
        // A reading error is only logged here, and the entries that could be read are still
        // returned. The tests notice lost entries by their counts.
        const journal::Reading reading = journal::read(options);
        if (!reading.error.isEmpty())
            qWarning("%s", qPrintable(reading.error));
        return reading.entries;
    }
    // For comparing whole lines when only their text matters and not the blanks a procedure puts
    // around it.
    QStringList trimmedLog() const {
        QStringList lines = log();
        for (QString& line : lines)
            line = line.trimmed();
        return lines;
    }

    // Members are destroyed in reverse order, so the window, with any update thread it still runs,
    // goes before the lab and before the temporary folder that holds its settings.
    QTemporaryDir home;
    labsim::Lab lab;
    std::unique_ptr<MainWindow> window;
};

// The order matters: the temporary home must be in place before the first path or settings file is
// derived from it, and the runtime folder must be set before any window takes a device lock.
void TestFirmwarePage::initTestCase() {
    E2E_PREPARE(lab);
    useTemporaryHome(home);
    // Locks of its own: another run of this test on the machine updates devices with the same MACs.
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // A runtime folder is expected to be open to its owner alone, mode 0700, while mkpath leaves
    // the mode to the umask.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Every batch ends with a scan; the lab's unidentified bridges would hold each one up for a second.
    QSettings stored(home.filePath(QStringLiteral("config/MIRAvox/Kelvora/kelvoraConfig.ini")), QSettings::IniFormat);
    // The object goes out of scope right after this and writes the value to the file, so the first
    // window, made later in init, finds it.
    stored.setValue(QStringLiteral("tcp/waitRead"), 300);
}

// Runs before each test function, and again from storeTimeout. The waits set here replace those of
// fastDurations with one second, or 200 ms for the installation, so a test of a silent device ends
// soon.
void TestFirmwarePage::init() {
    FirmwareDurations firmware = bridgetest::fastDurations();
    firmware.connectMs = 1000;
    firmware.queryWaitMs = 1000;
    firmware.installWaitMs = 200;
    firmware.answerWaitMs = 1000;
    makeWindow(firmware);
}

// Replaces the current window, if there is one. The assignment builds the new window before it
// destroys the old one, so for a moment both exist; a caller that needs the old one gone first, as
// storeTimeout does, must reset it itself.
void TestFirmwarePage::makeWindow(const FirmwareDurations& firmware) {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    timings.firmware = firmware;
    window = std::make_unique<MainWindow>(nullptr, timings);
    // No keyring in the tests: the built-in setup password.
    window->setSetupPasswordStore(std::make_unique<SetupPasswordStore>(nullptr));
    // The window is shown before the click, since a mouse event needs a visible button. The click
    // opens the firmware page, where the tests begin.
    window->show();
    release("updateBtn");
}

void TestFirmwarePage::closeWithinDeadline() {
    // The test log puts the function's name before the message.
    Watchdog watchdog(30000, [] { qFatal("closing the window during an update still blocks after 30 s"); });
    // This can block on a running update thread, and a QTimer of this thread would then not fire;
    // the deadline has to come from the watchdog. The watchdog is a local object, so it stands
    // down as soon as the window is gone.
    window.reset();
}

// Tests that close the window themselves leave a null pointer here, and resetting that does
// nothing. For those that end with an update still running, this is where it is stopped, under the
// same deadline.
void TestFirmwarePage::cleanup() {
    closeWithinDeadline();
}

RowBox TestFirmwarePage::boxOf(int deviceIndex) const {
    return rowBoxOf(table(), deviceIndex);
}

// Goes through the rows as they are shown and follows the device index stored in the first column
// back to the list. It ends the program when the MAC is not listed, so a device that may have
// missed the scan must not be asked for.
RowBox TestFirmwarePage::boxOfMac(const QString& mac) const {
    const QList<Device_t>& listed = window->deviceList();
    for (int row = 0; row < table()->rowCount(); ++row) {
        QTableWidgetItem* box = table()->item(row, 0);
        // A row without an item gives -1, and the range check after it keeps such an index, or one
        // beyond the current list, from being used.
        const int index = box ? box->data(Qt::UserRole).toInt() : -1;
        if (index >= 0 && index < listed.size() && listed.at(index).mac == mac)
            return RowBox(box);
    }
    qFatal("no check box for %s", qPrintable(mac));
}

// The old window goes first, so that nothing it stores on closing can come after the new value.
// Then the value is written and a new window made, because the tests need one that starts with
// this setting. Devices, ticks and log of the old window are lost, so call this before
// showDevices.
void TestFirmwarePage::storeTimeout(int ms) {
    window.reset();
    QSettings stored(home.filePath(QStringLiteral("config/MIRAvox/Kelvora/kelvoraConfig.ini")), QSettings::IniFormat);
    if (ms > 0)
        stored.setValue(QStringLiteral("update/timeout"), ms);
    else
        stored.remove(QStringLiteral("update/timeout"));
    // Forces the value into the file now. The settings object is still alive when init makes the
    // window, so waiting for its destructor would be too late.
    stored.sync();
    init();
}

// Column 1 holds the status text. The rows must already have an item there; before a batch has
// filled the table the list is simply empty, which is why tests that poll it use value().
QStringList TestFirmwarePage::statuses() const {
    auto* status = child<QTableWidget>("tableBatchStatus");
    QStringList texts;
    for (int row = 0; row < status->rowCount(); ++row)
        texts << status->item(row, 1)->text();
    return texts;
}

// Looks at the formats laid over the text by the block's layout, which is where a syntax
// highlighter puts its colours; the character format stored in the document would not show them.
// The first line with this exact text counts, and of its formats the first one.
QColor TestFirmwarePage::lineColour(const QString& line) const {
    for (QTextBlock block = logView()->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text() != line)
            continue;
        const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
        return formats.isEmpty() ? QColor() : formats.constFirst().format.foreground().color();
    }
    qFatal("no log line %s", qPrintable(line));
}

QByteArray TestFirmwarePage::saveLog(const QString& name) {
    const QString target = home.filePath(name);
    // The timer is armed before the click, because the click does not return while the dialog is
    // open. Capturing by reference works for the same reason: the local variables are still there
    // when the timer fires inside the dialog's event loop.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        // QFileDialog makes accept() protected, while it is public in QDialog; the cast makes the
        // call possible and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    release("dowloadLog");
    QFile saved(target);
    // A file that was not written gives empty content, so the caller's comparison fails instead of
    // the program crashing.
    return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
}

Device_t TestFirmwarePage::labTarget(const QString& name) const {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.name == name) {
            // Group and module come from the code as in makeDevice, and the firmware is 1.0, not
            // what the simulated device reports. The MAC is taken from the lab because the device
            // lock, the journal and boxOfMac go by it.
            Device_t record = makeDevice(device.code, device.ip.toString());
            record.mac = device.mac;
            return record;
        }
    }
    qFatal("no lab device %s", qPrintable(name));
}

// The state right after init: the page is open, so the button that leads to it is disabled, and
// with no bridge chosen the second firmware field stays hidden.
void TestFirmwarePage::pageShowsTheCheckBoxes() {
    QVERIFY(!table()->isColumnHidden(0));
    QVERIFY(!child<QPushButton>("updateBtn")->isEnabled());
    QCOMPARE(child<QLabel>("selectFirmwareLabel_4")->text(), QStringLiteral("Select Firmware"));
    QVERIFY(child<QWidget>("widgetFirmware2")->isHidden());
}

// Code 3100 is a current transducer. Its box is disabled from the start, with nothing ticked, so
// this is not the lock a batch puts on other models.
void TestFirmwarePage::transducerBoxesAreDisabled() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("3100"), QStringLiteral("10.66.0.2"))});
    QVERIFY(boxOf(0)->isEnabled());
    QVERIFY(!boxOf(1)->isEnabled());
}

void TestFirmwarePage::batchLockByModel() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("1400"), QStringLiteral("10.66.0.2")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.3")),
                         makeDevice(QStringLiteral("3100"), QStringLiteral("10.66.0.4")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.66.0.5"))});
    // Ticking the 1100 at index 2 leaves the other 1100 at index 0 free and locks the 1400, the
    // 2100 and the transducer.
    boxOf(2)->setChecked(true);
    QVERIFY(boxOf(0)->isEnabled());
    QVERIFY(boxOf(2)->isEnabled());
    QVERIFY(!boxOf(1)->isEnabled());
    QVERIFY(!boxOf(3)->isEnabled());
    QVERIFY(!boxOf(4)->isEnabled());
    // Index 0 is ticked before index 2 is cleared, so there is a tick at each moment. The lock
    // must hold as long as one is left, not just while the first ticked device keeps its tick.
    boxOf(0)->setChecked(true);
    boxOf(2)->setChecked(false);
    QVERIFY(!boxOf(1)->isEnabled());
    // With the last tick gone the lock is lifted. The loop leaves out index 3 on purpose: the
    // transducer stays disabled with or without a batch.
    boxOf(0)->setChecked(false);
    for (int index : {0, 1, 2, 4})
        QVERIFY2(boxOf(index)->isEnabled(), qPrintable(QString::number(index)));
    QVERIFY(!boxOf(3)->isEnabled());
}

void TestFirmwarePage::otherModelsLocked_data() {
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("other");
    // Whether the second device can join a batch in which the first is ticked.
    QTest::addColumn<bool>("tickable");
    QTest::newRow("the same model") << "2101"
                                    << "2101" << true;
    // Codes that share their first digits are other models.
    QTest::newRow("two beamline variants") << "2101"
                                           << "2127" << false;
    QTest::newRow("the variants the other way") << "2127"
                                                << "2101" << false;
    QTest::newRow("two models of one name") << "2100"
                                            << "2140" << false;
    // An unknown code must not be treated as the known model whose number is closest: 2145 is
    // locked while 2100 is ticked.
    QTest::newRow("a code the catalog does not know") << "2100"
                                                      << "2145" << false;
}

void TestFirmwarePage::otherModelsLocked() {
    QFETCH(QString, ticked);
    QFETCH(QString, other);
    QFETCH(bool, tickable);
    window->showDevices(
        {makeDevice(ticked, QStringLiteral("10.66.0.1")), makeDevice(other, QStringLiteral("10.66.0.2"))});
    boxOf(0)->setChecked(true);
    QCOMPARE(boxOf(1)->isEnabled(), tickable);
    // Clearing the tick must free the other device in each row, also where the two models could
    // not be ticked together.
    boxOf(0)->setChecked(false);
    QVERIFY(boxOf(1)->isEnabled());
}

// Both bridges have code 4200, so the rule by model alone would allow them together; a bridge has
// to lock even its own kind. The ticked box itself stays enabled, or the choice could not be
// undone.
void TestFirmwarePage::serialBridgeIsUpdatedAlone() {
    window->showDevices({makeDevice(QStringLiteral("4200"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("4200"), QStringLiteral("10.66.0.2")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.3"))});
    boxOf(1)->setChecked(true);
    QVERIFY(boxOf(1)->isEnabled());
    QVERIFY(!boxOf(0)->isEnabled());
    QVERIFY(!boxOf(2)->isEnabled());
    boxOf(1)->setChecked(false);
    QVERIFY(boxOf(0)->isEnabled());
    QVERIFY(boxOf(2)->isEnabled());
}

void TestFirmwarePage::bridgeShowsTwoFirmwareFields() {
    window->showDevices({makeDevice(QStringLiteral("4200"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.66.0.2"))});
    // Only the current row changes here and nothing is ticked, so the selected device alone
    // decides the number of fields and their labels. Column 2 is a plain cell beside the check
    // box.
    table()->setCurrentCell(0, 2);
    QVERIFY(!child<QWidget>("widgetFirmware2")->isHidden());
    QCOMPARE(child<QLabel>("selectFirmwareLabel_4")->text(), QStringLiteral("Communication Firmware"));
    QCOMPARE(child<QLabel>("labelSelectFirmware2")->text(), QStringLiteral("Control Firmware"));
    table()->setCurrentCell(1, 2);
    QVERIFY(child<QWidget>("widgetFirmware2")->isHidden());
    QCOMPARE(child<QLabel>("selectFirmwareLabel_4")->text(), QStringLiteral("Select Firmware"));
}

void TestFirmwarePage::threeDevicesOneAfterAnotherFollowingTheTicks() {
    window->showDevices({labTarget(QStringLiteral("Batch PS 3")), labTarget(QStringLiteral("PS output on")),
                         labTarget(QStringLiteral("Batch PS 1")), labTarget(QStringLiteral("PS accepts"))});
    // Rows sorted by address, descending: the ticks must stay with their devices.
    table()->sortItems(4, Qt::DescendingOrder);
    QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("10.77.0.53"));
    // Index 1, "PS output on", is left out. That device refuses an update while its output is on,
    // so a tick that slipped to it when the rows were sorted would make the batch fail.
    for (int index : {0, 2, 3})
        boxOf(index)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("batch.updt"), QByteArray(40000, 'b')));

    // Created before the click, so that it is already waiting when the first message box appears.
    // Without an answer a modal box would hold up the test.
    BoxAnswerer boxes;
    release("updateFwBtn");
    // The click returns while the batch is still running, and scanning is locked for that time
    // because a scan would replace the device list.
    QVERIFY(!child<QPushButton>("scanBtn")->isEnabled());
    // One box ends the whole batch of three devices; there is none after each device.
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Firmware Upgrade")});

    QStringList addresses;
    for (const QString& line : log()) {
        // The prefix "Device IP: " is 11 characters long, so mid(11) leaves the bare address.
        if (line.startsWith(QStringLiteral("Device IP: ")))
            addresses << line.mid(11);
    }
    QCOMPARE(addresses,
             (QStringList{QStringLiteral("10.77.0.53"), QStringLiteral("10.77.0.51"), QStringLiteral("10.77.0.11")}));
    QCOMPARE(log().count(QStringLiteral("FIRMWARE SUCCESSFULLY UPDATED!")), 3);
    QCOMPARE(child<QProgressBar>("progressBarFirmware")->value(), 100);
    // The batch ends with a scan: the devices report the new firmware, and the window is unlocked.
    QTRY_VERIFY(child<QPushButton>("scanBtn")->isEnabled());
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
    const QList<Device_t>& scanned = window->deviceList();
    // Looked up by address, since the scan lists the whole lab and the positions of the old list
    // no longer apply.
    const auto updated = std::find_if(scanned.cbegin(), scanned.cend(),
                                      [](const Device_t& device) { return device.ip == QStringLiteral("10.77.0.51"); });
    QVERIFY(updated != scanned.cend());
    QCOMPARE(updated->firmwareVersion, QStringLiteral("1.5.0"));
    // Finished threads and their timers are gone.
    QTRY_VERIFY(window->findChildren<firmwareUpgrade*>().isEmpty());
    // The finished timers may be deleted only when the event loop runs again, hence the repeated
    // try. One timer directly under the window is allowed; a timer left behind by each of the
    // three updates would exceed that.
    QTRY_VERIFY(window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size() <= 1);
}

void TestFirmwarePage::failureOnTheSecondLeavesTheThird() {
    window->showDevices({labTarget(QStringLiteral("Batch PS 1")), labTarget(QStringLiteral("Batch PS 2 refuses")),
                         labTarget(QStringLiteral("Batch PS 3"))});
    // All three are ticked. The first succeeds, the second refuses, and the third must not be
    // touched.
    for (int index : {0, 1, 2})
        boxOf(index)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("fail.updt"), QByteArray(30000, 'f')));

    {
        // The block ends this answerer before the one for the second batch is created, so each
        // counts only its own boxes.
        BoxAnswerer boxes;
        release("updateFwBtn");
        QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("ERROR: Updating failed!")});
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
    }
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
    // The ticks follow their devices through the scan that ends the batch.
    QVERIFY(!boxOfMac(labTarget(QStringLiteral("Batch PS 1")).mac)->isChecked());
    // The failed device loses its tick like the updated one. Only the device that was never
    // started keeps it, so pressing Upload again goes on after the failure and does not repeat it.
    QVERIFY(!boxOfMac(labTarget(QStringLiteral("Batch PS 2 refuses")).mac)->isChecked());
    QVERIFY(boxOfMac(labTarget(QStringLiteral("Batch PS 3")).mac)->isChecked());
    QCOMPARE(log().filter(QStringLiteral("CRITICAL: update error: wrong model")).size(), 1);
    // The second batch adds to the same log. Keeping the number of lines lets the checks below
    // look at the new ones alone: exactly one device, 10.77.0.53.
    const qsizetype before = log().size();

    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    const QStringList second = log().mid(before);
    QCOMPARE(second.count(QStringLiteral("Device IP: 10.77.0.53")), 1);
    QCOMPARE(second.filter(QStringLiteral("Device IP: ")).size(), 1);
}

void TestFirmwarePage::timeOutFromTheSettingsStopsTheBatch() {
    storeTimeout(1500);
    // Set up right after the value is stored, so it runs also when a check ends the function
    // early. The settings file is shared by all test functions, and a leftover limit of 1500 ms
    // would stop their updates.
    const auto restore = qScopeGuard([this] { storeTimeout(0); });
    QCOMPARE(window->firmwareUpdateTimeoutMs(), 1500);
    window->showDevices(
        {labTarget(QStringLiteral("PS silent while installing")), labTarget(QStringLiteral("PS accepts"))});
    // The first device goes silent while it installs, so only the time-out can end its update. The
    // second has not been started by then and must still be ticked.
    boxOf(0)->setChecked(true);
    boxOf(1)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("timeout.updt"), QByteArray(8000, 't')));
    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 30000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    QVERIFY(log().contains(QStringLiteral("CRITICAL: update error: Timeout Error!")));
    QVERIFY(boxOfMac(labTarget(QStringLiteral("PS accepts")).mac)->isChecked());
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
}

void TestFirmwarePage::manualAddressRefusedUpFront_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "10.77.0";
    QTest::newRow("not an address") << "device";
    QTest::newRow("field above 255") << "10.77.0.256";
}

void TestFirmwarePage::manualAddressRefusedUpFront() {
    QFETCH(QString, typed);
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1"))});
    child<QCheckBox>("checkBoxManualIP")->setChecked(true);
    // With a manual address the table takes no part in the choice, so it is disabled.
    QVERIFY(!table()->isEnabled());
    child<QLineEdit>("lineEditSetManualIP")->setText(typed);
    // A valid file, so the address is the only thing left to refuse.
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("manual.updt"), "m"));
    BoxAnswerer boxes;
    release("updateFwBtn");
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
    QCOMPARE(boxes.texts.first(), QStringLiteral("ERROR: \"%1\" is not a valid IP address!").arg(typed));
    // No update object may exist: the address is checked before a worker is created. The two
    // buttons checked next must be usable again.
    QVERIFY(window->findChildren<firmwareUpgrade*>().isEmpty());
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
    QVERIFY(child<QPushButton>("scanBtn")->isEnabled());
}

void TestFirmwarePage::manualAddressReadAsFourDecimalFields() {
    child<QCheckBox>("checkBoxManualIP")->setChecked(true);
    // A parser that follows the C rules reads a leading zero as octal: 010 would be 8 and 077
    // would be 63, and 019 is no octal number at all. The page must read decimal fields and reach
    // 10.77.0.19.
    child<QLineEdit>("lineEditSetManualIP")->setText(QStringLiteral("010.077.000.019"));
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("manual.updt"), QByteArray(5000, 'm')));
    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    QVERIFY(log().contains(QStringLiteral("Device IP: 10.77.0.19")));
    // Found by its address in the scan after the batch.
    QCOMPARE(statuses(), QStringList{QStringLiteral("Updated, now 1.5.0")});
    // The manual choice is cleared at the end of the batch, so the next press of Upload does not
    // go to the typed address again by accident.
    QTRY_VERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
    QVERIFY(!child<QCheckBox>("checkBoxManualIP")->isChecked());
}

void TestFirmwarePage::noFirmwareOrNoDevice() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1"))});
    BoxAnswerer boxes;
    // The path names no usable file and no device is ticked either. Only the firmware box appears,
    // which shows that the file is checked first; with a real file the second press gets as far as
    // the devices.
    child<QLineEdit>("lineEditFirmware1")->setText(QStringLiteral("/..."));
    release("updateFwBtn");
    QTRY_COMPARE(boxes.texts.size(), 1);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("any.updt"), "a"));
    release("updateFwBtn");
    QTRY_COMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.titles, (QStringList{QStringLiteral("Firmware"), QStringLiteral("Devices to Update")}));
    QCOMPARE(boxes.texts, (QStringList{QStringLiteral("ERROR: Please select a valid firmware!"),
                                       QStringLiteral("ERROR: Select the devices to update!")}));
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
}

void TestFirmwarePage::droppedFileUrlBecomesAPath() {
    const QString path = writeFile(QStringLiteral("dropped.updt"), "d");
    child<QPlainTextEdit>("plainTextEditFirmware")->appendPlainText(QStringLiteral("old log"));
    child<QProgressBar>("progressBarFirmware")->setValue(40);
    child<QLineEdit>("lineEditFirmware1")->setText(QUrl::fromLocalFile(path).toString() + QStringLiteral("\r\n"));
    QCOMPARE(child<QLineEdit>("lineEditFirmware1")->text(), path);
    QCOMPARE(child<QProgressBar>("progressBarFirmware")->value(), 0);
    QVERIFY(child<QPlainTextEdit>("plainTextEditFirmware")->toPlainText().isEmpty());
}

void TestFirmwarePage::fileFilterFollowsTheSelection_data() {
    // The row's code is the only input: the filter follows the model of the selected device, with
    // nothing ticked.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("filter");
    QTest::newRow("serial bridge") << "4200"
                                   << "Firmware files (*.hex);;All files (*.*)";
    QTest::newRow("ZOLQ") << "1600"
                          << "Firmware files (*.flash);;All files (*.*)";
    QTest::newRow("power supply") << "1100"
                                  << "Firmware files (*.updt);;All files (*.*)";
    QTest::newRow("beamline") << "2100"
                              << "Firmware files (*.flash);;All files (*.*)";
    // This model cannot be updated from the page, so no file type of its own is offered, only the
    // general filter.
    QTest::newRow("current transducer") << "3100"
                                        << "All files (*.*)";
}

void TestFirmwarePage::fileFilterFollowsTheSelection() {
    QFETCH(QString, code);
    QFETCH(QString, filter);
    window->showDevices({makeDevice(code, QStringLiteral("10.66.0.1"))});
    table()->setCurrentCell(0, 2);
    QString shown;
    // Armed before the click that opens the dialog. The filters are read while the dialog is open,
    // and then it is cancelled, which must leave the file field empty.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shown = dialog->nameFilters().join(QStringLiteral(";;"));
        dialog->reject();
    });
    release("chooseFirmwareBtn");
    QCOMPARE(shown, filter);
    QCOMPARE(child<QLineEdit>("lineEditFirmware1")->text(), QString());
}

void TestFirmwarePage::chosenFileIsRemembered() {
    const QString path = writeFile(QStringLiteral("chosen.updt"), "c");
    child<QPlainTextEdit>("plainTextEditFirmware")->appendPlainText(QStringLiteral("old log"));
    // Chooses through the second button, so the path must land in the second field. The old log is
    // cleared just as it is by a change of the first field.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    release("chooseFirmware2Btn");
    QCOMPARE(child<QLineEdit>("lineEditFirmware2")->text(), path);
    QVERIFY(child<QPlainTextEdit>("plainTextEditFirmware")->toPlainText().isEmpty());
    // The window is closed before the file is read, so that the test sees what has really been
    // stored for the next start. The folder is remembered, not the file.
    window.reset();
    QSettings stored(home.filePath(QStringLiteral("config/MIRAvox/Kelvora/kelvoraConfig.ini")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("update/fwDefaultDir")).toString(), home.path());
}

void TestFirmwarePage::newDeviceListClearsTheTicks() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1"))});
    boxOf(0)->setChecked(true);
    table()->setCurrentCell(0, 2);
    // The first device of the new list is the same record that was ticked, and still its tick is
    // gone. A list given to showDevices starts without ticks, unlike the scan that ends a batch,
    // which keeps those of devices not started.
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.2")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.3"))});
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("ticks.updt"), "t"));
    BoxAnswerer boxes;
    // The file is valid, so the only possible complaint is that no device is ticked; the current
    // row does not count as a choice.
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 5000), QStringList{QStringLiteral("ERROR: Select the devices to update!")});
}

void TestFirmwarePage::logFileName() {
    // Month and day are padded to two digits and the seconds are cut off, not rounded: 14:07:59
    // gives 14_07.
    QCOMPARE(MainWindow::updateLogFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59))),
             QStringLiteral("update_log_2024_03_05_14_07.txt"));
}

void TestFirmwarePage::logIsSavedWhole() {
    auto* logView = child<QPlainTextEdit>("plainTextEditFirmware");
    // An empty log opens no dialog.
    BoxAnswerer boxes;
    release("dowloadLog");
    // The answerer stays silent through the whole test: saving nothing, like saving successfully,
    // needs no message.
    QVERIFY(!QApplication::activeModalWidget());
    logView->appendPlainText(QStringLiteral("first line"));
    logView->appendPlainText(QStringLiteral("second line"));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
    QString proposed;
    // Notes the proposed name before replacing it. The proposal is checked only after the click
    // returns, by which time the timer has filled it in.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        proposed = dialog->selectedFiles().value(0);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(home.filePath("saved.txt"));
        static_cast<QDialog*>(dialog)->accept();
    });
    release("dowloadLog");
    QVERIFY2(proposed.startsWith(QDir::homePath() + QStringLiteral("/Downloads/update_log_")), qPrintable(proposed));
    QFile saved(home.filePath(QStringLiteral("saved.txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // After its head, the log as it reads.
    const QByteArray content = saved.readAll();
    QVERIFY2(content.startsWith("Kelvora update log\n"), content.constData());
    // The log follows the line "Log:" unchanged, with no line end after its last line. This is how
    // savedLogStartsWithItsBatches can compare the rest of a saved file with the text on the
    // screen.
    QVERIFY2(content.endsWith("\nLog:\nfirst line\nsecond line"), content.constData());
    QVERIFY(boxes.texts.isEmpty());
}

void TestFirmwarePage::logThatCannotBeSavedIsReported() {
    child<QPlainTextEdit>("plainTextEditFirmware")->appendPlainText(QStringLiteral("a line"));
    // Nobody may create files there, root included.
    const QString target = QStringLiteral("/proc/kelvora_update_log.txt");
    BoxAnswerer boxes;
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        static_cast<QDialog*>(dialog)->accept();
    });
    release("dowloadLog");
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.icons.first(), QMessageBox::Warning);
    // Only the beginning is fixed; after the colon comes the reason, which depends on the system.
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("ERROR: The log could not be saved to ") + target + ": "),
             qPrintable(boxes.texts.first()));
}

void TestFirmwarePage::closingDuringAnUpdate() {
    window->showDevices({labTarget(QStringLiteral("PS slow upload"))});
    boxOf(0)->setChecked(true);
    // 32 MiB at this device's slow pace keep the upload going long enough for the window to be
    // closed in the middle of it.
    child<QLineEdit>("lineEditFirmware1")
        ->setText(writeFile(QStringLiteral("large.updt"), QByteArray(32 * 1024 * 1024, 'l')));
    release("updateFwBtn");
    // The window is closed only once data is being sent. Closing before that would test the end of
    // a connection attempt instead.
    QTRY_VERIFY(log().contains(QStringLiteral("Firmware upload in progress...")));
    QVERIFY(window->findChildren<firmwareUpgrade*>().size() == 1);
    QElapsedTimer clock;
    clock.start();
    closeWithinDeadline();
    // Stricter than the watchdog: that one ends the program when closing hangs, this check fails
    // the test when closing works but takes 10 seconds or more.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

// Apply in the table dialog would rescan and replace the list under the batch: nothing is sent, the window stays
// locked and the edits stay for a later Apply.
void TestFirmwarePage::tableDialogWaitsForTheRunningBatch() {
    QList<Device_t> listed{labTarget(QStringLiteral("PS slow upload")), labTarget(QStringLiteral("PS accepts"))};
    // labTarget leaves mask and gateway empty. With both filled in, the rows of the table dialog
    // are complete and the address typed later is the only edit.
    for (Device_t& device : listed) {
        device.netmask = QStringLiteral("255.255.255.0");
        device.gateway = QStringLiteral("10.77.0.1");
    }
    window->showDevices(listed);
    // The dialog is opened before the batch starts, so it already holds the list when the window
    // gets locked.
    child<QAction>("actionAdvanced_network_config")->trigger();
    auto* dialog = window->findChild<NewNetwSettings*>();
    QVERIFY(dialog);
    boxOf(0)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")
        ->setText(writeFile(QStringLiteral("large.updt"), QByteArray(32 * 1024 * 1024, 'l')));
    release("updateFwBtn");
    QTRY_VERIFY(log().contains(QStringLiteral("Firmware upload in progress...")));

    // Row 1, column 3 is the address of "PS accepts", the device still waiting its turn in a list
    // where only the first one is ticked.
    QTableWidgetItem* address = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"))->item(1, 3);
    address->setText(QStringLiteral("10.77.0.99"));
    BoxAnswerer boxes;
    auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"));
    apply->click();
    // Apply shows two boxes and the refusal is the second. value(1) gives an empty text if it did
    // not come, so the comparison fails without reading past the end of the list.
    QCOMPARE(boxes.texts.value(1), QStringLiteral("Nothing was sent: a firmware update is running. Press Apply again "
                                                  "once it has ended."));
    QCOMPARE(boxes.texts.size(), 2);
    // The old address in the list shows that no rescan took place; the new one still stands in the
    // dialog. The update is still running here, and cleanup stops it.
    QCOMPARE(window->deviceList(), listed);
    QVERIFY(!child<QPushButton>("scanBtn")->isEnabled());
    QVERIFY(apply->isEnabled());
    QCOMPARE(address->text(), QStringLiteral("10.77.0.99"));
}

// The two settings do different jobs: the current row makes both firmware fields appear, the tick
// makes the device part of the batch. With one device in the list, row 0 and index 0 are the same.
void TestFirmwarePage::showBridge(const QString& name) {
    window->showDevices({labTarget(name)});
    table()->setCurrentCell(0, 2);
    boxOf(0)->setChecked(true);
}

QString TestFirmwarePage::bridgeMac(const QString& name) const {
    return labTarget(name).mac;
}

void TestFirmwarePage::serialBridgeProgramsEachDspFromItsOwnField() {
    const QString name = QStringLiteral("DSP bridge");
    // The two files get different content, so an image written to the wrong DSP shows up when the
    // flash is compared. Their names matter too: the procedure tells the DSP from the path.
    const bridgetest::Firmware communication =
        bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Communication_DSP_v3.hex")), 21);
    const bridgetest::Firmware control =
        bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Control_DSP_v3.hex")), 22);
    child<QLineEdit>("lineEditFirmware1")->setText(communication.path);
    child<QLineEdit>("lineEditFirmware2")->setText(control.path);
    // The exact log of one programming run, in order. The bridge is slowed down to 38400 baud for
    // the bootloader and put back to 921600 before the DSP is reset, so a step left out or moved
    // changes this list.
    const QStringList programming{QStringLiteral("Set Baudrate to 38400..."),
                                  QStringLiteral("Done!"),
                                  QStringLiteral("Set GPIO..."),
                                  QStringLiteral("Done!"),
                                  QStringLiteral("Load Bootloader..."),
                                  QStringLiteral("Done!"),
                                  QStringLiteral("Program..."),
                                  QStringLiteral("Send Erase Packet..."),
                                  QStringLiteral("Erase Timeout 20s"),
                                  QStringLiteral("Memory erased!"),
                                  QStringLiteral("Write memory..."),
                                  QStringLiteral("Writing completed!"),
                                  QStringLiteral("Done!"),
                                  QStringLiteral("Set Baudrate to 921600..."),
                                  QStringLiteral("Done!"),
                                  QStringLiteral("Lantronix Ready!"),
                                  QStringLiteral("Reset DSP..."),
                                  QStringLiteral("Process completed! wait for restart...")};

    const QString header = QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ===");
    // First the communication DSP with the first button, then the control DSP with the second, in
    // the same window and log. Both fields stay filled throughout, so a batch that used the wrong
    // one would be noticed.
    for (const bool first : {true, false}) {
        showBridge(name);
        BoxAnswerer boxes;
        release(first ? "updateFwBtn" : "updateFw2Btn");
        const QStringList texts = boxes.awaitTexts(1, 60000);
        // On failure the message shows the last 12 lines of the log, as the box itself gives only
        // a general text.
        QVERIFY2(texts == QStringList{QStringLiteral("Device succesfuly updated!")},
                 qPrintable(texts.join(QLatin1Char('|')) + QStringLiteral(": ") +
                            log().mid(log().size() - 12).join(QLatin1Char('|'))));
        // One run per button: the end of the batch starts nothing with the other field's file.
        QCOMPARE(log().count(header), first ? 1 : 2);
        // The log still holds the first run in the second pass, so the comparison starts at the
        // last header.
        const QStringList run = log().mid(log().lastIndexOf(header));
        const QString path = first ? communication.path : control.path;
        const QStringList opening{header,
                                  QStringLiteral("Device IP: 10.77.0.62"),
                                  QStringLiteral("Firmware : ") + path,
                                  QStringLiteral("Try to connect..."),
                                  QStringLiteral("Device Connected!"),
                                  QStringLiteral("Check version..."),
                                  QStringLiteral("Socket closed, continue...")};
        QCOMPARE(run.mid(0, opening.size()), opening);
        // Lines between the opening and this one are not compared. indexOf gives -1 when the
        // procedure was never reached, which the next check turns into a failure.
        const qsizetype procedure = run.indexOf(QStringLiteral("Update Luma-Driver Firmware:"));
        QVERIFY(procedure > 0);
        QCOMPARE(run.at(procedure + 1), first ? QStringLiteral("The 'Communication DSP' will be programmed...")
                                              : QStringLiteral("The 'Control DSP' will be programmed..."));
        QCOMPARE(run.mid(procedure + 2), programming);
        QCOMPARE(child<QProgressBar>("progressBarFirmware")->value(), 100);
        QVERIFY(!run.join(QLatin1Char('\n')).contains(SetupPasswordStore::defaultPassword()));

        // Checked in both passes: programming the control DSP must leave the communication image
        // in the first one as it was.
        QCOMPARE(bridgetest::readState(bridgeMac(name), QStringLiteral("dsp1.flash")), communication.flash());
        if (!first)
            QCOMPARE(bridgetest::readState(bridgeMac(name), QStringLiteral("dsp2.flash")), control.flash());
        const QJsonObject state = bridgeState(name);
        QCOMPARE(state.value(QStringLiteral("baud")).toInt(), 921600);
        QCOMPARE(state.value(QStringLiteral("states")).toInt(), 7);
        QCOMPARE(state.value(QStringLiteral("selectedDsp")).toInt(), 0);
        // The scan after the batch has to end before the next pass, since it replaces the device
        // list and the window stays locked until then.
        QTRY_VERIFY(child<QPushButton>("scanBtn")->isEnabled());
    }
}

void TestFirmwarePage::serialBridgeLowerCasePathTouchesNothing() {
    const QString name = QStringLiteral("DSP bridge");
    showBridge(name);
    child<QLineEdit>("lineEditFirmware1")
        ->setText(
            bridgetest::writeFirmware(home.filePath(QStringLiteral("luma_driver_communication_dsp.hex")), 1).path);
    // The bridge has kept its files from earlier tests, so an empty setup log cannot be expected.
    // Equal content before and after shows that no setup session was opened.
    const QByteArray setupBefore = bridgetest::readState(bridgeMac(name), QStringLiteral("setup.in"));
    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 30000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    // The refusal is the last line, directly after the procedure's title: neither the baud rate
    // nor the pins were touched. The name differs from a good one only in its lower-case letters.
    QCOMPARE(log().mid(log().size() - 2),
             (QStringList{QStringLiteral("Update Luma-Driver Firmware:"), QStringLiteral("ERROR: wrong Firmware!")}));
    QCOMPARE(bridgetest::readState(bridgeMac(name), QStringLiteral("setup.in")), setupBefore);
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
}

// The wrong answer comes first; the three commands after it still go out, and the run stops there. The bridge is
// set back to its normal speed; its pins, which answer wrongly again, are named as not set back.
void TestFirmwarePage::serialBridgePinErrorStopsBeforeTheBootloader() {
    // One pin sequence is four commands of nine bytes. The run sends it once and the attempt to
    // set the pins back once more, so the bridge must have received 2 * 4 * 9 = 72 bytes.
    const QString name = QStringLiteral("DSP bridge, wrong pin answer");
    showBridge(name);
    child<QLineEdit>("lineEditFirmware2")
        ->setText(bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex")), 2).path);
    BoxAnswerer boxes;
    release("updateFw2Btn");
    QCOMPARE(boxes.awaitTexts(1, 30000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    const QString cause = QStringLiteral("ERROR: GPIO not configured correctly!");
    // The cause comes straight after the step, where a successful run has "Done!".
    const QStringList lines = log();
    QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("Set GPIO...")), 2),
             (QStringList{QStringLiteral("Set GPIO..."), cause}));
    QVERIFY(!lines.contains(QStringLiteral("Load Bootloader...")));
    // The user has to act, so the last line repeats the cause and tells what state the bridge was
    // left in and how to get out of it.
    QCOMPARE(lines.last(), cause + QStringLiteral(" The bridge is back at 921600 baud, but its pins could not be set "
                                                  "back: power the bridge off and on, so that both DSPs start "
                                                  "normally, then update again."));
    // The run's sequence and the set-back's.
    QCOMPARE(bridgetest::readState(bridgeMac(name), QStringLiteral("pins.in")).size(), 2 * 4 * 9);
    QVERIFY(bridgetest::readJson(bridgeMac(name), QStringLiteral("dsp2.json")).value(QStringLiteral("mode")) !=
            QStringLiteral("bootloader"));
    // Setting the baud rate back does not depend on the pins, so it must have worked although they
    // failed.
    QCOMPARE(bridgeState(name).value(QStringLiteral("baud")).toInt(), 921600);
}

void TestFirmwarePage::xPortSkipsTheVersionCheckAndUsesTheStoredPassword() {
    auto passwords = std::make_unique<SetupPasswordStore>(nullptr);
    // The password has to be written before the store is handed over, because the move leaves this
    // pointer empty. It replaces the store without a keyring that makeWindow has set.
    passwords->write(QStringLiteral("Qwerty1"));
    window->setSetupPasswordStore(std::move(passwords));
    const QString name = QStringLiteral("xPort, another setup password");
    showBridge(name);
    const bridgetest::Firmware firmware =
        bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Communication_DSP.hex")), 4);
    child<QLineEdit>("lineEditFirmware1")->setText(firmware.path);
    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    // This bridge is not connected to for a version check, so the lines of that step are missing
    // and the log goes on with the programming.
    QVERIFY(!log().contains(QStringLiteral("Try to connect...")));
    QCOMPARE(log().last(), QStringLiteral("Process completed! wait for restart..."));
    // Two sides of the same rule: the password reaches the bridge as the first thing in its setup
    // session, and it does not show up in the log.
    QVERIFY(!log().join(QLatin1Char('\n')).contains(QStringLiteral("Qwerty1")));
    QVERIFY(bridgetest::readState(bridgeMac(name), QStringLiteral("setup.in")).startsWith("Qwerty1\r\r\n"));
    QCOMPARE(bridgetest::readState(bridgeMac(name), QStringLiteral("dsp1.flash")), firmware.flash());
    QTRY_VERIFY(child<QPushButton>("scanBtn")->isEnabled());
}

void TestFirmwarePage::closingDuringASerialBridgeUpdate() {
    FirmwareDurations firmware = bridgetest::fastDurations();
    // The pause of a minute after a page keeps the run inside the writing step, so the window is
    // sure to be closed there.
    firmware.pagePauseMs = 60000;
    // The bridge is set back before the window goes, within these limits.
    firmware.restoreSetupMs = 2500;
    firmware.restorePinsMs = 1500;
    // Replaces the window init has made, as the durations are passed only when a window is
    // created.
    makeWindow(firmware);
    showBridge(QStringLiteral("xPort, cut runs"));
    child<QLineEdit>("lineEditFirmware1")
        ->setText(
            bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Communication_DSP.hex")), 5).path);
    release("updateFwBtn");
    // By now the bridge is at the low speed and the DSP in its bootloader, so closing has
    // something to set back.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Write memory...")), 30000);
    QElapsedTimer clock;
    clock.start();
    closeWithinDeadline();
    // Setting back may take 2500 ms for the setup and 1500 ms for the pins, 4 seconds together.
    // Five seconds leave room for that, but not for the pause of 60 seconds, which must be cut
    // short.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestFirmwarePage::failureEndsWithItsReason_data() {
    // A name in the lab; each of these devices fails in its own way, so the rows cover the update
    // of a power supply, the version check, the beamline upload and the setup of a bridge.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("kind"); // the file: "image", "flash" or "dsp"
    QTest::addColumn<QString>("reason");
    QTest::newRow("power supply") << "Batch PS 2 refuses"
                                  << "image"
                                  << "CRITICAL: update error: wrong model";
    QTest::newRow("version check") << "SYLVEX version NAK"
                                   << "flash"
                                   << "No response from device";
    QTest::newRow("beamline") << "SYLVEX silent at line 3"
                              << "flash"
                              << "ERROR: No response from the device!";
    // The window's setup password is not this bridge's.
    QTest::newRow("serial bridge") << "xPort, another setup password"
                                   << "dsp"
                                   << "ERROR: Bridge setup failed, connection lost!";
}

// Each procedure's failure: the box, and in the log the line that says why.
void TestFirmwarePage::failureEndsWithItsReason() {
    QFETCH(QString, device);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    window->showDevices({labTarget(device)});
    table()->setCurrentCell(0, 2);
    boxOf(0)->setChecked(true);
    QString path;
    // The file has to suit the device, or the check on Upload would refuse it and the procedure
    // under test would not start.
    if (kind == QStringLiteral("image"))
        path = writeFile(QStringLiteral("reason.updt"), QByteArray(30000, 'r'));
    else if (kind == QStringLiteral("flash"))
        path = writeFile(QStringLiteral("reason.flash"), srecfixture::file({{0, 2048}}));
    else
        path = bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex")), 9).path;
    child<QLineEdit>("lineEditFirmware1")->setText(path);
    BoxAnswerer boxes;
    release("updateFwBtn");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{QStringLiteral("ERROR: Updating failed!")}, 60000);
    // contains() on a list compares whole lines, so the reason must stand on a line of its own;
    // only blanks around it are ignored.
    QVERIFY2(trimmedLog().contains(reason), qPrintable(log().join(QLatin1Char('|'))));
}

// Checked when Upload is pressed, before anything is sent: the box names the file, the line and what the device
// takes; the ticks stay for another file.
void TestFirmwarePage::fileThatDoesNotSuitIsRefusedOnUpload() {
    const QString name = QStringLiteral("SYLVEX");
    window->showDevices({labTarget(name)});
    boxOf(0)->setChecked(true);
    // 30000 letters k: a file a power supply would be sent as it is, but whose first line is no
    // S-record.
    const QString path = writeFile(QStringLiteral("kept from a power supply.updt"), QByteArray(30000, 'k'));
    child<QLineEdit>("lineEditFirmware1")->setText(path);
    // What the simulated device has seen so far. Earlier tests may have connected to it, so only a
    // change counts.
    const QByteArray before = connections(name);
    BoxAnswerer boxes;
    release("updateFwBtn");
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.titles.first(), QStringLiteral("Firmware"));
    QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
    // The message names the device's group, which is G and the code for the records made here.
    QCOMPARE(boxes.texts.first(),
             QStringLiteral("%1 is not an S-record file (line 1: not an S-record); a %2 takes S-record .flash files")
                 .arg(path, labTarget(name).group));
    QVERIFY(boxOf(0)->isChecked());
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());
    QVERIFY(child<QPlainTextEdit>("plainTextEditFirmware")->toPlainText().isEmpty());
    // Nothing signals that no connection was made. The wait gives an update started by mistake the
    // time to reach the device before the connections are compared.
    QTest::qWait(300);
    QCOMPARE(connections(name), before);
}

void TestFirmwarePage::fileFieldFollowsTheKindOfTheTicks() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.1")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.66.0.2")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.66.0.3")),
                         makeDevice(QStringLiteral("1600"), QStringLiteral("10.66.0.4"))});
    auto* field = child<QLineEdit>("lineEditFirmware1");
    // The paths need not exist; the fields are only read back, and no update is started.
    field->setText(QStringLiteral("/fw/power-supply.updt"));
    child<QLineEdit>("lineEditFirmware2")->setText(QStringLiteral("/fw/other.updt"));
    // Ticking, clearing and ticking another device of the same kind keeps the file. Clearing the
    // last tick must not empty the field, or the user would have to choose the file again for the
    // next device.
    boxOf(0)->setChecked(true);
    boxOf(0)->setChecked(false);
    boxOf(1)->setChecked(true);
    QCOMPARE(field->text(), QStringLiteral("/fw/power-supply.updt"));
    boxOf(1)->setChecked(false);
    // A beamline instrument takes another kind of file.
    boxOf(2)->setChecked(true);
    QVERIFY(field->text().isEmpty());
    // Both fields are emptied, as a .updt path is of no use for a device that takes .flash files.
    QVERIFY(child<QLineEdit>("lineEditFirmware2")->text().isEmpty());
    field->setText(QStringLiteral("/fw/beamline.flash"));
    boxOf(2)->setChecked(false);
    // The ZOLQ, a power supply, takes the same kind as the beamline instruments.
    boxOf(3)->setChecked(true);
    // The kind of file decides, not the family of the device: both 2100 and 1600 take .flash
    // files, so the path stays although the model changes.
    QCOMPARE(field->text(), QStringLiteral("/fw/beamline.flash"));
}

void TestFirmwarePage::deviceBeingUpdatedElsewhereIsRefused() {
    const QString name = QStringLiteral("PS accepts");
    const Device_t device = labTarget(name);
    // Takes the lock file the update will ask for. The colons are removed from the name only, not
    // from the folder: a MAC of 02:46:57:00:00:51 gives kelvora-update-024657000051.lock. The name
    // must match the one DeviceLock uses, or the update would simply start.
    QLockFile elsewhere(firmware::DeviceLock::folder() +
                        QStringLiteral("/kelvora-update-%1.lock").arg(device.mac).remove(QLatin1Char(':')));
    QVERIFY(elsewhere.tryLock());
    window->showDevices({device});
    boxOf(0)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("locked.updt"), QByteArray(9000, 'l')));
    const QByteArray before = connections(name);
    BoxAnswerer boxes;
    release("updateFwBtn");
    QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("ERROR: Updating failed!")});
    // The lock is held by this very test program, so the message has to show its own process
    // number and name. That also proves that the holder is read from the lock and not guessed.
    QCOMPARE(log().last(), QStringLiteral("ERROR: %1 (%2) is being updated by process %3 (tst_firmwarepage)!")
                               .arg(device.mac, device.ip)
                               .arg(QCoreApplication::applicationPid()));
    // Not started: still ticked for the next try, also in the list of the scan after the batch.
    QVERIFY(boxOfMac(device.mac)->isChecked());
    // The lock is taken before the first connection, so a refused device notices nothing of the
    // attempt.
    QCOMPARE(connections(name), before);
}

void TestFirmwarePage::batchEndSaysHowEachDeviceWent_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("timeoutMs"); // the update time-out in the settings; 0 for the default
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("reason"); // the failed device's line; empty when every device was updated
    QTest::addColumn<QString>("todo");   // what the box says to do about it, in part
    // The first version comes from the record given to showDevices, the second from the scan after
    // the batch.
    const QString updated = QStringLiteral("Updated, 1.0 → 1.5.0");
    QTest::newRow("all updated") << QStringList{"Batch PS 1", "Batch PS 3"} << 0 << QStringList{updated, updated}
                                 << QString() << QString();
    // The three possible outcomes in one batch: the box must count 1 updated, 1 failed, 1 not
    // started.
    QTest::newRow("second fails") << QStringList{"Batch PS 1", "Batch PS 2 refuses", "Batch PS 3"} << 0
                                  << QStringList{updated, "Failed: CRITICAL: update error: wrong model", "Not started"}
                                  << "CRITICAL: update error: wrong model"
                                  << "check that the file is made for this model";
    // Updated by its own account, but not heard since: the box says so and what to do.
    QTest::newRow("updated, not heard after")
        << QStringList{"Batch PS 1", "Batch PS gone after"} << 0
        << QStringList{updated, "Updated, not heard in the scan after"} << QString() << "scan again in a minute";
    // The limit of 1500 ms is what ends the first device here, so the advice is about the setting
    // and not about the file.
    QTest::newRow("time-out") << QStringList{"PS silent while installing", "PS accepts"} << 1500
                              << QStringList{"Failed: CRITICAL: update error: Timeout Error!", "Not started"}
                              << "CRITICAL: update error: Timeout Error!"
                              << "raise \"Update Timeout\" in Settings";
}

// At the end of a batch: each device's status with the firmware the scan after it found, one box with the counts
// and, for a failed device, the line that says why and what to do; the progress bar back at 0 and marked failed
// after a failure; the devices not started ticked again in the new list.
void TestFirmwarePage::batchEndSaysHowEachDeviceWent() {
    QFETCH(QStringList, names);
    QFETCH(int, timeoutMs);
    QFETCH(QStringList, expected);
    QFETCH(QString, reason);
    QFETCH(QString, todo);
    if (timeoutMs > 0)
        storeTimeout(timeoutMs);
    // Restores the default also when a check fails half-way. Rows that did not change the setting
    // are left alone, which saves making another window.
    const auto restore = qScopeGuard([this, timeoutMs] {
        if (timeoutMs > 0)
            storeTimeout(0);
    });
    // The targets keep the order of the names, so the same index also finds a device's expected
    // status below.
    QList<Device_t> targets;
    for (const QString& name : names)
        targets << labTarget(name);
    window->showDevices(targets);
    for (int index = 0; index < targets.size(); ++index)
        boxOf(index)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("end.updt"), QByteArray(20000, 'e')));

    BoxAnswerer boxes;
    release("updateFwBtn");
    // A row with a reason is a failing one. The row for a device not heard after its update has
    // none: it ends with the success box, and only the details mention the problem.
    const bool failed = !reason.isEmpty();
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{failed ? QStringLiteral("ERROR: Updating failed!")
                                                            : QStringLiteral("Device succesfuly updated!")});
    QCOMPARE(boxes.icons.constFirst(), failed ? QMessageBox::Critical : QMessageBox::Information);
    QCOMPARE(statuses(), expected);
    QVERIFY(child<QTableWidget>("tableBatchStatus")->isVisible());

    // Anchored at the start, so a status is counted by its first word. "Updated, not heard in the
    // scan after" counts as updated, because the device itself reported success.
    const auto count = [&expected](const QString& start) {
        return expected.filter(QRegularExpression(QLatin1Char('^') + start)).size();
    };
    const QString details = boxes.details.constFirst();
    const QString counts = QStringLiteral("%1 updated, %2 failed, %3 not started.")
                               .arg(count(QStringLiteral("Updated")))
                               .arg(count(QStringLiteral("Failed")))
                               .arg(count(QStringLiteral("Not started")));
    QVERIFY2(details.startsWith(counts), qPrintable(details));
    if (failed) {
        // The position of the failed status is also the position of the device: in "second fails"
        // it is index 1, so the box must name the group, MAC and address of "Batch PS 2 refuses".
        const Device_t& culprit = targets.at(expected.indexOf(QStringLiteral("Failed: ") + reason));
        QVERIFY2(
            details.contains(QStringLiteral("%1 %2 at %3:\n%4\n").arg(culprit.group, culprit.mac, culprit.ip, reason)),
            qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Do: ") + todo), qPrintable(details));
        // Both failing rows leave exactly one device unstarted, hence the fixed number and the
        // singular.
        QVERIFY2(details.contains(QStringLiteral("1 device stays ticked")), qPrintable(details));
    } else if (!todo.isEmpty()) {
        QVERIFY2(details.contains(QStringLiteral("did not answer the scan after the batch")), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Do: ") + todo), qPrintable(details));
    }
    QVERIFY2(boxes.detailedTexts.constFirst().contains(targets.constFirst().mac),
             qPrintable(boxes.detailedTexts.constFirst()));

    auto* bar = child<QProgressBar>("progressBarFirmware");
    // The value goes back to 0 after a failure, so the text and the property are what tells a
    // failed batch from one that has not begun.
    QCOMPARE(bar->value(), failed ? 0 : 100);
    QCOMPARE(bar->text(), failed ? QStringLiteral("Failed") : QStringLiteral("100%"));
    QCOMPARE(bar->property(kFailedProgressProperty).toBool(), failed);

    // The scan after the batch lists the whole lab again; only the devices not started are ticked in it.
    QVERIFY(window->deviceList().size() > targets.size());
    for (int index = 0; index < targets.size(); ++index) {
        // A device that missed the scan has no row in the new list, and boxOfMac would end the
        // program looking for it.
        if (!expected.at(index).contains(QStringLiteral("not heard")))
            QCOMPARE(boxOfMac(targets.at(index).mac)->isChecked(), expected.at(index) == QStringLiteral("Not started"));
    }
    QVERIFY(child<QPushButton>("updateFwBtn")->isEnabled());

    // The log shows its end, where the reason stands out from the lines around it.
    const QScrollBar* scroll = logView()->verticalScrollBar();
    QCOMPARE(scroll->value(), scroll->maximum());
    QVERIFY(!lineColour(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ===")).isValid());
    // The colour is taken from the palette in use, so the check does not depend on the theme of
    // the machine.
    if (failed)
        QCOMPARE(lineColour(reason), failureTextColour(logView()->palette()));
}

// While a batch runs: the running device with its percentage, the others queued; the log follows its new lines,
// but not while the user has scrolled up.
void TestFirmwarePage::statusAndLogFollowTheRunningBatch() {
    // The slow device comes first, to keep the batch in its first stage long enough to be
    // observed; the second gives the log more lines later on.
    window->showDevices({labTarget(QStringLiteral("PS slow upload")), labTarget(QStringLiteral("Batch PS 1"))});
    boxOf(0)->setChecked(true);
    boxOf(1)->setChecked(true);
    // A second and a half of upload at the device's pace.
    child<QLineEdit>("lineEditFirmware1")
        ->setText(writeFile(QStringLiteral("slow.updt"), QByteArray(3 * 1000 * 1000, 's')));
    // A few lines high, so that it scrolls from the first device on.
    logView()->setMaximumHeight(80);
    BoxAnswerer boxes;
    release("updateFwBtn");
    // Matches for example "Running, 42 %". The table may still be empty at the first tries, and
    // value(0) then gives an empty text that does not match.
    QTRY_VERIFY(QRegularExpression(QStringLiteral("^Running, \\d+ %$")).match(statuses().value(0)).hasMatch());
    QCOMPARE(statuses().value(1), QStringLiteral("Queued"));

    QScrollBar* scroll = logView()->verticalScrollBar();
    // There is nothing to follow until the log is longer than its view, so the test waits for a
    // scroll range first.
    QTRY_VERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    // Stands for the user scrolling up to read. New lines must not move the view from here.
    scroll->setValue(0);
    const int lines = logView()->blockCount();
    // Waits for at least three more lines, so that text has certainly been added before the
    // position is checked.
    QTRY_VERIFY_WITH_TIMEOUT(logView()->blockCount() > lines + 2, 30000);
    QCOMPARE(scroll->value(), 0);
    // Back at the end, it follows again.
    scroll->setValue(scroll->maximum());
    // Counted again after scrolling back: only a line added from now on shows that following has
    // resumed.
    const int more = logView()->blockCount();
    QTRY_VERIFY_WITH_TIMEOUT(logView()->blockCount() > more, 30000);
    QCOMPARE(scroll->value(), scroll->maximum());
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
}

void TestFirmwarePage::failureLinesStandOutInEitherTheme_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("line");
    // Selects which of the two highlight colours the line must have. Both devices refuse the
    // update, so both rows end with the failure box.
    QTest::addColumn<bool>("warning");
    QTest::newRow("critical") << "PS output on"
                              << "CRITICAL: module is in ON mode! PLEASE PUT IT IN OFF BEFORE TO PERFORM A FIRMWARE "
                                 "UPDATE"
                              << false;
    QTest::newRow("warning") << "PLIX DC link unreadable"
                             << "WARNING: there are some errors reading DC link voltage. n/a, 30" << true;
}

// The line in a colour of the palette in use: another one once the theme changes.
void TestFirmwarePage::failureLinesStandOutInEitherTheme() {
    QFETCH(QString, device);
    QFETCH(QString, line);
    QFETCH(bool, warning);
    // The choice of theme outlives this row, so the system theme is put back also when a check
    // fails.
    const auto restore = qScopeGuard([this] { child<QAction>("actionThemeSystem")->trigger(); });
    // Starts from a known theme; with the system's own, which could be dark, the change below
    // might change nothing.
    child<QAction>("actionThemeLight")->trigger();
    window->showDevices({labTarget(device)});
    boxOf(0)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("refused.updt"), QByteArray(5000, 'r')));
    BoxAnswerer boxes;
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 30000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    // A function and not a value, because the palette is looked up at each call: after the theme
    // has changed it gives the new theme's colour.
    const auto expectedColour = [this, warning] {
        return warning ? warningTextColour(logView()->palette()) : failureTextColour(logView()->palette());
    };
    QCOMPARE(lineColour(line), expectedColour());
    QVERIFY(!lineColour(QStringLiteral("Try to connect...")).isValid());
    const QColor light = lineColour(line);

    child<QAction>("actionThemeDark")->trigger();
    // The new palette may arrive with a delay. Lightness goes from 0 to 255, so a text colour
    // above 128 means light text, that is, the dark theme is in use.
    QTRY_VERIFY(logView()->palette().color(QPalette::Text).lightness() > 128);
    QTRY_COMPARE(lineColour(line), expectedColour());
    // The check before it would also pass if both themes had the same colour; this one proves that
    // the line was coloured anew.
    QVERIFY(lineColour(line) != light);
}

// The saved log begins with when, by which program, and each batch of the log: its file with size and SHA-256,
// each device with its MAC, model, address and result.
void TestFirmwarePage::savedLogStartsWithItsBatches() {
    // The content is kept because its size and SHA-256 are compared with the saved head further
    // down.
    const QByteArray firstImage(25000, 'a');
    const QString first = writeFile(QStringLiteral("first.updt"), firstImage);
    window->showDevices({labTarget(QStringLiteral("Batch PS 1")), labTarget(QStringLiteral("Batch PS 2 refuses"))});
    boxOf(0)->setChecked(true);
    boxOf(1)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")->setText(first);
    {
        BoxAnswerer boxes;
        release("updateFwBtn");
        QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    }
    // A second batch into the same log, with another file, from the list of the scan after the first.
    const QString second = writeFile(QStringLiteral("second.updt"), QByteArray(7000, 'b'));
    // The boxes belong to the list of the scan now, where positions are unknown, so the device is
    // found by its MAC.
    const QString mac = labTarget(QStringLiteral("PS accepts")).mac;
    boxOfMac(mac)->setChecked(true);
    // A copy, taken before the second batch, as the scan at its end replaces the list. The version
    // in it is whatever the device reported last, which depends on the tests run before. The
    // search must succeed: boxOfMac would have ended the program for an unlisted MAC.
    const Device_t listed = *std::find_if(window->deviceList().cbegin(), window->deviceList().cend(),
                                          [&mac](const Device_t& device) { return device.mac == mac; });
    child<QLineEdit>("lineEditFirmware1")->setText(second);
    {
        BoxAnswerer boxes;
        release("updateFwBtn");
        QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    }
    const QString logText = logView()->toPlainText();
    const QStringList lines = QString::fromUtf8(saveLog(QStringLiteral("header.txt"))).split(QLatin1Char('\n'));

    // The time cannot be known exactly, so it only has to be a valid ISO date less than ten
    // minutes from now. The caller cuts off the label first: 9 characters for "Saved:   ", 14 for
    // "Batch started ".
    const auto recent = [](const QString& text) {
        const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        return when.isValid() && qAbs(when.secsTo(QDateTime::currentDateTime())) < 600;
    };
    QCOMPARE(lines.value(0), QStringLiteral("Kelvora update log"));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("Saved:   ")) && recent(lines.value(1).mid(9)),
             qPrintable(lines.value(1)));
    QCOMPARE(lines.value(2), QStringLiteral("Program: Kelvora " KELVORA_VERSION));
    QCOMPARE(lines.value(3), QString());
    QVERIFY2(lines.value(4).startsWith(QStringLiteral("Batch started ")) && recent(lines.value(4).mid(14)),
             qPrintable(lines.value(4)));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(firstImage, QCryptographicHash::Sha256).toHex());
    QCOMPARE(lines.mid(5, 7),
             (QStringList{QStringLiteral("File:    ") + first, QStringLiteral("Size:    25000 bytes"),
                          QStringLiteral("SHA-256: ") + sha, QStringLiteral("Devices (MAC, model, address, result):"),
                          QStringLiteral("  02:46:57:00:00:51  G1100  10.77.0.51  Updated, 1.0 → 1.5.0"),
                          QStringLiteral("  02:46:57:00:00:52  G1100  10.77.0.52  Failed: CRITICAL: update error: "
                                         "wrong model"),
                          QString()}));
    // The second batch begins right after the empty line of the first, and has its own file, so
    // the head must not repeat the earlier file or mix the devices of the two.
    QVERIFY(lines.value(12).startsWith(QStringLiteral("Batch started ")));
    QCOMPARE(
        lines.mid(13, 3),
        (QStringList{QStringLiteral("File:    ") + second, QStringLiteral("Size:    7000 bytes"),
                     QStringLiteral("SHA-256: ") +
                         QString::fromLatin1(
                             QCryptographicHash::hash(QByteArray(7000, 'b'), QCryptographicHash::Sha256).toHex())}));
    // Here the old version is the one from the scanned list and not the 1.0 of labTarget, as the
    // batch was started from that list.
    QCOMPARE(
        lines.value(17),
        QStringLiteral("  %1  %2  %3  Updated, %4 → 1.5.0").arg(mac, listed.group, listed.ip, listed.firmwareVersion));
    QCOMPARE(lines.mid(18, 2), (QStringList{QString(), QStringLiteral("Log:")}));
    QCOMPARE(lines.mid(20).join(QLatin1Char('\n')), logText);
}

// A batch stopped by its second device: the first is kept as updated with the file it got, the second as failed
// with its reason, the third, never started, not at all; going on with the third keeps it with the firmware the
// scan after the batch shows.
void TestFirmwarePage::journalKeepsEachStartedDevice() {
    const journal::Options options = window->changeJournal().options();
    // The journal may hold entries of earlier tests, so new ones are found by skipping the count
    // taken now.
    const qsizetype before = journalEntries(options).size();
    const QList<Device_t> devices{labTarget(QStringLiteral("Batch PS 1")),
                                  labTarget(QStringLiteral("Batch PS 2 refuses")),
                                  labTarget(QStringLiteral("Batch PS 3"))};
    window->showDevices(devices);
    for (int index : {0, 1, 2})
        boxOf(index)->setChecked(true);
    const QByteArray image(25000, 'j');
    child<QLineEdit>("lineEditFirmware1")->setText(writeFile(QStringLiteral("journaled.updt"), image));
    {
        BoxAnswerer boxes;
        release("updateFwBtn");
        QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("ERROR: Updating failed!")});
    }
    QList<journal::Entry> entries = journalEntries(options).mid(before);
    // Two entries for three ticked devices: one is kept for each device that was started, whatever
    // its result.
    QCOMPARE(entries.size(), 2);
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    for (int i = 0; i < 2; ++i) {
        const journal::Entry& entry = entries.at(i);
        // The entries come in the order of the updates, so entry i belongs to device i.
        QCOMPARE(entry.mac, devices.at(i).mac);
        QCOMPARE(entry.action, journal::Action::FirmwareUpdate);
        QCOMPARE(entry.program, QStringLiteral("kelvora"));
        // The journal's model is the record's group, and the firmware before is the 1.0 from
        // makeDevice, as no scan has come in between.
        QCOMPARE(entry.model, QStringLiteral("G1100"));
        QCOMPARE(entry.before.firmware, QStringLiteral("1.0"));
        QCOMPARE(entry.file.name, QStringLiteral("journaled.updt"));
        QCOMPARE(entry.file.size, qint64(image.size()));
        QCOMPARE(entry.file.sha256, sha256);
    }
    QCOMPARE(entries.at(0).result, journal::Result::Succeeded);
    QCOMPARE(entries.at(1).result, journal::Result::Failed);
    QCOMPARE(entries.at(1).reason, QStringLiteral("CRITICAL: update error: wrong model"));

    BoxAnswerer boxes;
    // The third device kept its tick and the file is still in the field, so pressing Upload is
    // enough to go on.
    release("updateFwBtn");
    QCOMPARE(boxes.awaitTexts(1, 60000), QStringList{QStringLiteral("Device succesfuly updated!")});
    // Skips the two entries of the first batch as well, so exactly the one for the third device
    // must remain.
    entries = journalEntries(options).mid(before + 2);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().mac, devices.at(2).mac);
    QCOMPARE(entries.constFirst().result, journal::Result::Succeeded);
    QCOMPARE(entries.constFirst().after.firmware, QStringLiteral("1.5.0"));
}

void TestFirmwarePage::journalKeepsAnUpdateCutByClosing() {
    // Copied while the window exists, because its journal object goes with it; after closing, the
    // entries are read through these options alone.
    const journal::Options options = window->changeJournal().options();
    const qsizetype before = journalEntries(options).size();
    window->showDevices({labTarget(QStringLiteral("PS slow upload"))});
    boxOf(0)->setChecked(true);
    child<QLineEdit>("lineEditFirmware1")
        ->setText(writeFile(QStringLiteral("cut.updt"), QByteArray(32 * 1024 * 1024, 'c')));
    release("updateFwBtn");
    QTRY_VERIFY(log().contains(QStringLiteral("Firmware upload in progress...")));
    closeWithinDeadline();
    // Read directly after closing. The entry has to be complete by then, because nothing would be
    // left to add the result of the cut update later.
    const QList<journal::Entry> entries = journalEntries(options).mid(before);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().mac, labTarget(QStringLiteral("PS slow upload")).mac);
    QCOMPARE(entries.constFirst().result, journal::Result::Failed);
    QCOMPARE(entries.constFirst().reason, QStringLiteral("ERROR: Update stopped, the window is closing!"));
}

// The setup password read for a bridge's update is kept out of the journal, also where a text would carry it.
void TestFirmwarePage::journalNeverHoldsTheBridgePassword() {
    // A password the bridge does not accept, so the update fails after the window has read and
    // used it, and the entry of a failed update can be examined.
    const QString password = QStringLiteral("Not-The-Bridges-9");
    auto passwords = std::make_unique<SetupPasswordStore>(nullptr);
    passwords->write(password);
    window->setSetupPasswordStore(std::move(passwords));
    const journal::Options options = window->changeJournal().options();
    const qsizetype before = journalEntries(options).size();
    // The name of the bridge says it has another setup password; with the store set above, the
    // setup is refused.
    showBridge(QStringLiteral("xPort, another setup password"));
    child<QLineEdit>("lineEditFirmware1")
        ->setText(
            bridgetest::writeFirmware(home.filePath(QStringLiteral("Luma_Driver_Communication_DSP.hex")), 6).path);
    {
        BoxAnswerer boxes;
        release("updateFwBtn");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{QStringLiteral("ERROR: Updating failed!")}, 60000);
    }
    const QList<journal::Entry> entries = journalEntries(options).mid(before);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().result, journal::Result::Failed);
    // The entry of the failed update is reused with a reason that quotes the password, as a bridge
    // echoing its input might cause. append() must still succeed, but write the text without the
    // password.
    journal::Entry echoed = entries.constFirst();
    echoed.reason = QStringLiteral("the bridge answered \"%1\"").arg(password);
    QVERIFY(window->changeJournal().append(echoed));
    QFile file(window->changeJournal().path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes of the file are searched, so the password would be found in whichever field it
    // stood.
    QVERIFY(!file.readAll().contains(password.toUtf8()));
}

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"
