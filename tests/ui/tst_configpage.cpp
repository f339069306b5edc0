// The configuration page and the table dialog, driven through the window inside tools/netns-run.sh: the cell
// states need no network, but Save sends, so everything here runs in the private network with its lab.
#include "core/addresses.h"
#include "core/journal.h"
#include "discovery/client.h"
#include "netconfig/changenetworkconfiguration.h"
#include "simulator/labmodel.h"
#include "testsupport/boxanswerer.h"
#include "testsupport/labcapture.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"
#include "ui/mainwindow.h"
#include "ui/networkinterfaces.h"
#include "ui/newnetwsettings.h"
#include "ui/theme.h"
#include "uitestenv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// The exact grey that verifyCell and tableDialogRowsAndCells look for as the text colour of cells
// the user cannot edit. Both tests compare colours for equality, so a slightly different shade in
// the window counts as not grey.
const QColor kGrey(128, 128, 128);

Device_t makeDevice(const QString& code, const QString& dhcp = QStringLiteral("0")) {
    Device_t device;
    device.code = code;
    device.group = QStringLiteral("G") + code;
    device.serialNumber = QStringLiteral("S") + code;
    device.mac = QStringLiteral("02:00:00:00:") + code.left(2) + QLatin1Char(':') + code.right(2);
    device.ip = QStringLiteral("10.66.0.") + QString::number(code.left(2).toInt(nullptr, 16));
    device.netmask = QStringLiteral("255.255.0.0");
    device.gateway = QStringLiteral("10.66.0.254");
    device.dhcp = dhcp;
    return device;
}

// The three looks a value cell of the configuration page can have, as verifyCell tests them.
// Unknown and Locked are both grey and read-only; they differ in the text, which is the word
// "unknown" in the first case and the device's own value in the second.
enum class Cell { Editable, Unknown, Locked };

} // namespace

// Lets Cell travel through the test data table, which stores its columns as QVariant values. The
// macro has to stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Cell)

class TestConfigPage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order they are declared here: initTestCase once, then
    // init and cleanup around each test function and each of its data rows. The order is part of
    // the tests, because devices in the lab keep the addresses an earlier test gave them.
    void initTestCase();
    void init();
    void cleanup();

    void pageSwitch();
    void cellsByDeviceKind_data();
    void cellsByDeviceKind();
    void dhcpToggleLocksAndUnlocks();
    void saveWithoutSelection();
    void refusedValueIsNamedAndNothingHappens_data();
    void refusedValueIsNamedAndNothingHappens();
    void nothingSentIsReported();
    void hiddenSelectionIsCleared_data();
    void hiddenSelectionIsCleared();
    void headingShowsDeviceTextPlainly();

    void tableDialogRowsAndCells();
    void tableDialogKeyRule();
    void tableDialogClosedDuringItsRescan();
    void tableDialogAsksBeforeDiscardingEdits();

    // Against the simulated lab: Save, the datagrams it sends and what the next scan shows.
    void saveReaddressesAPowerSupply();
    void dhcpOnIsSentWithTheValuesShown();
    void recoveryDeviceGetsItsStoredValuesWithDhcpOff();
    void bridgeGetsAFixedMaskAndGateway();
    void testerIsToldToReboot();
    void tableDialogUnchangedSendsNothing();
    void tableDialogSendsOnlyTheEditedRow();
    void tableDialogRefusedCellSendsNothing();
    void tableDialogMarksCellsAsTyped();
    void tableDialogReaddressesSeveralDevices();
    void journalKeepsEachChangeSent();
    // Last: the device keeps the unusual gateway it takes here.
    void unusualValueIsAskedOnce();

private:
    template <typename T> T* child(const char* name) const { return childNamed<T>(window.get(), name); }
    QTableWidget* devicesTable() const { return child<QTableWidget>("tableWidgetDeviceFirstTable"); }
    QTableWidget* configTable() const { return child<QTableWidget>("tableDeviceConfig"); }
    // The DHCP box is a widget set into row 3, not an item, so it is reached through cellWidget.
    // It is looked up again on each call, which keeps the tests from holding a pointer across a
    // rebuild of the table.
    QCheckBox* dhcpBox() const { return qobject_cast<QCheckBox*>(configTable()->cellWidget(3, 1)); }
    void selectDevice(int index);
    void scan();
    int indexOfMac(const QString& mac) const;
    const Device_t* scannedDevice(const QString& mac) const;
    const labsim::LabDevice& labDevice(const QString& code) const;
    void typeIntoCell(int row, const QString& text);
    void pressSave(BoxAnswerer& boxes);
    // What reached the lab since the last call, in arrival order; a failure to read it fails the test.
    QList<labsim::CapturedDatagram> takeCaptured();
    // The messages among `captured` that name mac: configuration messages on 30719, bridge messages on 30718.
    static QList<QByteArray> messagesFor(const QList<labsim::CapturedDatagram>& captured, const QString& mac,
                                         quint16 port);
    void verifyCell(int row, Cell expected, const QString& text) const;
    NewNetwSettings* openTableDialog();
    static QTableWidgetItem* tableCell(NewNetwSettings* dialog, const QString& mac, int column);
    // Ticks only the named interface in the interface dialog and saves the choice.
    void selectOnlyInterface(const QString& name);
    // Counts the steps of the scans made while `scope` lives at which a firmware batch could start: while the window
    // looks for readdressed devices, a batch would see its list replaced.
    void countUnlockedScans(const QObject& scope, int& unlocked);

    // Declared before the window, so it is destroyed after it and the directory still exists while
    // the window is taken down.
    QTemporaryDir home;
    // What the lab file says about each device. It is read once and does not follow later changes,
    // so after a test has moved a device only a new scan tells its current address.
    labsim::Lab lab;
    e2e::LabCapture capture;
    // Made anew by init and destroyed by cleanup, so no selection, typed value or open dialog
    // passes from one test or data row to the next.
    std::unique_ptr<MainWindow> window;
};

// Checks the surroundings before a test can send anything. A failure here makes Qt Test skip the
// test functions altogether, so none of them sends its datagrams outside the private network.
void TestConfigPage::initTestCase() {
    QString why;
    if (!inPrivateNetworkNamespace(&why))
        QFAIL(qPrintable(
            QStringLiteral("not in a private network namespace (%1): run through tools/netns-run.sh").arg(why)));
    // Comes before init builds the first window, so each window starts with the temporary home
    // already in place.
    useTemporaryHome(home);
    auto loaded = labsim::loadLab(testnet::labFile(), &why);
    // QVERIFY2 returns from the function on failure, which is what allows the dereference on the
    // next line.
    QVERIFY2(loaded, qPrintable(why));
    lab = *loaded;
    QVERIFY2(capture.open(&why), qPrintable(why));
}

// Runs before each test function and before each data row, so a test with nine rows gets nine
// windows.
void TestConfigPage::init() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    // Devices that are not in the lab never answer the scans after a save.
    timings.configuration.answerWaitMs = 4000;
    window = std::make_unique<MainWindow>(nullptr, timings);
    window->show();
}

// Qt Test calls this after a failed test too. Destroying the window also destroys the dialogs that
// are its children, including those a test left open.
void TestConfigPage::cleanup() {
    window.reset();
}

// Selects by position in the window's device list, not by table row, since sorting can make the
// two differ. The item in column 2 carries that position under Qt::UserRole. Setting the current
// cell makes the window react as to a user's selection. An index of -1, as indexOfMac returns for
// an absent device, matches no row and fails the test; the failure leaves only this helper, so the
// caller's next lines still run.
void TestConfigPage::selectDevice(int index) {
    QTableWidget* table = devicesTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 2)->data(Qt::UserRole).toInt() == index) {
            table->setCurrentCell(row, 2);
            return;
        }
    }
    QFAIL("device not in the table");
}

// Checks one value cell of the configuration page for its edit flag, colour and text together. The
// text argument is not used for Cell::Unknown, where the word "unknown" is expected, so callers
// pass an empty string there. A failed check returns from this function only, but the test is
// already marked as failed.
void TestConfigPage::verifyCell(int row, Cell expected, const QString& text) const {
    const QTableWidgetItem* item = configTable()->item(row, 1);
    QVERIFY(item);
    const bool editable = item->flags().testFlag(Qt::ItemIsEditable);
    // An item that was given no colour has a brush of style NoBrush and is painted in the
    // palette's text colour. Asking for the style as well accepts only a grey that was really set
    // on the item.
    const bool grey = item->foreground().color() == kGrey && item->foreground().style() != Qt::NoBrush;
    switch (expected) {
    case Cell::Editable:
        QVERIFY2(editable && !grey, qPrintable(QStringLiteral("row %1 editable in the text colour").arg(row)));
        QCOMPARE(item->text(), text);
        break;
    case Cell::Unknown:
        QVERIFY2(!editable && grey, qPrintable(QStringLiteral("row %1 unknown and locked").arg(row)));
        QCOMPARE(item->text(), QStringLiteral("unknown"));
        break;
    case Cell::Locked:
        QVERIFY2(!editable && grey, qPrintable(QStringLiteral("row %1 locked in grey").arg(row)));
        QCOMPARE(item->text(), text);
        break;
    }
}

