// Address plans in the window: the table dialog's "Export…" and "Import…" and File → "Export Device List…". Nothing
// here sends: Apply is never pressed.
#include "core/csv.h"
#include "core/devicelist.h"
#include "testsupport/boxanswerer.h"
#include "ui/mainwindow.h"
#include "ui/newnetwsettings.h"
#include "uitestenv.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Drives the real main window and its table dialog to check that address plans and the device list
// are written and read correctly as CSV. A fresh window showing the same three devices is made
// before each test and destroyed after it, while the temporary home with the files is shared by
// all tests. A button or menu action opens a modal file dialog, which a timer set beforehand
// answers; message boxes are collected by a BoxAnswerer that must exist before the import starts.
// Results are read from the written files, the box texts and the dialog's changed and refused
// rows.
Device_t makeDevice(const char* code, const char* mac, const char* ip) {
    Device_t device;
    device.code = QString::fromLatin1(code);
    device.group = QStringLiteral("Group %1").arg(device.code);
    device.serialNumber = QStringLiteral("SN-%1").arg(QString::fromLatin1(mac).right(2));
    device.mac = QString::fromLatin1(mac);
    device.ip = QString::fromLatin1(ip);
    device.netmask = QStringLiteral("255.255.255.0");
    device.gateway = QStringLiteral("10.77.0.254");
    device.dhcp = QStringLiteral("0");
    return device;
}

// The addresses end in 30, 4 and 200, so scan order, numeric order (4, 30, 200) and text order
// (200, 30, 4) all differ and a wrong sort shows up in the exported file.
const QList<Device_t>& scanned() {
    static const QList<Device_t> devices{makeDevice("1100", "02:00:00:00:00:01", "10.77.0.30"),
                                         makeDevice("2100", "02:00:00:00:00:02", "10.77.0.4"),
                                         makeDevice("1200", "02:00:00:00:00:03", "10.77.0.200")};
    return devices;
}

} // namespace

class TestAddressPlans : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportWritesTheTableAsShown();
    void importFillsTheRowsItNames();
    void importListsWhatItCannotUse();
    void exportThenImportChangesNothing();
    void deviceListExportHasEveryField();

private:
    NewNetwSettings* openTableDialog();
    QTableWidget* table(NewNetwSettings* dialog) const {
        return dialog->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"));
    }
    // Answers the file dialog that `open` opens with `path`.
    void answerFileDialog(const QString& path, const std::function<void()>& open);
    // Presses the button and answers the file dialog it opens.
    void useFileDialog(QWidget* parent, const char* button, const QString& path);
    QString writeFile(const QString& name, const QByteArray& content) const;
    QByteArray readFile(const QString& path) const;

    // Lives as long as the test object, so files written by one test are still there for the next.
    // Each test therefore uses a file name of its own.
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestAddressPlans::initTestCase() {
    // Runs once, before init makes the first window, so no window is created ahead of this call.
    useTemporaryHome(home);
}

void TestAddressPlans::init() {
    MainWindowTimings timings;
    timings.logoPageMs = 10;
    window = std::make_unique<MainWindow>(nullptr, timings);
    // No scan may run here: the devices come from showDevices.
    childNamed<QPushButton>(window.get(), "scanBtn")->setEnabled(false);
    window->showDevices(scanned());
}

void TestAddressPlans::cleanup() {
    // Destroys the window together with its child dialogs. A dialog pointer from openTableDialog
    // is valid only within the test that asked for it.
    window.reset();
}

NewNetwSettings* TestAddressPlans::openTableDialog() {
    // The lookup below works only because trigger returns while the dialog is still open. The
    // window owns the dialog, and the result is null if none was opened.
    childNamed<QAction>(window.get(), "actionAdvanced_network_config")->trigger();
    const QList<NewNetwSettings*> open = window->findChildren<NewNetwSettings*>();
    return open.isEmpty() ? nullptr : open.last();
}

