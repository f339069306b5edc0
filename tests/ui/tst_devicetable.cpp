// The device list with more devices than one fill step adds: what happens to the list while its rows come in
// (searches, the filter, ticks, a new list, the window closed), ticks and hidden rows through sorts, the check boxes
// under the mouse, and the sort keys of its items.
#include "testsupport/sampledevices.h"
#include "ui/iptablewidgetitem.h"
#include "ui/mainwindow.h"
#include "uitestenv.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Several fill steps of the window's smallest size.
constexpr int kManyDevices = 5 * MainWindow::kRowsPerFillStep + 17;

// The texts of the first column of a table sorted by it.
QStringList sortedTexts(QTableWidget& table) {
    table.sortItems(0, Qt::AscendingOrder);
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << table.item(row, 0)->text();
    return texts;
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each data row of it, so every
// row gets a new window. The temporary home is shared by the whole run.
class TestDeviceTable : public QObject {
    Q_OBJECT

private slots:
    // These three names are reserved by Qt Test. The slots ending in _data only supply rows, and
    // their columns must match the QFETCH names and types of the test they belong to.
    void initTestCase();
    void init();
    void cleanup();

    void largeListAppearsWhileTheWindowAnswers();
    void searchAndFilterDuringAFill_data();
    void searchAndFilterDuringAFill();
    void tickDuringAFillLocksTheRowsThatFollow();
    void largePicturesDuringAFill();
    void newListDuringAFillReplacesIt();
    void windowClosedDuringAFill_data();
    void windowClosedDuringAFill();
    void ticksAndLocksFollowTheirDevicesThroughSorts_data();
    void ticksAndLocksFollowTheirDevicesThroughSorts();
    void sortKeepsWhatTheSearchAndTheFilterHide_data();
    void sortKeepsWhatTheSearchAndTheFilterHide();
    void clickOnARowsBox_data();
    void clickOnARowsBox();
    void textItemsSortAsPlainItems_data();
    void textItemsSortAsPlainItems();
    void addressItemsSortByTheirCurrentText();

private:
    template <typename T> T* child(const char* name) const { return childNamed<T>(window.get(), name); }
    QTableWidget* table() const { return child<QTableWidget>("tableWidgetDeviceFirstTable"); }
    // A row number says nothing about the device once the table is sorted. The index kept in the
    // item's user role travels with the item, so the lookup goes through that.
    const Device_t& deviceOfRow(int row) const {
        return window->deviceList().at(table()->item(row, 1)->data(Qt::UserRole).toInt());
    }
    // The devices of the rows the list shows, by index.
    QSet<int> shownDevices() const;
    void waitForTheFill();
    void showFirmwarePage() { child<QPushButton>("updateBtn")->click(); }
    // Clicks a header section as the user sorts.
    void clickHeader(int column);
    void chooseFamily(int choice);

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the directory must outlast a window still open.
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestDeviceTable::initTestCase() {
    // Comes before any window is made, as init builds each window with this home in place.
    useTemporaryHome(home);
}

void TestDeviceTable::init() {
    // The home is kept from test to test, so whatever an earlier window left in this directory has
    // to go before the next window is constructed.
    QDir(home.path() + QStringLiteral("/config")).removeRecursively();
    MainWindowTimings timings;
    timings.logoPageMs = 0;
    // Each step adds the fewest rows a step adds, however fast the machine.
    timings.fillStepMs = 0;
    window = std::make_unique<MainWindow>(nullptr, timings);
    // No scan may start in the host's network.
    child<QPushButton>("scanBtn")->setEnabled(false);
    child<QAction>("actionNew_Scan")->setEnabled(false);
    window->setMainPage(0);
    window->show();
    // Later tests click at pixel positions in the table and its header, which calls for a window
    // that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestDeviceTable::cleanup() {
    // Does nothing when a test has already destroyed its window, as the row "destroyed between two
    // steps" does.
    window.reset();
}

QSet<int> TestDeviceTable::shownDevices() const {
    // Collects device indexes and not row numbers, so a set taken before a sort can be compared
    // with one taken after it.
    QSet<int> shown;
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (!table()->isRowHidden(row))
            shown.insert(table()->item(row, 1)->data(Qt::UserRole).toInt());
    }
    return shown;
}

void TestDeviceTable::waitForTheFill() {
    // The macro runs the event loop while it polls, which lets the fill go on. It gives up after
    // 20 seconds, and a failure leaves only this helper, not the test that called it.
    QTRY_VERIFY_WITH_TIMEOUT(!window->deviceTableFilling(), 20000);
    QCOMPARE(table()->rowCount(), window->deviceList().size());
}

void TestDeviceTable::clickHeader(int column) {
    QHeaderView* header = table()->horizontalHeader();
    // The middle of the section keeps the click off the edges, where a press would resize the
    // column. The position is relative to the viewport, so the click below is sent to the viewport
    // and not to the header.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void TestDeviceTable::chooseFamily(int choice) {
    child<QAction>("actionApply_Filter")->trigger();
    // The choice is the zero-based index in the box, one below the family number: choice 0 shows
    // the devices for which deviceFamilyNumber gives 1.
    child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(choice);
}

void TestDeviceTable::largeListAppearsWhileTheWindowAnswers() {
    const QList<Device_t> list = manySampleDevices(kManyDevices);
    // Leaves a descending sort on the address column, so that the checks at the end show that a
    // new list drops the old order and its indicator.
    table()->sortItems(4, Qt::DescendingOrder);
    // Stays at -1 if the timer never fires, which the check after the fill then reports.
    int rowsWhenAnswered = -1;
    // Queued before the list is shown, it fires as soon as the event loop gets control. If all the
    // rows were added in one go, it would count kManyDevices and the test would fail.
    QTimer::singleShot(0, this, [&] { rowsWhenAnswered = table()->rowCount(); });
    window->showDevices(list);
    QVERIFY(window->deviceTableFilling());
    // The first step has run by the time showDevices returns. Other tests rely on this when they
    // use row 0 straight away.
    QVERIFY(table()->rowCount() > 0 && table()->rowCount() < kManyDevices);
    // A sort while rows come would sort each of the rows that follow in on its own.
    QVERIFY(!table()->horizontalHeader()->sectionsClickable());
    waitForTheFill();
    QVERIFY2(rowsWhenAnswered > 0 && rowsWhenAnswered < kManyDevices,
             qPrintable(QStringLiteral("the window answered with %1 rows there").arg(rowsWhenAnswered)));

    // Discovery order, every item pointing at its device.
    for (int row = 0; row < kManyDevices; ++row) {
        QCOMPARE(table()->item(row, 4)->text(), list.at(row).ip);
        for (int column = 0; column < table()->columnCount(); ++column)
            QCOMPARE(table()->item(row, column)->data(Qt::UserRole).toInt(), row);
    }
    QVERIFY(table()->horizontalHeader()->sectionsClickable());
    QVERIFY(table()->isSortingEnabled());
    // Section -1 means that no column is sorted. Sorting is enabled again, yet the rows keep
    // discovery order until a header is clicked.
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), -1);
}