void TestConfigPage::pageSwitch() {
    window->showDevices({makeDevice(QStringLiteral("1100"))});
    // Both settings are put in the opposite state first. The checks after the click can then only
    // pass if switching to the configuration page unticks the manual address box and hides column
    // 0 again.
    child<QCheckBox>("checkBoxManualIP")->setChecked(true);
    devicesTable()->showColumn(0);
    child<QPushButton>("configBtn")->click();
    QCOMPARE(child<QStackedWidget>("stackedWidgetPageRight")->currentWidget(), child<QWidget>("pageConfigure"));
    QVERIFY(!child<QPushButton>("configBtn")->isEnabled());
    QVERIFY(child<QPushButton>("infoBtn")->isEnabled());
    QVERIFY(child<QPushButton>("updateBtn")->isEnabled());
    QVERIFY(!child<QCheckBox>("checkBoxManualIP")->isChecked());
    QVERIFY(devicesTable()->isColumnHidden(0));
    QCOMPARE(shownText(child<QAction>("actionApply_Filter")->text()), QStringLiteral("Apply Filter"));

    // Before any selection the page shows the reset table and Save is still off.
    QCOMPARE(configTable()->rowCount(), 4);
    // The row order that the rest of the tests rely on when they use bare row numbers: 0 is the
    // address, 1 the mask, 2 the gateway and 3 the DHCP box.
    const QStringList labels{"New IP Address:", "New Subnet Mask:", "New Gateway:", "DHCP:"};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(configTable()->item(row, 0)->text(), labels.at(row));
        QVERIFY(!configTable()->item(row, 0)->flags().testFlag(Qt::ItemIsEditable));
    }
    for (int row = 0; row < 3; ++row)
        verifyCell(row, Cell::Unknown, QString());
    QCOMPARE(dhcpBox()->text(), QStringLiteral("N.A."));
    QVERIFY(!dhcpBox()->isEnabled());
    QVERIFY(!child<QPushButton>("saveConfBtn")->isEnabled());
}

// Each row names a device code and reported DHCP flag, then the state expected of the address
// cell, of the mask and gateway cells taken together, and of the DHCP box. Bridges and the GPIO
// tester allow only the address to be edited; recovery devices allow nothing.
void TestConfigPage::cellsByDeviceKind_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("dhcp");
    QTest::addColumn<Cell>("address");
    QTest::addColumn<Cell>("maskAndGateway");
    QTest::addColumn<bool>("boxEnabled");
    QTest::addColumn<bool>("boxChecked");

    QTest::newRow("bridge 4100") << "4100"
                                 << "0" << Cell::Editable << Cell::Unknown << false << false;
    QTest::newRow("bridge 4200") << "4200"
                                 << "0" << Cell::Editable << Cell::Unknown << false << false;
    QTest::newRow("GPIO tester") << "6100"
                                 << "0" << Cell::Editable << Cell::Unknown << false << false;
    // The device reports DHCP on, yet the box is expected unticked and disabled. The cells are
    // locked because of the device's kind, not because of its flag, and the second recovery row
    // shows the same with the flag off.
    QTest::newRow("power supply recovery") << "1F80"
                                           << "1" << Cell::Locked << Cell::Locked << false << false;
    QTest::newRow("beamline recovery") << "2180"
                                       << "0" << Cell::Locked << Cell::Locked << false << false;
    QTest::newRow("power supply, DHCP off") << "1100"
                                            << "0" << Cell::Editable << Cell::Editable << true << false;
    // The same code as the row above with only the flag changed. For this kind the flag decides:
    // it ticks the box and locks the three values, and the box stays enabled so that the user can
    // undo it.
    QTest::newRow("power supply, DHCP on") << "1100"
                                           << "1" << Cell::Locked << Cell::Locked << true << true;
    // The flag is on here as well, but this kind has no usable DHCP box, so its values stay
    // editable and the box is unticked. Together with the power supply rows this shows that a
    // reported flag does not lock cells by itself.
    QTest::newRow("beamline") << "2100"
                              << "1" << Cell::Editable << Cell::Editable << false << false;
    QTest::newRow("current transducer") << "3100"
                                        << "0" << Cell::Editable << Cell::Editable << false << false;
}

void TestConfigPage::cellsByDeviceKind() {
    QFETCH(QString, code);
    QFETCH(QString, dhcp);
    QFETCH(Cell, address);
    QFETCH(Cell, maskAndGateway);
    QFETCH(bool, boxEnabled);
    QFETCH(bool, boxChecked);

    const Device_t device = makeDevice(code, dhcp);
    // A neighbour first, so that the page is rebuilt, not merely filled once.
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("1")), device});
    selectDevice(0);
    selectDevice(1);
    QVERIFY(child<QPushButton>("saveConfBtn")->isEnabled());

    verifyCell(0, address, device.ip);
    verifyCell(1, maskAndGateway, device.netmask);
    verifyCell(2, maskAndGateway, device.gateway);
    QCOMPARE(dhcpBox()->isEnabled(), boxEnabled);
    QCOMPARE(dhcpBox()->isChecked(), boxChecked);
    // The box carries the text "N.A." exactly when it cannot be used; an enabled box has no text.
    QCOMPARE(dhcpBox()->text(), boxEnabled ? QString() : QStringLiteral("N.A."));
}

// Switches DHCP off and on again without saving. Only the lock and the colour may change: the
// three values must stay as the device reported them, since they are also what Save sends when
// DHCP is on.
void TestConfigPage::dhcpToggleLocksAndUnlocks() {
    const Device_t device = makeDevice(QStringLiteral("1100"), QStringLiteral("1"));
    window->showDevices({device});
    selectDevice(0);
    QVERIFY(dhcpBox()->isChecked());
    verifyCell(0, Cell::Locked, device.ip);

    dhcpBox()->setChecked(false);
    verifyCell(0, Cell::Editable, device.ip);
    verifyCell(1, Cell::Editable, device.netmask);
    verifyCell(2, Cell::Editable, device.gateway);

    dhcpBox()->setChecked(true);
    verifyCell(0, Cell::Locked, device.ip);
    verifyCell(1, Cell::Locked, device.netmask);
    verifyCell(2, Cell::Locked, device.gateway);
}

void TestConfigPage::saveWithoutSelection() {
    window->showDevices({makeDevice(QStringLiteral("1100"))});
    selectDevice(0);
    // A scan empties the table and its selection; Save stays enabled.
    window->showDevices({});
    auto* save = child<QPushButton>("saveConfBtn");
    QVERIFY(save->isEnabled());
    // The answerer has to exist before the click. The message box opens and is answered while
    // click() is still running, so the recorded titles and texts are complete once it returns.
    BoxAnswerer boxes;
    save->click();
    // Comparing the whole list checks the number of boxes as well as the title: a second box would
    // make the test fail.
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Save Network Configuration")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("ERROR: no devices selected!")});
    // value(0) gives a default when no box was recorded, so a missing box shows up as a failed
    // comparison and not as an access outside the list.
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    QVERIFY(save->isEnabled());
    QVERIFY(child<QPushButton>("scanBtn")->isEnabled());
    QCOMPARE(devicesTable()->rowCount(), 0);
}

// Row is the table row the text is typed into, and named is a part of the message that must appear
// in the error box. Several rows expect the reason as well as the value, so that a refusal for
// another reason does not pass.
void TestConfigPage::refusedValueIsNamedAndNothingHappens_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("named");
    QTest::newRow("address abc") << "1100" << 0 << "abc"
                                 << "new IP address \"abc\"";
    QTest::newRow("gateway 0.0.0.0") << "2100" << 2 << "0.0.0.0"
                                     << "new gateway \"0.0.0.0\"";
    QTest::newRow("mask 255.255.255.255") << "3100" << 1 << "255.255.255.255"
                                          << "new subnet mask \"255.255.255.255\"";
    QTest::newRow("bridge address empty") << "4100" << 0 << ""
                                          << "new IP address \"\"";
    QTest::newRow("loopback address") << "1100" << 0 << "127.0.0.1"
                                      << "new IP address \"127.0.0.1\" is a loopback address";
    QTest::newRow("gateway in 0/8") << "2100" << 2 << "0.77.0.115"
                                    << "new gateway \"0.77.0.115\" is in 0.0.0.0/8";
    QTest::newRow("broadcast address of the subnet") << "3100" << 0 << "10.66.255.255"
                                                     << "is the broadcast address of the subnet 10.66.0.0/16";
    // The test places the neighbour with code 1200 at 10.66.0.200. Its MAC 02:00:00:00:12:00
    // follows from the code through makeDevice.
    QTest::newRow("address of another device") << "1100" << 0 << "10.66.0.200"
                                               << "is the address of 02:00:00:00:12:00 (G1200 at 10.66.0.200)";
    QTest::newRow("bridge ending like another bridge")
        << "4100" << 0 << "10.66.0.141"
        << "and the serial bridge 00:20:4A:42:42:41 (G4200 at 10.66.0.66) both end in 42:41";
}