void TestAddressPlans::answerFileDialog(const QString& path, const std::function<void()>& open) {
    bool answered = false;
    // The timer has to be set before open(), which does not return until the file dialog closes;
    // it fires inside the dialog's own event loop. Capturing locals by reference works because
    // this function is still waiting in open() at that time.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // "fileNameEdit" is the name field of Qt's own file dialog, so this relies on that dialog
        // being shown and not the platform's native one.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // accept is protected in QFileDialog but public in QDialog, hence the cast. It is virtual,
        // so QFileDialog's own version still runs and takes over the path.
        static_cast<QDialog*>(dialog)->accept();
        answered = true;
    });
    open();
    // A QVERIFY that fails inside the timer's lambda leaves only the lambda. This check also makes
    // the test fail when no file dialog was there to answer.
    QVERIFY(answered);
}

void TestAddressPlans::useFileDialog(QWidget* parent, const char* button, const QString& path) {
    // Emits the button's released signal directly, without a mouse event. The call comes back only
    // after the file dialog, and whatever the handler shows after it, has been closed.
    answerFileDialog(
        path, [parent, button] { QMetaObject::invokeMethod(childNamed<QPushButton>(parent, button), "released"); });
}

// Ends the run with qFatal because QVERIFY returns without a value and cannot be used in a
// function that returns one. A short write counts as a failure too.
QString TestAddressPlans::writeFile(const QString& name, const QByteArray& content) const {
    const QString path = home.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that cannot be opened reads as empty, so a missing export fails in the caller's
// comparison.
QByteArray TestAddressPlans::readFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestAddressPlans::exportWritesTheTableAsShown() {
    NewNetwSettings* dialog = openTableDialog();
    QVERIFY(dialog);
    QCOMPARE(childNamed<QPushButton>(dialog, "exportBtn")->text(), QStringLiteral("Export…"));
    // Sorted by address and with one edit, as the user sees it.
    table(dialog)->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    table(dialog)->item(0, 4)->setText(QStringLiteral("255.255.0.0"));
    const QString path = home.filePath(QStringLiteral("shown.csv"));
    useFileDialog(dialog, "exportBtn", path);
    QCOMPARE(readFile(path),
             QByteArray("Family,Serial Number,MAC Address,IP Address,Subnet Mask,Gateway\r\n"
                        "Group 2100,SN-02,02:00:00:00:00:02,10.77.0.4,255.255.0.0,10.77.0.254\r\n"
                        "Group 1100,SN-01,02:00:00:00:00:01,10.77.0.30,255.255.255.0,10.77.0.254\r\n"
                        "Group 1200,SN-03,02:00:00:00:00:03,10.77.0.200,255.255.255.0,10.77.0.254\r\n"));
}

void TestAddressPlans::importFillsTheRowsItNames() {
    NewNetwSettings* dialog = openTableDialog();
    // The plan differs from the export on purpose: a byte order mark, semicolons, a MAC with
    // dashes, empty cells and a quoted family containing the separator. The mark is a literal of
    // its own because the "F" of "Family" is a hex digit and would otherwise be read as part of
    // the last escape.
    const QString plan = writeFile(QStringLiteral("plan.csv"),
                                   "\xEF\xBB\xBF"
                                   "Family;Serial Number;MAC Address;IP Address;Subnet Mask;Gateway\r\n"
                                   ";;02-00-00-00-00-03;10.77.0.103;255.255.0.0;10.77.0.1\r\n"
                                   "\"Group; 1100\";;02:00:00:00:00:01;10.77.0.101;255.255.255.0;10.77.0.254\r\n");
    // In place before the button is used, since the import shows its message before useFileDialog
    // returns.
    BoxAnswerer boxes;
    useFileDialog(dialog, "importBtn", plan);
    QCOMPARE(boxes.texts,
             QStringList{"2 rows of the table are filled in from plan.csv. Nothing is sent before you press Apply."});
    const QList<QStringList> changed = dialog->changedRows();
    // The rows come in the table's order although the plan names the third device first. Family
    // and serial number stay those of the table: "Group; 1100" in the plan does not replace "Group
    // 1100", because the MAC alone picks the row.
    QCOMPARE(changed, (QList<QStringList>{
                          {"Group 1100", "SN-01", "02:00:00:00:00:01", "10.77.0.101", "255.255.255.0", "10.77.0.254"},
                          {"Group 1200", "SN-03", "02:00:00:00:00:03", "10.77.0.103", "255.255.0.0", "10.77.0.1"}}));
    QVERIFY(dialog->refusedCells().isEmpty());
}

void TestAddressPlans::importListsWhatItCannotUse() {
    NewNetwSettings* dialog = openTableDialog();
    const QString plan =
        writeFile(QStringLiteral("faulty.csv"), ",,02:00:00:00:00:09,10.77.0.109,255.255.255.0,10.77.0.254\n"
                                                ",,02:00:00:00:00:02,10.77.0.300,255.255.255.0,10.77.0.254\n"
                                                ",,02:00:00:00:00:01,10.77.0.200,255.255.255.0,10.77.0.254\n"
                                                ",,02:00:00:00:00:03\n");
    BoxAnswerer boxes;
    useFileDialog(dialog, "importBtn", plan);
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.icons.constFirst(), QMessageBox::Warning);
    QCOMPARE(boxes.texts.constFirst(),
             QStringLiteral("Not all of the plan could be used:\n\n"
                            "Rows that match no device of the table:\n"
                            "  line 1: no device with the MAC Address 02:00:00:00:00:09 answered the scan\n"
                            "Values that cannot be sent (marked in the table):\n"
                            "  line 2: IP Address \"10.77.0.300\": not four numbers from 0 to 255 separated by dots\n"
                            "Rows that conflict:\n"
                            "  line 3: the IP Address 10.77.0.200 is the address of the device 02:00:00:00:00:03, "
                            "which the plan leaves where it is\n"
                            "Lines that are no row of the plan:\n"
                            "  line 4: 3 fields where a row has six (Family, Serial Number, MAC Address, IP Address, "
                            "Subnet Mask, Gateway)"));
    QCOMPARE(
        boxes.details.constFirst(),
        QStringLiteral("2 rows of the table are filled in from faulty.csv. Nothing is sent before you press Apply."));
    // The refused value and the address another device keeps stand marked in their rows, and Apply would refuse
    // them.
    QCOMPARE(dialog->refusedCells(),
             (QStringList{"02:00:00:00:00:01, IP Address \"10.77.0.200\": the IP Address 10.77.0.200 is the address of "
                          "the device 02:00:00:00:00:03, which the plan leaves where it is",
                          "02:00:00:00:00:02, IP Address \"10.77.0.300\": not four numbers from 0 to 255 separated by "
                          "dots"}));
}