void TestDeviceTable::searchAndFilterDuringAFill_data() {
    // A family of -1 leaves the filter alone, and an empty search types nothing.
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("search");
    QTest::newRow("a search") << -1 << "ampryx";
    // Found only in the last step's rows.
    QTest::newRow("a search for a MAC without its separators") << -1 << "5c000005";
    QTest::newRow("the filter") << 1 << "";
    QTest::newRow("the filter and a search") << 0 << "torma-bi";
}

// What the user asks for while the rows come holds for the rows that come after it too.
void TestDeviceTable::searchAndFilterDuringAFill() {
    QFETCH(int, family);
    QFETCH(QString, search);
    const QList<Device_t> list = manySampleDevices(kManyDevices);
    window->showDevices(list);
    QVERIFY(window->deviceTableFilling());
    if (family >= 0)
        chooseFamily(family);
    if (!search.isEmpty())
        child<QLineEdit>("lineEditSearch")->setText(search);
    // Neither the filter nor the search may finish the fill. If it did, no rows would come in
    // afterwards and the test would show nothing about them.
    QVERIFY(window->deviceTableFilling());
    waitForTheFill();

    QSet<int> expected;
    for (int i = 0; i < list.size(); ++i) {
        // Index 1 in the filter box stands for family number 2, hence the added one.
        const bool inFamily = family < 0 || MainWindow::deviceFamilyNumber(list.at(i).code) == family + 1;
        if (inFamily && MainWindow::matchesSearch(list.at(i), search))
            expected.insert(i);
    }
    // Guards the test itself: with all devices or none expected, a search or filter that does
    // nothing could pass unnoticed.
    QVERIFY(!expected.isEmpty() && expected.size() < list.size());
    QCOMPARE(shownDevices(), expected);
    QCOMPARE(window->statusBar()->currentMessage(), MainWindow::shownDevicesText(int(expected.size()), kManyDevices));
}