// A refused value is named, nothing is sent, the page keeps what the user typed and no scan replaces the table.
void TestConfigPage::refusedValueIsNamedAndNothingHappens() {
    QFETCH(QString, code);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, named);

    // A neighbour at 10.66.0.200, and a bridge whose MAC ends like that of the xPort below.
    Device_t bridge = makeDevice(QStringLiteral("4200"));
    bridge.mac = QStringLiteral("00:20:4A:42:42:41");
    Device_t device = makeDevice(code);
    // Only the rows for the bridge get the clashing MAC. The other devices keep the one from
    // makeDevice, so the similar ending cannot be the reason for their refusal.
    if (code == QLatin1String("4100"))
        device.mac = QStringLiteral("00:20:4A:41:42:41");
    Device_t neighbour = makeDevice(QStringLiteral("1200"));
    neighbour.ip = QStringLiteral("10.66.0.200");
    window->showDevices({device, neighbour, bridge});
    selectDevice(0);
    // Sets the item's text directly, without opening an editor. That is enough here, as Save reads
    // the cell; typeIntoCell is the way that goes through the keyboard.
    configTable()->item(row, 1)->setText(typed);
    // Throws away what was captured before, so that the emptiness check after the click speaks
    // only of this Save.
    takeCaptured();
    BoxAnswerer boxes;
    child<QPushButton>("saveConfBtn")->click();
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Save Network Configuration")});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    QVERIFY2(boxes.texts.value(0).contains(named), qPrintable(boxes.texts.value(0)));
    QCOMPARE(configTable()->item(row, 1)->text(), typed);
    // A rescan would have replaced these three made-up devices with what the lab answers, so the
    // unchanged counts show that none took place.
    QCOMPARE(window->deviceList().size(), 3);
    QCOMPARE(devicesTable()->rowCount(), 3);
    QVERIFY(takeCaptured().isEmpty());
    QVERIFY(child<QPushButton>("saveConfBtn")->isEnabled());
    QVERIFY(child<QPushButton>("scanBtn")->isEnabled());
    QVERIFY(devicesTable()->isEnabled());
}

// With every interface deselected and no current address to send to, nothing can leave: saying "wait" and
// rescanning would report a failure as success.
void TestConfigPage::nothingSentIsReported() {
    const journal::Options journalOptions = window->changeJournal().options();
    // Counts the entries already present, because other tests write to the journal too. Everything
    // from this position on was added by this test.
    const qsizetype journaled = journal::read(journalOptions).entries.size();
    // The first half of the setup: without a ticked interface there is nothing to broadcast on.
    // The choice only takes effect when the dialog's save button is pressed.
    child<QAction>("actionSelect_network_interfaces")->trigger();
    auto* interfaces = window->findChild<NetworkInterfaces*>();
    QVERIFY(interfaces);
    auto* list = interfaces->findChild<QTableWidget*>(QStringLiteral("tableInterfaces"));
    QVERIFY(list->rowCount() > 0);
    for (int row = 0; row < list->rowCount(); ++row)
        qobject_cast<QCheckBox*>(list->cellWidget(row, 0))->setChecked(false);
    interfaces->findChild<QPushButton*>(QStringLiteral("saveNetworksBtn"))->click();

    Device_t device = makeDevice(QStringLiteral("1100"));
    // The second half of the setup: a text that is no address leaves no current address to send to
    // directly. With only one of the two conditions a datagram could still go out.
    device.ip = QStringLiteral("Unknown");
    window->showDevices({device});
    selectDevice(0);
    configTable()->item(0, 1)->setText(QStringLiteral("10.66.0.50"));
    BoxAnswerer boxes;
    child<QPushButton>("saveConfBtn")->click();
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Save Network Configuration")});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    QVERIFY2(boxes.texts.value(0).startsWith(QStringLiteral("Nothing was sent")), qPrintable(boxes.texts.value(0)));
    // The journal keeps the change as failed.
    const QList<journal::Entry> entries = journal::read(journalOptions).entries.mid(journaled);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().mac, device.mac);
    QCOMPARE(entries.constFirst().result, journal::Result::Failed);
    // The journal must give the same reason as the error box, word for word, so that a later
    // reader sees what the user was told.
    QCOMPARE(entries.constFirst().reason, boxes.texts.value(0));
    QCOMPARE(window->deviceList().size(), 1);
    QVERIFY(child<QPushButton>("saveConfBtn")->isEnabled());
    QVERIFY(child<QPushButton>("scanBtn")->isEnabled());
}

void TestConfigPage::hiddenSelectionIsCleared_data() {
    QTest::addColumn<bool>("byFilter");
    QTest::newRow("search") << false;
    QTest::newRow("family filter") << true;
}

// A search or a filter that hides the selected row leaves no device selected: the pages say so, and Save has no
// device to change.
void TestConfigPage::hiddenSelectionIsCleared() {
    // The same checks run for both ways of hiding a row. The power supply is selected while still
    // visible; then either the family filter or a search for the other device's MAC takes it out
    // of view.
    QFETCH(bool, byFilter);
    const Device_t powerSupply = makeDevice(QStringLiteral("1100"));
    const Device_t beamline = makeDevice(QStringLiteral("2100"));
    window->showDevices({powerSupply, beamline});
    child<QPushButton>("configBtn")->click();
    // Applying the filter has to come before the selection, so that the later change of the combo
    // box is what hides the selected row.
    if (byFilter)
        child<QAction>("actionApply_Filter")->trigger();
    selectDevice(0);
    // The heading on both pages is the group on the first line, then the MAC and address on the
    // second. It is checked before the row is hidden, so that the later "No device selected" is
    // known to be a change.
    const QString heading = QStringLiteral("G1100\n%1 · %2").arg(powerSupply.mac, powerSupply.ip);
    QCOMPARE(child<QLabel>("labelConfigureDevice")->text(), heading);
    QCOMPARE(child<QLabel>("labelInfoDevice")->text(), heading);

    if (byFilter)
        child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(1);
    else
        child<QLineEdit>("lineEditSearch")->setText(beamline.mac);
    // Row 0 is the power supply. Qt keeps the selection of a row that is merely hidden, so the
    // window has to clear both the current item and the selection itself, which the next two
    // checks ask for.
    QVERIFY(devicesTable()->isRowHidden(0));
    QCOMPARE(devicesTable()->currentItem(), nullptr);
    QVERIFY(devicesTable()->selectedItems().isEmpty());
    QCOMPARE(child<QLabel>("labelConfigureDevice")->text(), QStringLiteral("No device selected"));
    QCOMPARE(child<QLabel>("labelInfoDevice")->text(), QStringLiteral("No device selected"));
    for (int row = 0; row < 3; ++row)
        verifyCell(row, Cell::Unknown, QString());
    QCOMPARE(child<QTableWidget>("tableInfo")->rowCount(), 0);

    BoxAnswerer boxes;
    // Save answers just as it does after a scan has emptied the table: the hidden device must not
    // be changed without the user seeing it.
    child<QPushButton>("saveConfBtn")->click();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("ERROR: no devices selected!")});
}

void TestConfigPage::headingShowsDeviceTextPlainly() {
    Device_t device = makeDevice(QStringLiteral("1100"));
    // A group name as a device could report it, with markup, an escape character and a bell
    // character. The expected heading keeps the tags as visible text and shows each of the two
    // control characters as a question mark, so ESC[2J followed by BEL becomes ?[2J?.
    device.group = QStringLiteral("<b>PS</b>\x1b[2J\x07");
    window->showDevices({device});
    selectDevice(0);
    for (const char* name : {"labelConfigureDevice", "labelInfoDevice"}) {
        auto* label = child<QLabel>(name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>PS</b>?[2J?\n%1 · %2").arg(device.mac, device.ip));
    }
}

void TestConfigPage::tableDialogRowsAndCells() {
    Device_t hidden = makeDevice(QStringLiteral("3100"));
    hidden.ip = QStringLiteral("10.66.0.9");
    const QList<Device_t> list{makeDevice(QStringLiteral("1100")), makeDevice(QStringLiteral("2100")), hidden};
    window->showDevices(list);
    // The family filter hides rows of the window, never of the dialog.
    child<QAction>("actionApply_Filter")->trigger();
    selectDevice(0);

    child<QAction>("actionAdvanced_network_config")->trigger();
    auto* dialog = window->findChild<NewNetwSettings*>();
    QVERIFY(dialog);
    // The dialog must not block the main window, since the user may go on working there and may
    // open further dialogs.
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Device(s) Network Configuration"));
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    QCOMPARE(table->rowCount(), 3);
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers,
             (QStringList{"Family", "Serial Number", "MAC Address", "IP Address", "Subnet Mask", "Gateway", "DHCP"}));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 7; ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            // Columns 3 to 5 hold address, mask and gateway. The other four identify the device or
            // show its DHCP flag, and must be both grey and read-only.
            const bool editable = column >= 3 && column <= 5;
            QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
            QCOMPARE(item->flags().testFlag(Qt::ItemIsEditable), editable);
            QCOMPARE(item->foreground().color() == kGrey && item->foreground().style() != Qt::NoBrush, !editable);
        }
    }
    // The DHCP flag each device reports, which Apply switches off.
    QStringList dhcp;
    for (int row = 0; row < 3; ++row)
        dhcp << table->item(row, 6)->text();
    QCOMPARE(dhcp, (QStringList{"OFF", "OFF", "OFF"}));

    // Sorting by address keeps each device's values in one row, and 10.66.0.9 sorts by value, after 10.66.0.17.
    table->sortByColumn(3, Qt::DescendingOrder);
    const QList<QStringList> rows = dialog->readTable();
    QCOMPARE(rows.first().at(3), QStringLiteral("10.66.0.33"));
    QCOMPARE(rows.last().at(3), QStringLiteral("10.66.0.9"));
    // The MAC in column 2 is the key that ties a sorted row back to its device. Each row of
    // readTable has six values and leaves out the DHCP column, as the comparison with a six-part
    // list shows.
    for (const QStringList& row : rows) {
        const auto device =
            std::find_if(list.begin(), list.end(), [&row](const Device_t& d) { return d.mac == row.at(2); });
        QVERIFY(device != list.end());
        QCOMPARE(row, (QStringList{device->group, device->serialNumber, device->mac, device->ip, device->netmask,
                                   device->gateway}));
    }

    // A further use opens a further dialog.
    child<QAction>("actionAdvanced_network_config")->trigger();
    QCOMPARE(window->findChildren<NewNetwSettings*>().size(), 2);
}