// All three rows count as filled in, yet none as changed: a row is changed when its values differ
// from the scanned ones, not because an import wrote to it.
void TestAddressPlans::exportThenImportChangesNothing() {
    NewNetwSettings* dialog = openTableDialog();
    const QString path = home.filePath(QStringLiteral("round.csv"));
    useFileDialog(dialog, "exportBtn", path);
    BoxAnswerer boxes;
    useFileDialog(dialog, "importBtn", path);
    QCOMPARE(boxes.texts,
             QStringList{"3 rows of the table are filled in from round.csv. Nothing is sent before you press Apply."});
    QVERIFY(dialog->changedRows().isEmpty());
}

void TestAddressPlans::deviceListExportHasEveryField() {
    auto* action = childNamed<QAction>(window.get(), "actionExport_device_list");
    QCOMPARE(shownText(action->text()), QStringLiteral("Export Device List…"));
    QVERIFY(action->isEnabled());
    // An empty list must disable the action. The devices are shown again before it is triggered
    // further down, because a disabled action does nothing when triggered.
    window->showDevices({});
    QVERIFY(!action->isEnabled());

    QList<Device_t> devices = scanned();
    // The comma and the quotes force the writer to quote and escape this field, so reading it back
    // unchanged tests both directions.
    devices[1].description = QStringLiteral("Beamline, \"position\" monitor");
    devices[1].extraInfo = {{{QStringLiteral("TEMP"), QStringLiteral("41")}}};
    window->showDevices(devices);
    const QString path = home.filePath(QStringLiteral("devices.csv"));
    answerFileDialog(path, [action] { action->trigger(); });
    const QByteArray written = readFile(path);
    QCOMPARE(written, devicelist::toCsv(devices));
    const csv::Table table = csv::read(written);
    // One record more than there are devices, for the header line. The device at index 1 is
    // therefore record 2, and its description is the field at index 3.
    QCOMPARE(table.records.size(), devices.size() + 1);
    QCOMPARE(table.records.at(2).fields.at(3), devices.at(1).description);
}

// Widgets need a full application object, which this macro creates before it runs the tests.
QTEST_MAIN(TestAddressPlans)
#include "tst_addressplans.moc"