void TestDeviceTable::tickDuringAFillLocksTheRowsThatFollow() {
    const QList<Device_t> list = manySampleDevices(kManyDevices);
    showFirmwarePage();
    window->showDevices(list);
    QVERIFY(window->deviceTableFilling());
    // The expectations below rest on the first sample device having this code, so a change to the
    // samples should fail here and not further down.
    QCOMPARE(list.at(0).code, QStringLiteral("1100"));
    // Row 0 came with the first step, while most rows are still to come. Those later rows have to
    // take the lock from a tick made before they existed.
    rowBoxOf(table(), 0)->setChecked(true);
    waitForTheFill();
    for (int i = 0; i < list.size(); ++i) {
        // While a 1100 device is ticked, only devices of the same code can be ticked as well.
        QCOMPARE(rowBoxOf(table(), i)->isEnabled(), list.at(i).code == QLatin1String("1100"));
        QCOMPARE(rowBoxOf(table(), i)->isChecked(), i == 0);
    }
    rowBoxOf(table(), 0)->setChecked(false);
    // With no tick left, every device is free again except those with code 3100, which are locked
    // whatever is ticked.
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(rowBoxOf(table(), i)->isEnabled(), list.at(i).code != QLatin1String("3100"));
}

void TestDeviceTable::largePicturesDuringAFill() {
    window->showDevices(manySampleDevices(kManyDevices));
    QVERIFY(window->deviceTableFilling());
    child<QAction>("actionLarge_Pictures")->trigger();
    waitForTheFill();
    // The first row was there before the pictures were enlarged and the last one came later, so
    // the pair covers both resizing existing rows and adding new ones.
    for (const int row : {0, kManyDevices - 1}) {
        // The size is taken in device-independent pixels, so the result is the same on a screen
        // with a scale factor.
        const QSize picture =
            table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>().deviceIndependentSize().toSize();
        // One side reaching 90 is enough, because a picture that isn't square has a shorter second
        // side.
        QVERIFY2(picture.width() == 90 || picture.height() == 90, qPrintable(QString::number(row)));
        QCOMPARE(table()->rowHeight(row), 96);
    }
}

void TestDeviceTable::newListDuringAFillReplacesIt() {
    window->showDevices(manySampleDevices(kManyDevices));
    QVERIFY(window->deviceTableFilling());
    const QList<Device_t> small = sampleDevices();
    window->showDevices(small);
    // The small list fits into the first step, so it is complete as soon as showDevices returns.
    QVERIFY(!window->deviceTableFilling());
    QCOMPARE(table()->rowCount(), small.size());
    // Nothing of the first list comes after it.
    QTest::qWait(50);
    // A step left over from the first list would have added its rows during the wait.
    QCOMPARE(table()->rowCount(), small.size());
    for (int row = 0; row < small.size(); ++row)
        QCOMPARE(table()->item(row, 4)->text(), small.at(row).ip);
    // The first fill switched the header clicks off and never reached its own end, so the second
    // one has to switch them on again.
    QVERIFY(table()->horizontalHeader()->sectionsClickable());
}

void TestDeviceTable::windowClosedDuringAFill_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("closed: the list fills on") << false;
    QTest::newRow("destroyed between two steps") << true;
}

void TestDeviceTable::windowClosedDuringAFill() {
    QFETCH(bool, destroyed);
    window->showDevices(manySampleDevices(kManyDevices));
    QVERIFY(window->deviceTableFilling());
    if (destroyed) {
        // The reset waits for the event loop, so the window is destroyed after showDevices has
        // returned and while rows are still due.
        QTimer::singleShot(0, this, [this] { window.reset(); });
        QTRY_VERIFY(!window);
        // The steps that were due go with the window.
        QTest::qWait(50);
        return;
    }
    // Closing only hides the window here; the object stays alive and the wait below can still ask
    // it for its rows.
    window->close();
    waitForTheFill();
}