// Guards against sending by accident from the keyboard: Space on a focused Apply does nothing,
// while Return on the focused Cancel closes the dialog.
void TestConfigPage::tableDialogKeyRule() {
    window->showDevices({makeDevice(QStringLiteral("1100"))});
    child<QAction>("actionAdvanced_network_config")->trigger();
    auto* dialog = window->findChild<NewNetwSettings*>();
    // Keyboard focus is only given to widgets of an active window, so without this wait the focus
    // checks below could fail for reasons that have nothing to do with the rule tested.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    // An autoDefault button in a dialog is pressed by Return even when the focus is elsewhere, for
    // example in a cell. Both buttons must have this turned off.
    QVERIFY(!apply->autoDefault() && !cancel->autoDefault());
    QCOMPARE(apply->iconSize(), QSize(24, 24));
    QSignalSpy applied(dialog, &NewNetwSettings::signalApplyChanges);
    apply->setFocus();
    QTRY_VERIFY(apply->hasFocus());
    QTest::keyClick(apply, Qt::Key_Space);
    QCOMPARE(applied.count(), 0);

    // The pointer turns null when the dialog is deleted. Deletion can wait for the event loop,
    // which is why the check after the key press keeps trying for a while.
    QPointer<NewNetwSettings> watched(dialog);
    cancel->setFocus();
    QTRY_VERIFY(cancel->hasFocus());
    QTest::keyClick(cancel, Qt::Key_Return);
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(applied.count(), 0);
}

// The rescan after Apply processes events, so the user may close the dialog by its frame meanwhile: it must
// outlive the handling of its own Apply.
void TestConfigPage::tableDialogClosedDuringItsRescan() {
    window->showDevices({makeDevice(QStringLiteral("1100")), makeDevice(QStringLiteral("2100"))});
    child<QAction>("actionAdvanced_network_config")->trigger();
    QPointer<NewNetwSettings> dialog(window->findChild<NewNetwSettings*>());
    QVERIFY(dialog);

    // The context of both connections. When the function returns, also after a failed check, its
    // destruction ends them, so a dialog deleted later in cleanup does not write to variables that
    // no longer exist.
    QObject scope;
    // True only while the click on Apply is being handled. The handler for the dialog's
    // destruction copies it, which records whether the dialog was deleted inside its own Apply.
    bool applying = false;
    bool deletedWhileApplying = false;
    bool closedWhileApplying = false;
    connect(dialog, &QObject::destroyed, &scope, [&] { deletedWhileApplying = applying; });
    BoxAnswerer boxes;
    QTimer closer;
    // Looks every 10 ms for the moment to close the dialog: a box has been answered, the dialog is
    // still visible and its Apply button is disabled. Once closed, the dialog is no longer
    // visible, so the condition does not hold again.
    connect(&closer, &QTimer::timeout, &scope, [&] {
        // Once the send has been confirmed: during the rescan.
        if (!boxes.titles.isEmpty() && dialog && dialog->isVisible() &&
            !dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->isEnabled())
            closedWhileApplying = dialog->close();
    });
    closer.start(10);
    dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"))->item(0, 3)->setText(QStringLiteral("10.66.0.99"));
    applying = true;
    // This call covers the confirmation, the sending, the rescan and the result box, and returns
    // only when they are done. The timer fires in between because the handling processes events.
    dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
    applying = false;
    closer.stop();

    // The box at position 0 is the confirmation and the one at position 1 the result. The result
    // still appears although the dialog was closed meanwhile.
    QCOMPARE(boxes.titles.value(1), QStringLiteral("Device(s) Network Configuration"));
    QVERIFY(!window->deviceList().isEmpty());
    // Without this check the test would pass if the timer never found its moment. Then the dialog
    // would not have been closed and the next line would prove nothing.
    QVERIFY(closedWhileApplying);
    QVERIFY(!deletedWhileApplying);
    QTRY_VERIFY(dialog.isNull());
}

// Escape, the frame's close button and Cancel ask before unsent edits go; without edits they close at once.
void TestConfigPage::tableDialogAsksBeforeDiscardingEdits() {
    window->showDevices({makeDevice(QStringLiteral("1100")), makeDevice(QStringLiteral("2100"))});
    QPointer<NewNetwSettings> dialog(openTableDialog());
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"))->item(1, 3)->setText(QStringLiteral("10.66.0.99"));
    const QList<QStringList> edited = dialog->readTable();

    {
        // Answers the question with Cancel. The answerers live in blocks of their own, so each one
        // has ended before the next starts and records only its own boxes.
        BoxAnswerer boxes(QMessageBox::Cancel);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Device(s) Network Configuration")});
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Discard the changes to 1 device?")});
        QCOMPARE(boxes.icons.value(0), QMessageBox::Question);
    }
    QVERIFY(dialog && dialog->isVisible());
    {
        BoxAnswerer boxes(QMessageBox::Cancel);
        // QWidget::close returns false when the close event was refused. This takes the path of
        // the frame's close button, where the block above used Escape.
        QVERIFY(!dialog->close());
        QCOMPARE(boxes.texts.size(), 1);
    }
    QVERIFY(dialog && dialog->isVisible());
    // Compares the whole table, so being asked twice must have changed neither the edited cell nor
    // another one.
    QCOMPARE(dialog->readTable(), edited);

    {
        BoxAnswerer boxes(QMessageBox::Discard);
        dialog->findChild<QPushButton*>(QStringLiteral("closeBtn"))->click();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Discard the changes to 1 device?")});
    }
    QTRY_VERIFY(dialog.isNull());

    QPointer<NewNetwSettings> untouched(openTableDialog());
    QVERIFY(QTest::qWaitForWindowActive(untouched));
    // Records whether a box appears. If one did, it would be answered and listed, so the test
    // would end with a failed check and not wait for a user.
    BoxAnswerer none;
    QTest::keyClick(untouched, Qt::Key_Escape);
    QTRY_VERIFY(untouched.isNull());
    QVERIFY(none.titles.isEmpty());
}

// Presses the scan button and relies on the click returning only after the scan has finished,
// which the second check of the button confirms. The device list is replaced meanwhile, so indexes
// and pointers obtained before the call must be fetched again. Failures return from this helper
// only.
void TestConfigPage::scan() {
    auto* button = child<QPushButton>("scanBtn");
    QVERIFY(button->isEnabled());
    button->click();
    QVERIFY(button->isEnabled());
    QVERIFY(!window->deviceList().isEmpty());
}

// Gives the position that selectDevice expects, or -1 when the last scan did not find the device.
// MACs are compared as text, so the spelling has to match, including upper and lower case.
int TestConfigPage::indexOfMac(const QString& mac) const {
    const QList<Device_t>& list = window->deviceList();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).mac == mac)
            return i;
    }
    return -1;
}

// Returns a pointer into the window's own list, or null when the device was not found. It holds
// only until the list is next replaced, so the tests call this again after each scan or save;
// journalKeepsEachChangeSent takes a copy for that reason.
const Device_t* TestConfigPage::scannedDevice(const QString& mac) const {
    const int index = indexOfMac(mac);
    return index < 0 ? nullptr : &window->deviceList().at(index);
}

// Ends the program when the code is not in the lab, because a reference has to refer to something
// and a test could not go on without the device. The address it holds is the one from the lab
// file, not one given by an earlier test.
const labsim::LabDevice& TestConfigPage::labDevice(const QString& code) const {
    for (const labsim::LabDevice& device : lab.devices) {
        if (device.code == code)
            return device;
    }
    qFatal("the lab has no %s", qPrintable(code));
}

