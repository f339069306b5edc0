/*
 * Drives the main window through whole scans of the sample lab and compares the device table, the
 * device list and the status bar with what the lab file says. The expected addresses and bridge
 * count are read once, after the check that the process is in a private network namespace. Each
 * test gets a new window, and all but one start their scan with the scan() helper, which clicks
 * the button and also checks the progress bar. Interfaces are ticked and unticked in the dialog
 * opened from the menu action, so the path from choice to scan is covered as well.
 */
#include "testsupport/netnscheck.h"
#include "testsupport/sampledevices.h"
#include "ui/mainwindow.h"
#include "ui/networkinterfaces.h"
#include "uitestenv.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// Runs inside tools/netns-run.sh with the sample lab; refuses to scan anywhere else.
class TestScanWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scanFillsTheTable();
    void scanDuringAFillEndsIt();
    void untickedInterfaceIsLeftOut();
    void spaceScansWithoutPressingTheFocusedButton();
    void statusSaysWhatTheScanFound();
    void arrowKeysMoveThroughTheNewList();

private:
    QSet<QString> scannedAddresses() const;
    void scan();
    QCheckBox* interfaceBox(NetworkInterfaces* dialog, const QString& name) const;

    QTemporaryDir home;
    // What a complete scan must find: filled once from the lab file and only read afterwards.
    QSet<QString> labAddresses;
    int labBridges = 0;
    // Owned here: init() builds it and cleanup() destroys it, so widget pointers taken from it are
    // valid within one test only.
    std::unique_ptr<MainWindow> window;
};

void TestScanWidget::initTestCase() {
    QString why;
    // This must come before anything that could scan. QFAIL returns from initTestCase, and Qt Test
    // then skips the test functions.
    if (!inPrivateNetworkNamespace(&why))
        QFAIL(qPrintable(
            QStringLiteral("not in a private network namespace (%1): run through tools/netns-run.sh").arg(why)));
    useTemporaryHome(home);

    QFile lab(qEnvironmentVariable("KELVORA_LAB"));
    QVERIFY2(lab.open(QIODevice::ReadOnly), "KELVORA_LAB names no readable lab file");
    const QJsonArray devices =
        QJsonDocument::fromJson(lab.readAll()).object().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue& device : devices) {
        labAddresses.insert(device.toObject().value(QStringLiteral("ip")).toString());
        // A device without the field reads as false and is not counted.
        labBridges += device.toObject().value(QStringLiteral("behindBridge")).toBool() ? 1 : 0;
    }
    // Text that is not valid JSON, or has no devices, gives an empty array and no error. This
    // check stops the run then, because an empty expected set would match a scan that found
    // nothing.
    QVERIFY(labAddresses.size() > 5);
}

void TestScanWidget::init() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    window = std::make_unique<MainWindow>(nullptr, timings);
    window->show();
}

void TestScanWidget::cleanup() {
    window.reset();
}

// Reads the address from column 4. A set ignores row order, which the tests do not fix, but it
// also hides duplicates, so tests compare sizes separately.
QSet<QString> TestScanWidget::scannedAddresses() const {
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    QSet<QString> addresses;
    for (int row = 0; row < table->rowCount(); ++row)
        addresses.insert(table->item(row, 4)->text());
    return addresses;
}

// Relies on click() returning only when the scan is over, so callers can read the results at once.
// A failed check in here returns from this helper only: the test is marked as failed, but its
// remaining lines still run.
void TestScanWidget::scan() {
    auto* button = window->findChild<QPushButton*>(QStringLiteral("scanBtn"));
    auto* progress = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QList<int> seen;
    // The disabled button marks a running scan, so movements of the bar at other times are not
    // recorded.
    connect(progress, &QProgressBar::valueChanged, this, [&seen, button](int value) {
        if (!button->isEnabled())
            seen << value;
    });
    button->click();
    QVERIFY(button->isEnabled());
    QVERIFY(window->findChild<QAction*>(QStringLiteral("actionNew_Scan"))->isEnabled());
    QVERIFY2(seen.size() > 10, "the bar moved while the scan ran");
    QVERIFY2(seen.contains(100), "the bar was full at the scan's end");
    // Afterwards it is idle: a full bar would read as a scan still running.
    QCOMPARE(progress->value(), 0);
    // The lambda refers to a local list, so the link must end before this returns. As no signal is
    // named, it cuts all links from the bar to this object, including one the calling test has
    // made.
    disconnect(progress, nullptr, this, nullptr);
}