void TestDeviceTable::ticksAndLocksFollowTheirDevicesThroughSorts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    // Six columns with one and two clicks make twelve rows. The second click on a column reverses
    // its order.
    for (int column = 0; column <= 5; ++column) {
        QTest::addRow("column %d once", column) << column << 1;
        QTest::addRow("column %d twice", column) << column << 2;
    }
}

void TestDeviceTable::ticksAndLocksFollowTheirDevicesThroughSorts() {
    QFETCH(int, column);
    QFETCH(int, clicks);
    const QList<Device_t> list = manySampleDevices(60);
    showFirmwarePage();
    window->showDevices(list);
    QSet<int> ticked;
    for (int i = 0; i < list.size() && ticked.size() < 3; ++i) {
        // Takes the first three 1200 devices at odd indexes. Any at an even index stay unticked
        // but tickable, so a tick that lands on the wrong device shows up.
        if (list.at(i).code == QLatin1String("1200") && i % 2 == 1) {
            rowBoxOf(table(), i)->setChecked(true);
            ticked.insert(i);
        }
    }
    QCOMPARE(ticked.size(), 3);
    for (int i = 0; i < clicks; ++i)
        clickHeader(column);
    // Proves that the clicks reached the intended section; otherwise the checks below could pass
    // on an unsorted table.
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), column);

    for (int row = 0; row < table()->rowCount(); ++row) {
        // The index leads from the sorted row back to the device, and everything expected of the
        // row is worked out from that device.
        const int index = table()->item(row, 0)->data(Qt::UserRole).toInt();
        QCOMPARE(table()->item(row, 4)->text(), list.at(index).ip);
        QCOMPARE(selectioncolumn::isTicked(table()->item(row, 0)), ticked.contains(index));
        QCOMPARE(selectioncolumn::isTickable(table()->item(row, 0)), list.at(index).code == QLatin1String("1200"));
    }
    // An untick after the sort frees the others.
    for (const int index : std::as_const(ticked))
        rowBoxOf(table(), index)->setChecked(false);
    // The boxes are looked up by device index, so the loop can follow the list although the rows
    // are still sorted.
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(rowBoxOf(table(), i)->isEnabled(), list.at(i).code != QLatin1String("3100"));
}

void TestDeviceTable::sortKeepsWhatTheSearchAndTheFilterHide_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("search");
    QTest::newRow("address, searched") << 4 << -1 << "ampryx";
    QTest::newRow("group, filtered") << 2 << 0 << "";
    QTest::newRow("firmware, filtered and searched") << 5 << 0 << "torma";
}

void TestDeviceTable::sortKeepsWhatTheSearchAndTheFilterHide() {
    QFETCH(int, column);
    QFETCH(int, family);
    QFETCH(QString, search);
    window->showDevices(manySampleDevices(kManyDevices));
    waitForTheFill();
    if (family >= 0)
        chooseFamily(family);
    child<QLineEdit>("lineEditSearch")->setText(search);
    const QSet<int> shown = shownDevices();
    QVERIFY(!shown.isEmpty() && shown.size() < kManyDevices);
    int selectedRow = table()->rowCount() - 1;
    // Searches upwards for the last visible row. The check above has shown that at least one row
    // is visible, so the loop ends.
    while (table()->isRowHidden(selectedRow))
        --selectedRow;
    table()->setCurrentCell(selectedRow, 2);
    // The MAC is kept because the row number will mean another device after the sort.
    const QString selectedMac = deviceOfRow(selectedRow).mac;
    const QString status = window->statusBar()->currentMessage();

    clickHeader(column);
    QCOMPARE(shownDevices(), shown);
    QVERIFY(table()->currentItem());
    // The selection has to follow its device to the new row, not stay at the old position.
    QCOMPARE(deviceOfRow(table()->currentRow()).mac, selectedMac);
    QCOMPARE(window->statusBar()->currentMessage(), status);
    // Sorted: every shown row in order of the column.
    QString previous;
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (table()->isRowHidden(row) || column == 4)
            continue;
        QVERIFY(previous <= table()->item(row, column)->text());
        previous = table()->item(row, column)->text();
    }
}