// Types as a user does: the cell's editor opens, the text replaces what it shows, and pressing Save commits it.
void TestConfigPage::typeIntoCell(int row, const QString& text) {
    QTableWidget* table = configTable();
    table->setFocus();
    table->setCurrentCell(row, 1);
    table->editItem(table->item(row, 1));
    QLineEdit* editor = nullptr;
    // Waits until the editor has the keyboard focus, so that the keys reach it and not the table
    // behind it.
    QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
}

// Uses a real mouse click and not click(), because pressing the mouse moves the focus to the
// button. That makes an open cell editor commit its text before Save reads the table. The caller
// creates the answerer first and can look at its other boxes afterwards.
void TestConfigPage::pressSave(BoxAnswerer& boxes) {
    auto* save = child<QPushButton>("saveConfBtn");
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!boxes.titles.isEmpty());
    QCOMPARE(boxes.titles.first(), QStringLiteral("Save Network Configuration"));
}

// Empties what has been captured so far. Tests call it once just before the action to drop older
// traffic and once after it to get the result. When reading fails the returned list is empty,
// which a check for silence would accept, but the test has by then been marked as failed.
QList<labsim::CapturedDatagram> TestConfigPage::takeCaptured() {
    QString why;
    const auto taken = capture.takeNew(&why);
    if (!taken)
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    return taken.value_or(QList<labsim::CapturedDatagram>{});
}

// Picks the messages meant for one device out of the traffic on one port. A configuration message
// starts with a 12-byte text followed by the six MAC bytes at positions 12 to 17. A bridge message
// is known by its size and has only the last two MAC bytes, at 14 and 15, so it matches other
// devices with the same ending too. The MAC must be readable, since the parsed bytes are used
// without a check.
QList<QByteArray> TestConfigPage::messagesFor(const QList<labsim::CapturedDatagram>& captured, const QString& mac,
                                              quint16 port) {
    const auto bytes = addresses::readMacBytes(mac);
    const QByteArray macBytes(reinterpret_cast<const char*>(bytes->data()), 6);
    QList<QByteArray> found;
    for (const labsim::CapturedDatagram& copy : captured) {
        const QByteArray& data = copy.datagram.data;
        if (copy.datagram.destinationPort != port)
            continue;
        const bool mine =
            port == netconfig::kConfigurationPort
                ? data.startsWith("MIRAvox Set:") && data.mid(12, 6) == macBytes
                : data.size() == netconfig::kBridgeAddressMessageSize && data.mid(14, 2) == macBytes.right(2);
        if (mine)
            found.append(data);
    }
    return found;
}

namespace {

// Reads four bytes in network order as an IPv4 address: 0A 4D 00 70 becomes 10.77.0.112. The tests
// use offsets 20, 24 and 28 for address, mask and gateway in a configuration message, and 16 for
// the address in a bridge message. The caller has to make sure that the message reaches that far.
QString addressAt(const QByteArray& message, int offset) {
    return QHostAddress(qFromBigEndian<quint32>(message.constData() + offset)).toString();
}

} // namespace

// Follows one save from the typed address to the moved device. It compares the page with the
// address from the lab file, so it has to run before another test moves the device with code 1200.
void TestConfigPage::saveReaddressesAPowerSupply() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("1200"));
    scan();
    QVERIFY(scannedDevice(target.mac));
    child<QPushButton>("configBtn")->click();
    selectDevice(indexOfMac(target.mac));
    // The page names the device it acts on.
    QCOMPARE(child<QLabel>("labelConfigureDevice")->text(),
             QStringLiteral("%1\n%2 · %3").arg(scannedDevice(target.mac)->group, target.mac, target.ip.toString()));
    typeIntoCell(0, QStringLiteral("10.77.0.112"));
    takeCaptured(); // earlier traffic

    BoxAnswerer boxes;
    // Declared outside the block that holds the scope object, since the connected function writes
    // to it for as long as that object lives.
    int unlocked = 0;
    {
        const QObject scope;
        countUnlockedScans(scope, unlocked);
        pressSave(boxes);
    }
    QCOMPARE(unlocked, 0);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Wait for the configuration to be applied")});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Information);
    QVERIFY2(boxes.details.value(0).contains(QStringLiteral("takes the address 10.77.0.112")),
             qPrintable(boxes.details.value(0)));
    // The rescan after the box shows the device where it now is, selected again with its new values on the page.
    QTableWidgetItem* current = devicesTable()->currentItem();
    QVERIFY(current);
    // Goes through the stored list index, as the row may have changed with the new address. It
    // shows that the selection followed the device and not the row number.
    QCOMPARE(window->deviceList().at(current->data(Qt::UserRole).toInt()).mac, target.mac);
    QVERIFY(devicesTable()->selectionModel()->isRowSelected(current->row(), {}));
    QCOMPARE(child<QStackedWidget>("stackedWidgetPageRight")->currentWidget(), child<QWidget>("pageConfigure"));
    verifyCell(0, Cell::Editable, QStringLiteral("10.77.0.112"));
    const Device_t* moved = scannedDevice(target.mac);
    QVERIFY(moved);
    QCOMPARE(moved->ip, QStringLiteral("10.77.0.112"));
    // Only the address was typed, so the mask and gateway must come back exactly as the lab file
    // has them, although the message carries all three values.
    QCOMPARE(moved->netmask, target.netmask.toString());
    QCOMPARE(moved->gateway, target.gateway.toString());
    QCOMPARE(moved->dhcp, QStringLiteral("0"));
    QVERIFY(child<QPushButton>("saveConfBtn")->isEnabled());
    QVERIFY(devicesTable()->isEnabled());
    // The window says that the device answered at its new settings.
    QVERIFY2(window->statusBar()->currentMessage().contains(
                 QStringLiteral("%1 answers at 10.77.0.112, mask 255.255.255.0").arg(target.mac)),
             qPrintable(window->statusBar()->currentMessage()));
    QVERIFY2(child<QLabel>("labelConfigureDevice")->text().endsWith(QStringLiteral(" · 10.77.0.112")),
             qPrintable(child<QLabel>("labelConfigureDevice")->text()));
    // An instrument is sent no bridge address message, which every bridge whose MAC ends alike would take.
    const QList<labsim::CapturedDatagram> sent = takeCaptured();
    // Asks for at least one message and not for exactly one. tableDialogSendsOnlyTheEditedRow
    // limits the sending to a single interface before it counts.
    QVERIFY(!messagesFor(sent, target.mac, netconfig::kConfigurationPort).isEmpty());
    for (const labsim::CapturedDatagram& copy : sent)
        QVERIFY(copy.datagram.destinationPort != netconfig::kBridgeAddressPort ||
                copy.datagram.data.size() != netconfig::kBridgeAddressMessageSize);
}

// Saves without typing anything while DHCP is on. The locked values on the page must still be
// sent, and each copy that reached the lab is checked, not just the first.
void TestConfigPage::dhcpOnIsSentWithTheValuesShown() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("1100"));
    // The test depends on this device starting with DHCP on in the lab file; otherwise the locked
    // cells and the last four bytes below would not be what is tested.
    QVERIFY(target.dhcp);
    scan();
    selectDevice(indexOfMac(target.mac));
    QVERIFY(dhcpBox()->isChecked());
    takeCaptured(); // earlier traffic
    BoxAnswerer boxes;
    pressSave(boxes);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Wait for the configuration to be applied")});
    QVERIFY2(boxes.details.value(0).contains(QStringLiteral("DHCP server")), qPrintable(boxes.details.value(0)));

    const QList<QByteArray> sent = messagesFor(takeCaptured(), target.mac, netconfig::kConfigurationPort);
    QVERIFY2(!sent.isEmpty(), "the configuration message reached the lab");
    for (const QByteArray& message : sent) {
        QCOMPARE(message.size(), netconfig::kConfigurationMessageSize);
        QCOMPARE(addressAt(message, 20), target.ip.toString());
        QCOMPARE(addressAt(message, 24), target.netmask.toString());
        QCOMPARE(addressAt(message, 28), target.gateway.toString());
        // The last four bytes hold the DHCP setting: 01 00 00 00 for on, as here, and four zero
        // bytes for off, as in the tests of the recovery device and the bridge.
        QCOMPARE(message.right(4).toHex(), QByteArray("01000000"));
    }
    QCOMPARE(scannedDevice(target.mac)->dhcp, QStringLiteral("1"));
}

// The page locks this device's cells, yet Save is still possible. It must send back the address,
// mask and gateway the device has, with DHCP off.
void TestConfigPage::recoveryDeviceGetsItsStoredValuesWithDhcpOff() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("1F80"));
    scan();
    selectDevice(indexOfMac(target.mac));
    takeCaptured(); // earlier traffic
    BoxAnswerer boxes;
    pressSave(boxes);
    const QList<QByteArray> sent = messagesFor(takeCaptured(), target.mac, netconfig::kConfigurationPort);
    QVERIFY(!sent.isEmpty());
    const QByteArray& message = sent.first();
    QCOMPARE(addressAt(message, 20), target.ip.toString());
    QCOMPARE(addressAt(message, 24), target.netmask.toString());
    QCOMPARE(addressAt(message, 28), target.gateway.toString());
    QCOMPARE(message.right(4).toHex(), QByteArray("00000000"));
}

