// A scan that keeps fewer devices than answered tells the user so; runs inside tools/netns-run.sh with the sample
// lab and refuses to scan anywhere else.
#include "discovery/client.h"
#include "testsupport/boxanswerer.h"
#include "testsupport/netnscheck.h"
#include "ui/mainwindow.h"
#include "uitestenv.h"

#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

class TestScanLimit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void droppedDevicesAreReported();
    void completeScanSaysNothing();

private:
    void scan();
    QTableWidget* table() const {
        return window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    }

    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestScanLimit::initTestCase() {
    QString why;
    if (!inPrivateNetworkNamespace(&why))
        QFAIL(qPrintable(
            QStringLiteral("not in a private network namespace (%1): run through tools/netns-run.sh").arg(why)));
    useTemporaryHome(home);
}

void TestScanLimit::init() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    window = std::make_unique<MainWindow>(nullptr, timings);
    window->show();
}

void TestScanLimit::cleanup() {
    window.reset();
}

void TestScanLimit::scan() {
    window->findChild<QPushButton*>(QStringLiteral("scanBtn"))->click();
}

void TestScanLimit::droppedDevicesAreReported() {
    // The sample lab has nineteen devices, two of them bridges: with room for five, fourteen answers are left out
    // and the bridges keep their places.
    window->discoveryClient().maxDevices = 5;
    BoxAnswerer boxes;
    scan();
    QCOMPARE(table()->rowCount(), 5);
    QCOMPARE(window->discoveryClient().droppedDevices(), 14);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("More devices answered than a scan keeps: 5 are listed and 14 "
                                                     "further answers were left out. A device that floods the "
                                                     "network with answers can cause this.")});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Scan")});
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    int bridges = 0;
    for (const Device_t& device : window->deviceList())
        bridges += device.code.startsWith(QLatin1Char('4')) ? 1 : 0;
    QCOMPARE(bridges, 2);
}

void TestScanLimit::completeScanSaysNothing() {
    BoxAnswerer boxes;
    scan();
    QCOMPARE(table()->rowCount(), 19);
    QCOMPARE(window->discoveryClient().droppedDevices(), 0);
    QVERIFY(boxes.texts.isEmpty());
}

QTEST_MAIN(TestScanLimit)
#include "tst_scanlimit.moc"