// Finds the row by the name in column 1, so tests do not depend on the order of the interfaces.
// Gives null when no row has that name.
QCheckBox* TestScanWidget::interfaceBox(NetworkInterfaces* dialog, const QString& name) const {
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableInterfaces"));
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1)->text() == name)
            return qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
    }
    return nullptr;
}

void TestScanWidget::scanFillsTheTable() {
    scan();
    QCOMPARE(scannedAddresses(), labAddresses);
    QCOMPARE(window->deviceList().size(), labAddresses.size());

    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    int pictures = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Row order need not match deviceList(), so the item in column 1 carries the device's
        // index under Qt::UserRole. Use that index, never the row number, to get from a row to its
        // device.
        const int index = table->item(row, 1)->data(Qt::UserRole).toInt();
        const Device_t& device = window->deviceList().at(index);
        QCOMPARE(table->item(row, 4)->text(), device.ip);
        pictures += table->item(row, 1)->data(Qt::DecorationRole).isValid() ? 1 : 0;
        if (device.ip == QLatin1String("10.77.0.13")) {
            QCOMPARE(device.brand, QStringLiteral("PELLANOX"));
            QCOMPARE(MainWindow::deviceIconPath(device.code, device.brand),
                     QStringLiteral(":/images/resources/images/Torma-BI-1K5_pe.png"));
        }
    }
    // Up to two devices may lack a picture: with 19 rows, 17 pictures are enough.
    QVERIFY(pictures >= table->rowCount() - 2);

    // A second scan replaces the rows instead of adding to them.
    scan();
    // Counts rows because the address set would look the same if each device were listed twice.
    QCOMPARE(table->rowCount(), labAddresses.size());
}

// None of the list that was still coming in shows up while the scan runs or after it.
void TestScanWidget::scanDuringAFillEndsIt() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    // Each step adds the fewest rows a step adds, however fast the machine.
    timings.fillStepMs = 0;
    // Timings are passed in at construction, so this test needs a window of its own; the
    // assignment destroys the one init() made.
    window = std::make_unique<MainWindow>(nullptr, timings);
    window->show();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    // Four steps' worth of rows, so the fill is still under way when the scan starts.
    window->showDevices(manySampleDevices(4 * MainWindow::kRowsPerFillStep));
    QVERIFY(window->deviceTableFilling());
    // A step of the old list adds more rows than the lab has devices.
    int mostRowsDuringTheScan = 0;
    auto* progress = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    // The bar moves while the scan runs, which makes its signal a way to sample the row count in
    // the middle of it.
    connect(progress, &QProgressBar::valueChanged, this,
            [&] { mostRowsDuringTheScan = std::max(mostRowsDuringTheScan, table->rowCount()); });
    scan();
    // scan() cuts this link when it reaches its end; this line matters when a check in it failed
    // and it returned early.
    disconnect(progress, nullptr, this, nullptr);
    QVERIFY2(mostRowsDuringTheScan <= labAddresses.size(), qPrintable(QString::number(mostRowsDuringTheScan)));
    QVERIFY(!window->deviceTableFilling());
    QCOMPARE(scannedAddresses(), labAddresses);
    QCOMPARE(table->rowCount(), labAddresses.size());
    QVERIFY(table->horizontalHeader()->sectionsClickable());
}