void TestConfigPage::bridgeGetsAFixedMaskAndGateway() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("4200"));
    scan();
    selectDevice(indexOfMac(target.mac));
    typeIntoCell(0, QStringLiteral("10.77.0.114"));
    takeCaptured(); // earlier traffic
    BoxAnswerer boxes;
    pressSave(boxes);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Wait for the configuration to be applied")});

    const QList<labsim::CapturedDatagram> sent = takeCaptured();
    const QList<QByteArray> configuration = messagesFor(sent, target.mac, netconfig::kConfigurationPort);
    QVERIFY(!configuration.isEmpty());
    const QByteArray& message = configuration.first();
    QCOMPARE(addressAt(message, 20), QStringLiteral("10.77.0.114"));
    QCOMPARE(addressAt(message, 24), QStringLiteral("255.255.255.0"));
    QCOMPARE(addressAt(message, 28), QStringLiteral("192.168.0.1"));
    QCOMPARE(message.right(4).toHex(), QByteArray("00000000"));
    const QList<QByteArray> bridgeAddress = messagesFor(sent, target.mac, netconfig::kBridgeAddressPort);
    QVERIFY(!bridgeAddress.isEmpty());
    QCOMPARE(addressAt(bridgeAddress.first(), 16), QStringLiteral("10.77.0.114"));

    const Device_t* moved = scannedDevice(target.mac);
    QVERIFY(moved);
    QCOMPARE(moved->ip, QStringLiteral("10.77.0.114"));
    // The device must still be recognised as the same kind after taking its new address.
    QCOMPARE(moved->code, QStringLiteral("4200"));
}

// Saves the address the tester already has. Its kind gets another message box than the rest, and
// the scan shows that the fixed mask and gateway were taken even though the address stayed the
// same.
void TestConfigPage::testerIsToldToReboot() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("6100"));
    scan();
    selectDevice(indexOfMac(target.mac));
    BoxAnswerer boxes;
    pressSave(boxes);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("IP changed! reboot device to apply.")});
    // The tester takes the fixed mask and gateway with its address.
    const Device_t* tester = scannedDevice(target.mac);
    QVERIFY(tester);
    QCOMPARE(tester->ip, target.ip.toString());
    QCOMPARE(tester->netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(tester->gateway, QStringLiteral("192.168.0.1"));
}

// Opens a further dialog each time, as earlier ones may still exist. Children are listed in the
// order they were created, so the last one is the new one. The result is null when no dialog
// opened, which callers check or let a wait fail on.
NewNetwSettings* TestConfigPage::openTableDialog() {
    child<QAction>("actionAdvanced_network_config")->trigger();
    const QList<NewNetwSettings*> open = window->findChildren<NewNetwSettings*>();
    return open.isEmpty() ? nullptr : open.last();
}

// Finds the cell by the MAC in column 2, because row numbers change when the table is sorted. The
// result is null for a MAC that is not in the table.
QTableWidgetItem* TestConfigPage::tableCell(NewNetwSettings* dialog, const QString& mac, int column) {
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 2)->text() == mac)
            return table->item(row, column);
    }
    return nullptr;
}

// Each progress signal of a scan is one sample of the firmware button, and the counter grows when
// the button is enabled at that moment. The connection ends when scope is destroyed, so the
// caller's counter has to be declared before scope and outlive it. A result of 0 means the button
// was locked at each sample.
void TestConfigPage::countUnlockedScans(const QObject& scope, int& unlocked) {
    connect(&window->discoveryClient(), &Client::signalUpdateProgressBar, &scope, [this, &unlocked] {
        if (child<QPushButton>("updateFwBtn")->isEnabled())
            ++unlocked;
    });
}

// Column 0 holds the tick box and column 1 the name. Rows with another name are actively unticked,
// so a name that does not occur leaves no interface selected. The last dialog found is used
// because earlier ones may still be children of the window.
void TestConfigPage::selectOnlyInterface(const QString& name) {
    child<QAction>("actionSelect_network_interfaces")->trigger();
    auto* interfaces = window->findChildren<NetworkInterfaces*>().last();
    auto* list = interfaces->findChild<QTableWidget*>(QStringLiteral("tableInterfaces"));
    for (int row = 0; row < list->rowCount(); ++row)
        qobject_cast<QCheckBox*>(list->cellWidget(row, 0))->setChecked(list->item(row, 1)->text() == name);
    interfaces->findChild<QPushButton*>(QStringLiteral("saveNetworksBtn"))->click();
}

// Apply on an untouched table: nothing reaches the lab, and the devices that used DHCP still do.
void TestConfigPage::tableDialogUnchangedSendsNothing() {
    scan();
    QStringList usingDhcp;
    for (const Device_t& device : window->deviceList()) {
        if (device.dhcp == QLatin1String("1"))
            usingDhcp << device.mac;
    }
    // Without a device that uses DHCP the final comparison would loop over nothing and pass
    // without testing anything.
    QVERIFY(!usingDhcp.isEmpty());
    QPointer<NewNetwSettings> dialog(openTableDialog());
    QVERIFY(dialog);
    // An address typed again with a leading zero is no change either.
    QTableWidgetItem* cell = tableCell(dialog, usingDhcp.first(), 3);
    // Turns 10.77.0.x into 10.77.00.x. The text differs but the value is the same, so a comparison
    // of plain text would wrongly count this row as changed.
    cell->setText(cell->text().replace(QLatin1String(".0."), QLatin1String(".00.")));
    takeCaptured(); // the scan's traffic
    {
        BoxAnswerer boxes;
        dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Device(s) Network Configuration")});
        QVERIFY2(boxes.texts.value(0).startsWith(QStringLiteral("Nothing was changed, so nothing was sent.")),
                 qPrintable(boxes.texts.value(0)));
    }
    QVERIFY(takeCaptured().isEmpty());
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->isEnabled());

    // A fresh scan asks the devices themselves. It shows that Apply did not switch DHCP off for
    // devices whose rows were left alone.
    scan();
    for (const QString& mac : std::as_const(usingDhcp))
        QCOMPARE(scannedDevice(mac)->dhcp, QStringLiteral("1"));
}

// One row edited: a confirmation names it, Cancel sends nothing and keeps the edit, and sending reaches that one
// device only, with one configuration message.
void TestConfigPage::tableDialogSendsOnlyTheEditedRow() {
    scan();
    const labsim::LabDevice& dhcpDevice = labDevice(QStringLiteral("1100"));
    const labsim::LabDevice& target = labDevice(QStringLiteral("3100"));
    // Taken from the scan and not from the lab file, since the confirmation names the address the
    // device has now.
    const QString before = scannedDevice(target.mac)->ip;
    const QString after = QStringLiteral("10.77.0.117");
    // Leaves one interface to send on, which is what makes the later demand for exactly one
    // configuration message possible.
    selectOnlyInterface(QStringLiteral("lab0"));
    NewNetwSettings* dialog = openTableDialog();
    QVERIFY(dialog);
    tableCell(dialog, target.mac, 3)->setText(after);
    QCOMPARE(dialog->changedRows().size(), 1);
    takeCaptured(); // the scan's traffic

    {
        BoxAnswerer boxes(QMessageBox::Cancel);
        dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Device(s) Network Configuration")});
        QCOMPARE(boxes.icons.value(0), QMessageBox::Question);
        const QString asked = boxes.texts.value(0);
        QVERIFY2(asked.startsWith(QStringLiteral("1 device will change:")), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("%1: %2 → %3").arg(target.mac, before, after)), qPrintable(asked));
        // The device with DHCP on is in the table but unedited. If the confirmation named it,
        // sending would also switch its DHCP off.
        QVERIFY(!asked.contains(dhcpDevice.mac));
    }
    QVERIFY(takeCaptured().isEmpty());
    QCOMPARE(tableCell(dialog, target.mac, 3)->text(), after);

    QPointer<NewNetwSettings> watched(dialog);
    {
        BoxAnswerer boxes;
        dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
        // Position 0 is the confirmation, answered with consent this time, and position 1 the
        // result shown after the rescan.
        QCOMPARE(boxes.titles.value(1), QStringLiteral("Device(s) Network Configuration"));
        QCOMPARE(boxes.icons.value(1), QMessageBox::Information);
        // What was sent, and how the device answers the rescan that followed.
        const QString result = boxes.texts.value(1);
        QVERIFY2(result.startsWith(QStringLiteral("The new settings were sent to 1 device.")), qPrintable(result));
        QVERIFY2(result.contains(QStringLiteral("At their new settings in the new scan:\n%1 answers at %2, mask")
                                     .arg(target.mac, after)),
                 qPrintable(result));
    }
    QTRY_VERIFY(watched.isNull());
    const QList<labsim::CapturedDatagram> sent = takeCaptured();
    QList<QByteArray> configurations;
    for (const labsim::CapturedDatagram& copy : sent) {
        if (copy.datagram.data.startsWith("MIRAvox Set:"))
            configurations << copy.datagram.data;
    }
    QCOMPARE(configurations.size(), 1);
    // The first list holds configuration messages for whatever device, the second only those for
    // the target. Equal lists mean that the single message was for the edited device.
    QCOMPARE(configurations, messagesFor(sent, target.mac, netconfig::kConfigurationPort));
    QCOMPARE(addressAt(configurations.first(), 20), after);
    // A current transducer is no serial bridge: no bridge address message, which bridges alike would take.
    QCOMPARE(messagesFor(sent, target.mac, netconfig::kBridgeAddressPort).size(), 0);

    // The rescan after the box shows the device moved and the DHCP device as it was.
    QCOMPARE(scannedDevice(target.mac)->ip, after);
    QCOMPARE(scannedDevice(dhcpDevice.mac)->dhcp, QStringLiteral("1"));
}