void TestDeviceTable::clickOnARowsBox_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("onTheBox");
    QTest::addColumn<bool>("ticks");
    QTest::addColumn<bool>("selects");
    QTest::newRow("a box that may be ticked") << "1200" << true << true << false;
    QTest::newRow("a locked box") << "3100" << true << false << true;
    QTest::newRow("beside the box") << "1200" << false << false << true;
}

// As a check box in the cell would: the box ticks without selecting the row; a locked box takes no tick and the click
// goes to the row.
void TestDeviceTable::clickOnARowsBox() {
    QFETCH(QString, code);
    QFETCH(bool, onTheBox);
    QFETCH(bool, ticks);
    QFETCH(bool, selects);
    const QList<Device_t> list = sampleDevices();
    showFirmwarePage();
    window->showDevices(list);
    int row = 0;
    // Relies on the sample devices containing each code named in the data rows, as the loop has no
    // other end.
    while (list.at(row).code != code)
        ++row;
    const QRect cell = table()->visualItemRect(table()->item(row, 0));
    // The box sits in the middle of the cell, so a point 3 pixels from the left edge is inside the
    // cell but beside the box.
    const QPoint at = onTheBox ? cell.center() : QPoint(cell.left() + 3, cell.center().y());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(rowBoxOf(table(), row)->isChecked(), ticks);
    // No row is current after a list is shown, so -1 means that the click on the box left the
    // selection alone.
    QCOMPARE(table()->currentRow(), selects ? row : -1);
    if (!ticks)
        return;
    // A second click on the same spot has to take the tick away again.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(!rowBoxOf(table(), row)->isChecked());
}

void TestDeviceTable::textItemsSortAsPlainItems_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("changedAfterwards");
    QTest::newRow("names") << QStringList{"TORMA-PS", "AMPRYX", "OMBRA", "LUMA", "AMPRYX"} << false;
    QTest::newRow("case and length") << QStringList{"b", "B", "a", "", "ab", "A"} << false;
    // Versions compare as text here, so 1.10.0 comes before 1.9 and 10.0 comes last.
    QTest::newRow("versions") << QStringList{"1.10.0", "1.9.0", "1.9", "10.0", "1.9.0.1"} << false;
    QTest::newRow("beyond ASCII") << QStringList{"Ärger", "Zug", "zug", "Ωmega", "Éclair"} << false;
    QTest::newRow("text set after the item was made") << QStringList{"delta", "alpha", "charlie", "bravo"} << true;
}

// The kept texts sort exactly as the items' own texts do.
void TestDeviceTable::textItemsSortAsPlainItems() {
    QFETCH(QStringList, texts);
    QFETCH(bool, changedAfterwards);
    // A table of ordinary items gives the expected order, so the test needs no order written out
    // by hand.
    QTableWidget plain(int(texts.size()), 1);
    QTableWidget kept(int(texts.size()), 1);
    for (int row = 0; row < texts.size(); ++row) {
        plain.setItem(row, 0, new QTableWidgetItem(texts.at(row)));
        // The first texts run x9, x8, x7, x6, against the order wanted later. If the item kept
        // sorting by them, bravo would come first and not alpha.
        auto* item = new TextTableWidgetItem(changedAfterwards ? QStringLiteral("x%1").arg(9 - row) : texts.at(row));
        kept.setItem(row, 0, item);
        if (changedAfterwards)
            item->setText(texts.at(row));
    }
    QCOMPARE(sortedTexts(kept), sortedTexts(plain));
}

void TestDeviceTable::addressItemsSortByTheirCurrentText() {
    QTableWidget addresses(3, 1);
    const QStringList texts{"10.0.0.200", "10.0.0.30", "10.0.0.100"};
    for (int row = 0; row < 3; ++row)
        addresses.setItem(row, 0, new IpTableWidgetItem(texts.at(row)));
    QCOMPARE(sortedTexts(addresses), (QStringList{"10.0.0.30", "10.0.0.100", "10.0.0.200"}));
    // A device that answered at a new address sorts by it.
    addresses.item(2, 0)->setText(QStringLiteral("10.0.0.4"));
    addresses.item(0, 0)->setText(QStringLiteral("Unknown"));
    QCOMPARE(sortedTexts(addresses), (QStringList{"10.0.0.4", "10.0.0.100", "Unknown"}));
}

QTEST_MAIN(TestDeviceTable)
#include "tst_devicetable.moc"