void TestScanWidget::untickedInterfaceIsLeftOut() {
    window->findChild<QAction*>(QStringLiteral("actionSelect_network_interfaces"))->trigger();
    // trigger() returns with the dialog open instead of waiting for it to close, so the test can
    // work in it.
    auto* dialog = window->findChild<NetworkInterfaces*>();
    QVERIFY(dialog);
    QCheckBox* second = interfaceBox(dialog, QStringLiteral("lab1"));
    QVERIFY2(second, "the private network has a lab1 interface");
    QVERIFY(second->isChecked());
    second->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("saveNetworksBtn"))->click();
    // The dialog may go away only once events are processed. Waiting for that keeps the later
    // findChild from returning this old dialog.
    QTRY_VERIFY(window->findChild<NetworkInterfaces*>() == nullptr);

    scan();
    QSet<QString> expected = labAddresses;
    // The one lab device that is reached through lab1.
    expected.remove(QStringLiteral("10.79.0.11"));
    QCOMPARE(scannedAddresses(), expected);

    // The choice survives the refresh that each scan and each opening of the dialog makes.
    window->findChild<QAction*>(QStringLiteral("actionSelect_network_interfaces"))->trigger();
    dialog = window->findChild<NetworkInterfaces*>();
    QVERIFY(dialog);
    QVERIFY(!interfaceBox(dialog, QStringLiteral("lab1"))->isChecked());
    QVERIFY(interfaceBox(dialog, QStringLiteral("lab0"))->isChecked());
    dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
    QTRY_VERIFY(window->findChild<NetworkInterfaces*>() == nullptr);
}

void TestScanWidget::spaceScansWithoutPressingTheFocusedButton() {
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Only a visible widget can take the focus, so wait for the first page before giving it to the
    // button.
    QTRY_COMPARE(window->findChild<QWidget*>(QStringLiteral("stackedWidget"))->property("currentIndex").toInt(), 0);
    auto* focused = window->findChild<QPushButton*>(QStringLiteral("updateBtn"));
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    QSignalSpy pressed(focused, &QPushButton::pressed);
    // A space normally presses the button that has the focus. Here it must start a scan instead,
    // and the scan is over when keyClick returns, so the table can be read at once.
    QTest::keyClick(focused, Qt::Key_Space);
    QCOMPARE(scannedAddresses(), labAddresses);
    QCOMPARE(pressed.count(), 0);
}

void TestScanWidget::statusSaysWhatTheScanFound() {
    scan();
    // With a count of zero, the bridge part of the message would prove little.
    QVERIFY(labBridges > 0);
    // The two interfaces are lab0 and lab1, the ones unticked further down. With 19 devices the
    // text starts with "19 devices found on 2 interfaces".
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("%1 devices found on 2 interfaces (%2 behind serial bridges).")
                 .arg(labAddresses.size())
                 .arg(labBridges));
    // A menu entry's status tip covers the summary while the pointer is on it, and gives it back.
    const QString summary = window->statusBar()->currentMessage();
    QStatusTipEvent tip(QStringLiteral("Scan the network for devices"));
    QCoreApplication::sendEvent(window.get(), &tip);
    QCOMPARE(window->statusBar()->currentMessage(), tip.tip());
    // Qt sends an empty tip when the pointer leaves an entry.
    QStatusTipEvent left{QString()};
    QCoreApplication::sendEvent(window.get(), &left);
    QCOMPARE(window->statusBar()->currentMessage(), summary);

    // Nothing selected, nothing found: the status says where to look.
    window->findChild<QAction*>(QStringLiteral("actionSelect_network_interfaces"))->trigger();
    auto* dialog = window->findChild<NetworkInterfaces*>();
    QVERIFY(dialog);
    for (const char* name : {"lab0", "lab1"})
        interfaceBox(dialog, QString::fromLatin1(name))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("saveNetworksBtn"))->click();
    // The helper's checks hold here too: even with no interface selected, the bar has to move and
    // reach 100.
    scan();
    QCOMPARE(window->deviceList().size(), 0);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("No devices found. No network interface is selected: choose one in Tools → Select "
                            "network interfaces."));
}

void TestScanWidget::arrowKeysMoveThroughTheNewList() {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    // The focus starts on another widget, so finding it on the table afterwards shows that the
    // scan moved it there.
    window->findChild<QPushButton*>(QStringLiteral("updateBtn"))->setFocus();
    scan();
    QVERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Down);
    // The first Down lands on row 0, not row 1, because a new list starts with no current row.
    QCOMPARE(table->currentRow(), 0);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentRow(), 1);
    // The details must belong to the device in row 1, which is again found through the stored
    // index; row 6 of the details table holds its address.
    const int index = table->item(1, 1)->data(Qt::UserRole).toInt();
    auto* info = window->findChild<QTableWidget*>(QStringLiteral("tableInfo"));
    QCOMPARE(info->item(6, 1)->text(), window->deviceList().at(index).ip);
}

QTEST_MAIN(TestScanWidget)
#include "tst_scanwidget.moc"