// A refused cell sends nothing at all, names every refused cell, and the dialog stays open with every edit.
void TestConfigPage::tableDialogRefusedCellSendsNothing() {
    scan();
    const QString slipMac = labDevice(QStringLiteral("2100")).mac;
    const QString maskMac = labDevice(QStringLiteral("1200")).mac;
    const QString goodMac = labDevice(QStringLiteral("1900")).mac;
    const QString sameMac = labDevice(QStringLiteral("3100")).mac;
    NewNetwSettings* dialog = openTableDialog();
    QVERIFY(dialog);
    tableCell(dialog, slipMac, 3)->setText(QStringLiteral("10.77.0.1166"));
    tableCell(dialog, maskMac, 4)->setText(QStringLiteral("255.255.256.0"));
    tableCell(dialog, goodMac, 3)->setText(QStringLiteral("10.77.0.120"));
    // One new address for two devices, written another way.
    tableCell(dialog, sameMac, 3)->setText(QStringLiteral("10.77.000.120"));
    const QList<QStringList> edited = dialog->readTable();
    takeCaptured(); // the scan's traffic

    BoxAnswerer boxes;
    dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Device(s) Network Configuration")});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
    const QString said = boxes.texts.value(0);
    QVERIFY2(said.startsWith(QStringLiteral("Nothing was sent: 3 cells cannot be used.")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("%1, IP Address \"10.77.0.1166\": not four numbers from 0 to 255 "
                                          "separated by dots")
                               .arg(slipMac)),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("%1, Subnet Mask \"255.255.256.0\"").arg(maskMac)), qPrintable(said));
    // The later of the two rows in the table is the one refused.
    QVERIFY2(said.contains(QStringLiteral("%1, IP Address \"10.77.000.120\": %2 is given this address as well")
                               .arg(sameMac, goodMac)) ||
                 said.contains(QStringLiteral("%1, IP Address \"10.77.0.120\": %2 is given this address as well")
                                   .arg(goodMac, sameMac)),
             qPrintable(said));

    QVERIFY(takeCaptured().isEmpty());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->readTable(), edited);
    QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->isEnabled());
    QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("closeBtn"))->isEnabled());
    QVERIFY(tableCell(dialog, maskMac, 4)->toolTip().startsWith(QStringLiteral("Cannot be sent: ")));
    // Exactly one of the two cells may carry a tooltip. The test leaves open which one, because
    // that depends on the order of the rows.
    QVERIFY(tableCell(dialog, goodMac, 3)->toolTip().isEmpty() != tableCell(dialog, sameMac, 3)->toolTip().isEmpty());
    // The list still has as many devices as the lab, which would fail if the refused Apply had
    // emptied it.
    QCOMPARE(window->deviceList().size(), lab.devices.size());
}

namespace {

// The colour the table paints at the left edge of a cell, clear of its centred text.
QRgb paintedBehind(QTableWidget* table, QTableWidgetItem* item) {
    // The rectangle is given in coordinates of the viewport, which is why the viewport is grabbed
    // and not the whole table with its headers.
    const QRect cell = table->visualItemRect(item);
    return table->viewport()->grab().toImage().pixel(cell.left() + 4, cell.center().y());
}

} // namespace

// A cell is checked as it is typed: the editor and then the cell take a colour from the palette in use and a
// tooltip that names the problem; typing it right clears both.
void TestConfigPage::tableDialogMarksCellsAsTyped() {
    window->showDevices({makeDevice(QStringLiteral("1100")), makeDevice(QStringLiteral("2100"))});
    NewNetwSettings* dialog = openTableDialog();
    // The colours are read from painted pixels, so the window has to be on the screen before the
    // first sample is taken.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    QTableWidgetItem* mask = table->item(1, 4);
    const QRgb untouched = paintedBehind(table, mask);

    table->editItem(mask);
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = table->findChild<QLineEdit*>()) != nullptr);
    editor->selectAll();
    // Replaces the whole text with three numbers and a trailing dot, which is not yet an address.
    // The mark must appear in the open editor before the value is committed.
    QTest::keyClicks(editor, QStringLiteral("255.255.0."));
    QCOMPARE(editor->palette().color(QPalette::Base), refusedBackground(table->palette()));
    QVERIFY(editor->toolTip().contains(QStringLiteral("not four numbers")));
    QTest::keyClicks(editor, QStringLiteral("0"));
    // The attribute is set while a widget has a palette of its own. Its absence shows that the
    // editor went back to the inherited colours and was not just given a similar one.
    QVERIFY(!editor->testAttribute(Qt::WA_SetPalette));
    QVERIFY(editor->toolTip().isEmpty());
    QTest::keyClicks(editor, QStringLiteral("0"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(mask->text(), QStringLiteral("255.255.0.00"));
    QVERIFY(mask->toolTip().isEmpty());

    mask->setText(QStringLiteral("255.255.0"));
    QCOMPARE(mask->toolTip(), QStringLiteral("Cannot be sent: not four numbers from 0 to 255 separated by dots"));
    QCOMPARE(paintedBehind(table, mask), refusedBackground(table->palette()).rgb());
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("labelWait"))->text().startsWith(QStringLiteral("1 cell")));
    // The other cells of a changed row count as well: an empty gateway cannot be sent with it.
    table->item(1, 5)->setText(QString());
    // The two are the mask with three numbers and the emptied gateway in the same row. Row 0 is
    // untouched and adds none.
    QCOMPARE(dialog->refusedCells().size(), 2);

    // A value changed and sendable stays marked as edited until it is sent: its own colour, and bold.
    QTableWidgetItem* gateway = table->item(0, 5);
    const QRgb gatewayUntouched = paintedBehind(table, gateway);
    gateway->setText(QStringLiteral("10.66.0.253"));
    QTRY_COMPARE(paintedBehind(table, gateway), editedBackground(table->palette()).rgb());
    QVERIFY(gateway->toolTip().isEmpty());
    QVERIFY(editedBackground(table->palette()).rgb() != refusedBackground(table->palette()).rgb());

    // Another palette, another shade: the marks are painted from the palette in use.
    const QColor lightMark = refusedBackground(table->palette());
    child<QAction>("actionThemeDark")->trigger();
    // Light text means that the dark palette has reached the table. The colours below are read
    // only after that.
    QTRY_VERIFY(table->palette().color(QPalette::Text).lightness() > 128);
    QVERIFY(refusedBackground(table->palette()) != lightMark);
    QCOMPARE(paintedBehind(table, mask), refusedBackground(table->palette()).rgb());
    QCOMPARE(paintedBehind(table, gateway), editedBackground(table->palette()).rgb());
    // Goes back before the last checks, which compare with pixels sampled under the first palette.
    child<QAction>("actionThemeSystem")->trigger();

    // The values makeDevice gave are typed again. Edits are judged against the device's own
    // values, so the marks must go, the label must become empty and no row may count as changed.
    gateway->setText(QStringLiteral("10.66.0.254"));
    QTRY_COMPARE(paintedBehind(table, gateway), gatewayUntouched);
    mask->setText(QStringLiteral("255.255.0.0"));
    table->item(1, 5)->setText(QStringLiteral("10.66.0.254"));
    QVERIFY(mask->toolTip().isEmpty());
    QTRY_COMPARE(paintedBehind(table, mask), untouched);
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("labelWait"))->text().isEmpty());
    QVERIFY(dialog->changedRows().isEmpty());
}

// Three devices readdressed at once after sorting by address; the devices left alone keep their settings.
void TestConfigPage::tableDialogReaddressesSeveralDevices() {
    scan();
    const QStringList moving{labDevice(QStringLiteral("2100")).mac, labDevice(QStringLiteral("3100")).mac,
                             labDevice(QStringLiteral("1900")).mac};

    NewNetwSettings* dialog = openTableDialog();
    QVERIFY(dialog);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    QCOMPARE(table->rowCount(), window->deviceList().size());
    // Sorting by the column that is about to be edited is the hard case: each typed address can
    // move its row while the others are still to be edited.
    table->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    for (int row = 1; row < table->rowCount(); ++row) {
        QVERIFY(QHostAddress(table->item(row - 1, 3)->text()).toIPv4Address() <=
                QHostAddress(table->item(row, 3)->text()).toIPv4Address());
    }
    // An edit in the sorted column moves its row at once: find the cells first, then type.
    QList<QTableWidgetItem*> cells(moving.size(), nullptr);
    for (int row = 0; row < table->rowCount(); ++row) {
        const int moved = moving.indexOf(table->item(row, 2)->text());
        if (moved >= 0)
            cells[moved] = table->item(row, 3);
    }
    for (int i = 0; i < cells.size(); ++i) {
        // Fails when one of the three devices was not in the scan, before its null pointer would
        // be used.
        QVERIFY(cells.at(i));
        cells.at(i)->setText(QStringLiteral("10.77.0.%1").arg(130 + i));
    }

    QPointer<NewNetwSettings> watched(dialog);
    {
        BoxAnswerer boxes;
        int unlocked = 0;
        {
            const QObject scope;
            countUnlockedScans(scope, unlocked);
            dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
        }
        QCOMPARE(unlocked, 0);
        QVERIFY2(boxes.texts.value(0).startsWith(QStringLiteral("3 devices will change:")),
                 qPrintable(boxes.texts.value(0)));
        QCOMPARE(boxes.titles.value(1), QStringLiteral("Device(s) Network Configuration"));
        QVERIFY2(boxes.texts.value(1).startsWith(QStringLiteral("The new settings were sent to 3 devices.")),
                 qPrintable(boxes.texts.value(1)));
        // Each device must be named with its own new address. This would show if sorting had mixed
        // up the rows between typing and sending.
        for (int i = 0; i < moving.size(); ++i)
            QVERIFY2(boxes.texts.value(1).contains(
                         QStringLiteral("%1 answers at 10.77.0.%2,").arg(moving.at(i)).arg(130 + i)),
                     qPrintable(boxes.texts.value(1)));
        QCOMPARE(boxes.icons.value(1), QMessageBox::Information);
    }
    QTRY_VERIFY(watched.isNull());

    for (int i = 0; i < moving.size(); ++i) {
        const Device_t* device = scannedDevice(moving.at(i));
        QVERIFY2(device, qPrintable(moving.at(i)));
        QCOMPARE(device->ip, QStringLiteral("10.77.0.%1").arg(130 + i));
    }
    // A device left alone in the same table keeps DHCP on, so sending three rows did not touch the
    // others.
    QCOMPARE(scannedDevice(labDevice(QStringLiteral("1100")).mac)->dhcp, QStringLiteral("1"));
}

// The page's Save and the table dialog's rows each leave one entry with the values before and after, and whether
// the device answers at them; a value refused before anything is sent leaves none.
void TestConfigPage::journalKeepsEachChangeSent() {
    const journal::Options options = window->changeJournal().options();
    // Reads the journal again on each call, so it sees what was written since the last one.
    const auto entries = [&options] { return journal::read(options).entries; };
    const qsizetype before = entries().size();
    const labsim::LabDevice& paged = labDevice(QStringLiteral("1200"));
    scan();
    // A copy, because the save below rescans and replaces the list the pointer leads into. The
    // group and old address are needed afterwards.
    const Device_t shown = *scannedDevice(paged.mac);
    selectDevice(indexOfMac(paged.mac));
    // Not an address, so Save refuses it before sending. The entry count must stay the same, which
    // also leaves the position of the next entry at before.
    configTable()->item(0, 1)->setText(QStringLiteral("10.77.0.1x"));
    {
        BoxAnswerer refused;
        pressSave(refused);
    }
    QCOMPARE(entries().size(), before);
    configTable()->item(0, 1)->setText(QStringLiteral("10.77.0.122"));
    {
        BoxAnswerer boxes;
        pressSave(boxes);
    }
    QList<journal::Entry> made = entries().mid(before);
    QCOMPARE(made.size(), 1);
    const journal::Entry& saved = made.constFirst();
    QCOMPARE(saved.action, journal::Action::Configuration);
    QCOMPARE(saved.program, QStringLiteral("kelvora"));
    QCOMPARE(saved.result, journal::Result::Succeeded);
    QCOMPARE(saved.mac, paged.mac);
    QCOMPARE(saved.model, shown.group);
    QCOMPARE(saved.serialNumber, paged.serial);
    // The address comes from the scan, as earlier tests may have moved the device. Mask, gateway
    // and DHCP are written out and so depend on the earlier tests leaving them unchanged.
    QCOMPARE(saved.before, (journal::DeviceValues{shown.ip, "255.255.255.0", "10.77.0.254", "0", {}}));
    QCOMPARE(saved.after, (journal::DeviceValues{"10.77.0.122", "255.255.255.0", "10.77.0.254", "0", {}}));

    // Two rows of the table: one entry each, the rows left alone none.
    const auto ignoring = std::find_if(lab.devices.cbegin(), lab.devices.cend(), [](const labsim::LabDevice& device) {
        return device.faults.ignoreConfiguration;
    });
    QVERIFY(ignoring != lab.devices.cend());
    NewNetwSettings* dialog = openTableDialog();
    QVERIFY(dialog);
    tableCell(dialog, paged.mac, 3)->setText(QStringLiteral("10.77.0.123"));
    tableCell(dialog, ignoring->mac, 3)->setText(QStringLiteral("10.77.0.124"));
    QPointer<NewNetwSettings> watched(dialog);
    {
        BoxAnswerer boxes;
        dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
    }
    QTRY_VERIFY(watched.isNull());
    // Skips the one entry the page's Save made, so only the two rows of the table are left.
    made = entries().mid(before + 1);
    QCOMPARE(made.size(), 2);
    // The order of the two entries is not laid down, so both are first checked to belong to an
    // edited device and then found by MAC.
    for (const journal::Entry& entry : std::as_const(made)) {
        QVERIFY2(entry.mac == paged.mac || entry.mac == ignoring->mac, qPrintable(entry.mac));
        QCOMPARE(entry.action, journal::Action::Configuration);
    }
    const auto moved = std::find_if(made.cbegin(), made.cend(),
                                    [&paged](const journal::Entry& entry) { return entry.mac == paged.mac; });
    QCOMPARE(moved->before.ip, QStringLiteral("10.77.0.122"));
    QCOMPARE(moved->after.ip, QStringLiteral("10.77.0.123"));
    QCOMPARE(moved->result, journal::Result::Succeeded);
    const auto kept = std::find_if(made.cbegin(), made.cend(),
                                   [&paged](const journal::Entry& entry) { return entry.mac != paged.mac; });
    // Sending alone does not count as success: the device did not answer at the new address, so
    // the entry is a failure. It still keeps the address that was asked for, and the reason names
    // where the device really answers.
    QCOMPARE(kept->result, journal::Result::Failed);
    QCOMPARE(kept->after.ip, QStringLiteral("10.77.0.124"));
    QVERIFY2(kept->reason.startsWith(QStringLiteral("%1 did not answer at 10.77.0.124").arg(ignoring->mac)),
             qPrintable(kept->reason));
    QVERIFY2(kept->reason.contains(QStringLiteral("; it answers at 10.77.0.21,")), qPrintable(kept->reason));
}

// A gateway outside the new subnet is asked about once, naming it and why, with Cancel the default; Cancel sends
// nothing, Send Anyway sends it.
void TestConfigPage::unusualValueIsAskedOnce() {
    const labsim::LabDevice& target = labDevice(QStringLiteral("2100"));
    scan();
    selectDevice(indexOfMac(target.mac));
    typeIntoCell(2, QStringLiteral("10.99.0.1"));
    takeCaptured(); // earlier traffic
    {
        // Looked at before the answerer, whose timer expires later: Return in the box must not send.
        bool cancelIsDefault = false;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&cancelIsDefault] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
        });
        // Fires every millisecond and writes only while a message box is open, so the last value
        // seen remains after the box is closed. If it never saw a box, the flag stays false and
        // the check fails.
        look.start(1);
        BoxAnswerer boxes(QMessageBox::Cancel);
        pressSave(boxes);
        QVERIFY(cancelIsDefault);
        QCOMPARE(boxes.titles.size(), 1);
        QCOMPARE(boxes.icons.value(0), QMessageBox::Question);
        QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("The new gateway \"10.99.0.1\" is outside the subnet "
                                                              "10.77.0.0/24 of the new address")),
                 qPrintable(boxes.texts.value(0)));
    }
    QVERIFY(takeCaptured().isEmpty());
    // Cancel must leave the typed gateway in the cell, because the second Save below sends it
    // without typing it again.
    QCOMPARE(configTable()->item(2, 1)->text(), QStringLiteral("10.99.0.1"));

    BoxAnswerer boxes;
    pressSave(boxes);
    // The same question comes first again, at position 0, and is accepted this time. The note
    // about waiting follows at position 1, so the value is asked about once for each Save.
    QCOMPARE(boxes.texts.value(1), QStringLiteral("Wait for the configuration to be applied"));
    const QList<QByteArray> sent = messagesFor(takeCaptured(), target.mac, netconfig::kConfigurationPort);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(addressAt(sent.first(), 28), QStringLiteral("10.99.0.1"));
    // The scan shows that the device really took the gateway, which it keeps from now on. A test
    // placed after this one would find it there.
    QCOMPARE(scannedDevice(target.mac)->gateway, QStringLiteral("10.99.0.1"));
}

QTEST_MAIN(TestConfigPage)
#include "tst_configpage.moc"
