/*
 * Drives the main window through its widgets, actions and static text helpers and checks what the
 * user would see. Before each test and each data row a new window is built, and showDevices() gets
 * a hand-made device list in place of a scan. Widgets are found by object name, so renaming one
 * breaks the tests that look it up. Sorting moves rows, so the cells carry the device's index in
 * the list, and rowOfDevice() goes from that index to the row. The home folder and the window's
 * stored choices outlive a single test: a test that changes them has to put them back, or init()
 * has to clear them.
 */
#include "testsupport/boxanswerer.h"
#include "testsupport/sampledevices.h"
#include "ui/buttonkeyrule.h"
#include "ui/iptablewidgetitem.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"
#include "ui/uiresources.h"
#include "uitestenv.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Fields not set here stay at their defaults, so for example the firmware cell of such a device is
// empty.
Device_t makeDevice(const QString& code, const QString& ip, const QString& moduleId = QStringLiteral("M")) {
    Device_t device;
    device.code = code;
    device.ip = ip;
    device.moduleId = moduleId;
    // Makes the group cell tell which code a row belongs to: code 1100 shows as "G1100".
    device.group = QStringLiteral("G") + code;
    device.mac =
        QStringLiteral("00:00:00:00:00:") + ip.section(QLatin1Char('.'), 3, 3).rightJustified(2, QLatin1Char('0'));
    device.dhcp = QStringLiteral("0");
    return device;
}

// Stands in for the browser: QDesktopServices::setUrlHandler() calls a slot by its name, so this
// has to be a QObject whose slot is called "open" and takes a QUrl.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// Qt Test finds the private slots by itself and runs them in the order declared; a slot ending in
// _data supplies the rows for the test of the same name and is not a test of its own.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheLogoThenTheDevicePage();
    void tabOrderFollowsTheHeader();
    void menusCarryTheirShortcuts_data();
    void menusCarryTheirShortcuts();
    void themeMenuOffersThreeChoices();
    void fullScreenToggleRestoresTheText();
    void spaceIsSwallowedAndReturnClicksOnce();
    void keyRuleInADialog();
    void previousInstallationIsOffered_data();
    void previousInstallationIsOffered();
    void ownFolderIsNeverOffered();

    void rowsFollowTheDeviceList();
    void addressesSortNumerically();
    void rescanShowsDiscoveryOrder();
    void ticksCarryTheDeviceIndexThroughSorting();
    void brandPicturesForTormaBi1K5_data();
    void brandPicturesForTormaBi1K5();
    void picturesAreCachedBetweenScans();
    void missingPicturesLeaveTheCellEmpty_data();
    void missingPicturesLeaveTheCellEmpty();
    void familyFilter_data();
    void familyFilter();
    void filterOffShowsEveryRow();
    void selectionMovesTheFilter();
    void infoButtonTurnsTheFilterOff();

    void infoPageRows();
    void dhcpText_data();
    void dhcpText();
    void guiButtonVisibility_data();
    void guiButtonVisibility();
    void webInterfaceOpensTheDeviceAddress();
    void webInterfaceUrlOnlyForPlainAddresses_data();
    void webInterfaceUrlOnlyForPlainAddresses();
    void controlsLockAndUnlock();
    void scanStatusText_data();
    void scanStatusText();
    void webPageThatCannotOpenIsShown();
    void terseControlsExplainThemselves();
    void searchFiltersTheRows_data();
    void searchFiltersTheRows();
    void searchJoinsTheFamilyFilter();
    void contextMenuOnARow_data();
    void contextMenuOnARow();
    void ctrlCCopiesTheSelectedRow();

    void everyMenuEntryHasALetterOfItsOwn();
    void menusOpenFromTheKeyboard_data();
    void menusOpenFromTheKeyboard();
    void tabLeavesTheDeviceList_data();
    void tabLeavesTheDeviceList();
    void pageEntriesFollowTheButtons();
    void focusIsVisible_data();
    void focusIsVisible();
    void largePicturesAreAViewChoice();
    void shownDevicesText_data();
    void shownDevicesText();
    void statusSaysWhatTheListShows();
    void copyingSaysWhatWasCopied_data();
    void copyingSaysWhatWasCopied();
    void deviceTextIsShownAsItIs();
    void cutOffCellsShowTheirTextAsTooltip_data();
    void cutOffCellsShowTheirTextAsTooltip();
    void guiOpensTheAddressTheListShows_data();
    void guiOpensTheAddressTheListShows();

private:
    // Looks the widget up in the window of the moment. A pointer fetched before window is reset or
    // replaced must not be used afterwards.
    template <typename T> T* child(const char* name) const { return childNamed<T>(window.get(), name); }
    QTableWidget* table() const { return child<QTableWidget>("tableWidgetDeviceFirstTable"); }
    int rowOfDevice(int index) const;
    void createWindow();
    // A test must never start a real scan in the host's network: take the scan controls away.
    void disarmScan();
    // Shown and active, so that keys reach it and the focus is drawn.
    void activate();
    void turnFilterOn();
    QList<bool> shownRows() const;
    // Opens the device list's context menu on the row of the device at index, notes its entries and
    // triggers the one named.
    QStringList useContextMenu(int index, const QString& entry, QStringList* texts = nullptr);

    // Declared before the window, so that it is destroyed after it.
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

// The home folder is redirected before the first window exists, because a window looks there for
// an old installation while it is being built.
void TestMainWindow::initTestCase() {
    useTemporaryHome(home);
    initUiResources();
}

// The new window is complete before the assignment destroys an old one. Tests that must not have
// two at a time, or that prepare the home folder for the next start, call window.reset() first.
void TestMainWindow::createWindow() {
    window = std::make_unique<MainWindow>();
    disarmScan();
}

void TestMainWindow::init() {
    // Must come before the window is built: an old installation left by an earlier test, such as
    // the row that answers "No", would bring up a question with nobody to answer it.
    QDir(home.path() + QStringLiteral("/MIRAvox")).removeRecursively();
    createWindow();
}

void TestMainWindow::cleanup() {
    window.reset();
}

// A widget reports the focus only while its window is the active one, so the tests that send keys
// or look at the focus start here.
void TestMainWindow::activate() {
    // The device page, without waiting for the logo page's time.
    window->setMainPage(0);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

// Both ways to a scan are closed, the button and the menu entry; a disabled action does not react
// to its shortcut either, so Space starts nothing. setControlsEnabled(true) opens both again, and
// a test that calls it has to call this once more.
void TestMainWindow::disarmScan() {
    child<QPushButton>("scanBtn")->setEnabled(false);
    child<QAction>("actionNew_Scan")->setEnabled(false);
}

// The action is a toggle, so this is right only while the filter is off. The text check notices a
// call in the wrong state.
void TestMainWindow::turnFilterOn() {
    child<QAction>("actionApply_Filter")->trigger();
    QCOMPARE(shownText(child<QAction>("actionApply_Filter")->text()), QStringLiteral("Remove Filter"));
}

// Reads the index kept in the group cell. Devices at .30, .4 and .200, sorted upwards by address,
// put device 1 in row 0. An index that is not in the table gives -1.
int TestMainWindow::rowOfDevice(int index) const {
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (table()->item(row, 2)->data(Qt::UserRole).toInt() == index)
            return row;
    }
    return -1;
}

void TestMainWindow::startsOnTheLogoThenTheDevicePage() {
    // The real logo time is only compared, not waited for.
    QCOMPARE(MainWindowTimings().logoPageMs, 2000);
    // The same start with a shorter logo time, so the test does not sit through the 2 s.
    constexpr int kLogoMs = 300;
    MainWindowTimings timings;
    timings.logoPageMs = kLogoMs;
    // The window from init() runs with the default time and is of no use here.
    window.reset();
    QElapsedTimer clock;
    // Started before the window is built, so the time measured covers the whole stay on the logo
    // page.
    clock.start();
    window = std::make_unique<MainWindow>(nullptr, timings);
    disarmScan();
    window->show();
    QCOMPARE(window->windowTitle(), QStringLiteral("Kelvora"));
    QCOMPARE(window->size(), QSize(1280, 720));
    auto* outer = child<QStackedWidget>("stackedWidget");
    QCOMPARE(outer->currentWidget()->objectName(), QStringLiteral("homePage"));
    QVERIFY(!child<QLabel>("labelHomeLogo")->pixmap().isNull());
    QCOMPARE(child<QStackedWidget>("stackedWidgetPageRight")->currentWidget()->objectName(),
             QStringLiteral("pageInfo"));
    // The button of the page on show is disabled and carries the selected style; the buttons of
    // the other pages are enabled and have no style sheet of their own.
    QVERIFY(!child<QPushButton>("infoBtn")->isEnabled());
    QCOMPARE(child<QPushButton>("infoBtn")->styleSheet(), readStyleSheet(kSelectedButtonStyleSheet));
    QVERIFY(child<QPushButton>("updateBtn")->styleSheet().isEmpty());
    // The family list is not hidden with hide() but squeezed to a width of 0, so the tests ask for
    // maximumWidth() to learn whether it is open.
    QCOMPARE(child<QComboBox>("comboBoxDeviceFilter")->maximumWidth(), 0);
    QCOMPARE(shownText(child<QAction>("actionApply_Filter")->text()), QStringLiteral("Apply Filter"));
    QVERIFY(child<QWidget>("frameWeb")->isHidden());
    // Column 0 holds the tick boxes, which the information page has no use for.
    QVERIFY(table()->isColumnHidden(0));
    QVERIFY(!qApp->styleSheet().isEmpty());

    // Tries again until the page has changed or the time limit of QTRY runs out; the next line
    // then checks that it did not change too early.
    QTRY_COMPARE(outer->currentWidget()->objectName(), QStringLiteral("devicePage"));
    QVERIFY(clock.elapsed() >= kLogoMs);
    // No scan runs until the user asks for one.
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);
}

// Follows Qt's focus chain once round and notes the order in which the listed widgets come up.
void TestMainWindow::tabOrderFollowsTheHeader() {
    const QStringList expected{"scanBtn",
                               "infoBtn",
                               "updateBtn",
                               "configBtn",
                               "filterBtn",
                               "comboBoxDeviceFilter",
                               "webBtn",
                               "tableWidgetDeviceFirstTable",
                               "tableInfo",
                               "lineEditSetManualIP",
                               "lineEditFirmware1",
                               "chooseFirmwareBtn",
                               "updateFwBtn",
                               "lineEditFirmware2",
                               "chooseFirmware2Btn",
                               "updateFw2Btn",
                               "plainTextEditFirmware",
                               "dowloadLog",
                               "checkBoxManualIP",
                               "tableDeviceConfig",
                               "saveConfBtn"};
    QStringList chain;
    QWidget* widget = child<QWidget>("scanBtn");
    // The chain is a ring, so the walk ends when it is back at the scan button. The body runs
    // before the test, otherwise the loop would end at its own starting point.
    do {
        // The chain also holds widgets that are not listed, such as containers and the inner parts
        // of other widgets. Skipping them means that only the order of the listed ones is checked,
        // and a new widget in between does no harm.
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != child<QWidget>("scanBtn"));
    QCOMPARE(chain, expected);
    QVERIFY(!window->windowIcon().isNull());
    for (const char* name : {"scanBtn", "infoBtn", "updateBtn", "configBtn", "filterBtn"})
        QCOMPARE(child<QPushButton>(name)->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QPushButton>("webBtn")->iconSize(), QSize(18, 18));
}

// The two lists of a row go position by position. A separator takes a place in both, as an empty
// text and an empty shortcut, so a separator that moves fails the test too.
void TestMainWindow::menusCarryTheirShortcuts_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("shortcuts");
    QTest::newRow("File") << "menuFile"
                          << "File" << QStringList{"New Scan", "", "Export Device List…", "", "Quit"}
                          << QStringList{"Space", "", "", "", "Ctrl+Q"};
    QTest::newRow("View") << "menuView"
                          << "View"
                          << QStringList{"Info Page", "Firmware Page",  "Config Page", "", "Apply Filter",
                                         "",          "Large Pictures", "Theme",       "", "Toggle Full Screen"}
                          << QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "", "Ctrl+F", "", "", "", "", "F11"};
    QTest::newRow("Tools") << "menuTools"
                           << "Tools" << QStringList{"Check for updates", "", "Select network interfaces",
                                                     "Settings",          "", "Device(s) Network Configuration",
                                                     "Journal…"}
                           << QStringList{"", "", "", "", "", "", ""};
    QTest::newRow("Help") << "menuHelp"
                          << "Help" << QStringList{"Changelog", "Show supported devices", "About"}
                          << QStringList{"", "", ""};
}

void TestMainWindow::menusCarryTheirShortcuts() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, shortcuts);
    auto* widget = window->findChild<QMenu*>(menu);
    QVERIFY(widget);
    QCOMPARE(shownText(widget->title()), title);
    QStringList texts;
    QStringList keys;
    for (QAction* action : widget->actions()) {
        // Keeps the separators in the list, so that positions match those of the expected texts.
        texts << (action->isSeparator() ? QString() : shownText(action->text()));
        // toString() uses the portable form by default, which gives "Ctrl+Q" whatever the language
        // or platform.
        keys << action->shortcut().toString();
    }
    QCOMPARE(texts, actions);
    QCOMPARE(keys, shortcuts);
    // The menu could exist as a child of the window without being in the menu bar, so that is
    // checked as well.
    QVERIFY(window->menuBar()->actions().contains(widget->menuAction()));
}

// A new window has "System" ticked as long as no other theme is in force; the three entries form
// an exclusive group, so ticking one unticks the others.
void TestMainWindow::themeMenuOffersThreeChoices() {
    auto* theme = window->findChild<QMenu*>(QStringLiteral("menuTheme"));
    QVERIFY(theme);
    QStringList texts;
    for (QAction* action : theme->actions()) {
        texts << shownText(action->text());
        QVERIFY(action->isCheckable());
        QCOMPARE(action->isChecked(), shownText(action->text()) == QLatin1String("System"));
    }
    QCOMPARE(texts, (QStringList{"System", "Light", "Dark"}));
    QVERIFY(theme->actions().constFirst()->actionGroup()->isExclusive());
}

void TestMainWindow::fullScreenToggleRestoresTheText() {
    window->show();
    auto* action = child<QAction>("actionToogle_Full_Screen");
    action->trigger();
    QVERIFY(window->isFullScreen());
    QCOMPARE(shownText(action->text()), QStringLiteral("Show Normal"));
    action->trigger();
    QVERIFY(!window->isFullScreen());
    QCOMPARE(shownText(action->text()), QStringLiteral("Toogle Full Screen"));
}

// Space is the shortcut of New Scan, so a button that has the focus must not take it as a press,
// which is what a plain QPushButton does. Return and the keypad's Enter press the focused button
// instead, once per key.
void TestMainWindow::spaceIsSwallowedAndReturnClicksOnce() {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The filter button stays enabled when pressed, so it can be pressed twice.
    auto* button = child<QPushButton>("filterBtn");
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    // Counts the released signal, which a press by key has to send just as the mouse does.
    QSignalSpy released(button, &QPushButton::released);

    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(released.count(), 0);
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(released.count(), 1);
    // The keypad's Enter is a key of its own in Qt and carries the keypad modifier, so it needs
    // its own check.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(released.count(), 2);
}

// In a dialog Return normally goes to the default button. Under the rule it has to press the
// button that has the focus, and that one only.
void TestMainWindow::keyRuleInADialog() {
    QDialog dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* focused = new QPushButton(QStringLiteral("Focused"));
    auto* fallback = new QPushButton(QStringLiteral("Default"));
    layout->addWidget(focused);
    layout->addWidget(fallback);
    // Gives the dialog a default button other than the focused one, so that a Return taken by the
    // dialog would show up in fallbackClicks.
    fallback->setDefault(true);
    ButtonKeyRule rule;
    installButtonKeyRule(&dialog, &rule);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    QSignalSpy focusedClicks(focused, &QPushButton::clicked);
    QSignalSpy fallbackClicks(fallback, &QPushButton::clicked);

    QTest::keyClick(focused, Qt::Key_Space);
    QTest::keyClick(focused, Qt::Key_Return);
    // Two keys, one click: Space adds nothing and Return adds one.
    QCOMPARE(focusedClicks.count(), 1);
    QCOMPARE(fallbackClicks.count(), 0);
    // The Return was used up by the button and did not close the dialog.
    QVERIFY(dialog.isVisible());
}

void TestMainWindow::previousInstallationIsOffered_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("yes removes it") << QMessageBox::Yes << true;
    QTest::newRow("no keeps it") << QMessageBox::No << false;
}

void TestMainWindow::previousInstallationIsOffered() {
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, removed);
    // init() has built a window while there was no old installation. The question is asked only
    // while a window is built, so the folder is laid out first and a new window made after it.
    window.reset();
    const QString old = home.path() + QStringLiteral("/MIRAvox/Kelvora");
    QVERIFY(QDir().mkpath(old + QStringLiteral("/bin")));
    QFile file(old + QStringLiteral("/bin/kelvora"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Has to exist before createWindow(), because the question appears inside the constructor,
    // which waits for the answer.
    BoxAnswerer answerer(answer);
    createWindow();
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Previous Installation Found")});
    // value(0) gives an empty text when no box came up, so the comparison fails cleanly where
    // at(0) would stop the program.
    QCOMPARE(answerer.texts.value(0),
             QStringLiteral("A previous installation was found in:\n%1\n\nDo you want to remove it?")
                 .arg(QFileInfo(old).absoluteFilePath()));
    QCOMPARE(QFileInfo::exists(old), !removed);
    // Index 1 is the logo page, the one a new window starts on: whichever answer is given, the
    // start goes on as usual.
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
}

// Both windows are built with "Yes" at the ready, so a question asked by mistake would be answered
// and would also be seen in titles.
void TestMainWindow::ownFolderIsNeverOffered() {
    window.reset();
    {
        // Lives in its own block, so that it is gone before the second answerer is made.
        BoxAnswerer answerer(QMessageBox::Yes);
        createWindow();
        QVERIFY2(answerer.titles.isEmpty(), "no old folder, no question");
    }
    window.reset();
    // The old folder is the running program's own folder, reached through a link.
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/MIRAvox")));
    const QString old = home.path() + QStringLiteral("/MIRAvox/Kelvora");
    // The path differs from the program's own folder and only the link's target is the same, so
    // comparing the plain paths would not be enough to recognise it.
    QVERIFY(QFile::link(QCoreApplication::applicationDirPath(), old));
    BoxAnswerer answerer(QMessageBox::Yes);
    createWindow();
    QVERIFY(answerer.titles.isEmpty());
    // The test program itself lies in the linked folder; it must still be there after the start.
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationFilePath()));
    // Removes the link and not what it points to, so the next init() finds no link to the
    // program's folder.
    QVERIFY(QFile::remove(old));
}

void TestMainWindow::rowsFollowTheDeviceList() {
    Device_t transducer = makeDevice(QStringLiteral("3100"), QStringLiteral("10.0.0.3"));
    transducer.firmwareVersion = QStringLiteral("1.0.7");
    // One device for each case: a power supply, a transducer, whose box is locked, and a code that
    // the catalog does not know.
    const QList<Device_t> list{makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1"), QStringLiteral("PS")),
                               transducer, makeDevice(QStringLiteral("ABCD"), QStringLiteral("10.0.0.4"))};
    window->showDevices(list);
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(window->deviceList(), list);
    QCOMPARE(table()->columnCount(), 6);
    QStringList headers;
    for (int column = 0; column < 6; ++column)
        headers << table()->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{"Selection", "Icon", "Group", "Module ID", "IP Address", "Firmware"}));

    QCOMPARE(table()->item(0, 2)->text(), QStringLiteral("G1100"));
    QCOMPARE(table()->item(0, 3)->text(), QStringLiteral("PS"));
    QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(table()->item(1, 5)->text(), QStringLiteral("1.0.7"));
    // 132 is Qt::AlignCenter: 4 for the horizontal centre and 128 for the vertical one.
    QCOMPARE(table()->item(0, 4)->data(Qt::TextAlignmentRole).toInt(), 132);
    for (int row = 0; row < 3; ++row) {
        // Each cell carries the device's index in the list, the tick box column and the picture
        // column included. Before any sorting this is the same number as the row.
        for (int column = 0; column < 6; ++column)
            QCOMPARE(table()->item(row, column)->data(Qt::UserRole).toInt(), row);
    }
    // Small pictures unless the View menu asks for large ones.
    const QPixmap picture = table()->item(0, 1)->data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!picture.isNull());
    // Measured in device-independent pixels, so that a scaled screen gives the same 44.
    const QSize size = picture.deviceIndependentSize().toSize();
    QVERIFY(size.width() <= 44 && size.height() <= 44);
    // At least one side reaches the limit, so the picture fills its box and is not merely smaller
    // than it.
    QVERIFY(size.width() == 44 || size.height() == 44);
    QVERIFY2(!table()->item(2, 1)->data(Qt::DecorationRole).isValid(), "unknown code, empty icon cell");

    // The transducer's box is locked; every box starts unticked.
    QVERIFY(!rowBoxOf(table(), 1)->isEnabled());
    QVERIFY(!rowBoxOf(table(), 1)->isChecked());
    QVERIFY(rowBoxOf(table(), 0)->isEnabled());
    QVERIFY(!rowBoxOf(table(), 0)->isChecked());
}

void TestMainWindow::addressesSortNumerically() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("192.168.0.10")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.255.255.255")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("192.168.0.2")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.9")),
                         makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.10"))});
    table()->sortItems(4, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < table()->rowCount(); ++row)
        order << table()->item(row, 4)->text();
    QCOMPARE(order, (QStringList{"10.0.0.9", "10.0.0.10", "10.255.255.255", "192.168.0.2", "192.168.0.10"}));

    // Something that is no address sorts by plain text among the others.
    auto* a = new IpTableWidgetItem(QStringLiteral("Unknown"));
    auto* b = new IpTableWidgetItem(QStringLiteral("192.168.0.2"));
    // "1" comes before "U" as text. The other direction is checked as well, because sorting needs
    // a strict order: of two different items only one may be the smaller.
    QVERIFY(*b < *a);
    QVERIFY(!(*a < *b));
    // The items were never put in a table, so the test still owns them.
    delete a;
    delete b;
}

// Sorting is a view of the moment: a new list comes in the order in which the devices were found
// and not in the order last clicked.
void TestMainWindow::rescanShowsDiscoveryOrder() {
    const QList<Device_t> list{makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.30")),
                               makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.4")),
                               makeDevice(QStringLiteral("2100"), QStringLiteral("10.0.0.200"))};
    window->showDevices(list);
    // Puts .200, the last device of the list, on top, so that a sorting left in force would be
    // noticed after the second showDevices().
    table()->sortItems(4, Qt::DescendingOrder);
    QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("10.0.0.200"));
    window->showDevices(list);
    for (int row = 0; row < list.size(); ++row)
        QCOMPARE(table()->item(row, 4)->text(), list.at(row).ip);
    // -1 means that no column carries the sort arrow. Sorting as such stays switched on, so a
    // click on a header works for the new list too.
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), -1);
    QVERIFY(table()->isSortingEnabled());
}

// What is ticked is found again through the index in the cell, so the index must move with its
// row. Sorted upwards, the rows hold device 1 (.4), device 0 (.30) and device 2 (.200).
void TestMainWindow::ticksCarryTheDeviceIndexThroughSorting() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.30")),
                         makeDevice(QStringLiteral("1200"), QStringLiteral("10.0.0.4")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.0.0.200"))});
    table()->sortItems(4, Qt::AscendingOrder);
    for (int row = 0; row < table()->rowCount(); ++row) {
        const QTableWidgetItem* box = table()->item(row, 0);
        QVERIFY(box);
        // The same index has to stand in the picture cell and lead to the address shown in the
        // row, which ties three columns and the device list together.
        const int index = box->data(Qt::UserRole).toInt();
        QCOMPARE(table()->item(row, 1)->data(Qt::UserRole).toInt(), index);
        QCOMPARE(table()->item(row, 4)->text(), window->deviceList().at(index).ip);
    }
    QCOMPARE(rowOfDevice(1), 0);
}

// Only code 1900 looks at the brand, and a brand it does not know falls back to the plain picture.
// With any other code in these rows the brand changes nothing, and an unknown code gives an empty
// path even with a known brand.
void TestMainWindow::brandPicturesForTormaBi1K5_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("path");
    QTest::newRow("no brand") << "1900"
                              << ""
                              << ":/images/resources/images/Torma-BI-1K5.png";
    QTest::newRow("PELLANOX") << "1900"
                              << "PELLANOX"
                              << ":/images/resources/images/Torma-BI-1K5_pe.png";
    QTest::newRow("VORUNA") << "1900"
                            << "VORUNA"
                            << ":/images/resources/images/Torma-BI-1K5_vo.png";
    QTest::newRow("DASKELL") << "1900"
                             << "DASKELL"
                             << ":/images/resources/images/Torma-BI-1K5_da.png";
    QTest::newRow("LUMIFERRAX") << "1900"
                                << "LUMIFERRAX"
                                << ":/images/resources/images/Torma-BI-1K5_lu.png";
    QTest::newRow("other brand") << "1900"
                                 << "ACME"
                                 << ":/images/resources/images/Torma-BI-1K5.png";
    QTest::newRow("brand ignored elsewhere") << "1100"
                                             << "PELLANOX"
                                             << ":/images/resources/images/TORMA-PS.png";
    QTest::newRow("unknown code") << "ABCD"
                                  << "PELLANOX"
                                  << "";
}

void TestMainWindow::brandPicturesForTormaBi1K5() {
    QFETCH(QString, code);
    QFETCH(QString, brand);
    QFETCH(QString, path);
    QCOMPARE(MainWindow::deviceIconPath(code, brand), path);
}

// The second scan shows the same devices, so it must find every picture in the cache and add none.
void TestMainWindow::picturesAreCachedBetweenScans() {
    const QList<Device_t> list = sampleDevices();
    window->showDevices(list);
    const int cached = window->devicePictures().cachedCount();
    QVERIFY(cached > 0);
    // Two pixmaps have the same cache key only when they share their contents, so an equal key
    // shows that the picture was reused and not loaded again.
    const qint64 key = table()->item(0, 1)->data(Qt::DecorationRole).value<QPixmap>().cacheKey();
    window->showDevices(list);
    QCOMPARE(window->devicePictures().cachedCount(), cached);
    QCOMPARE(table()->item(0, 1)->data(Qt::DecorationRole).value<QPixmap>().cacheKey(), key);
}

// Three ways to end without a picture. In the second one the path is known, as the brand picture
// test shows, but there is no picture to load from it.
void TestMainWindow::missingPicturesLeaveTheCellEmpty_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("brand");
    QTest::newRow("catalog names no picture") << "1B00"
                                              << "";
    QTest::newRow("brand without a picture") << "1900"
                                             << "LUMIFERRAX";
    QTest::newRow("code not in the catalog") << "9ABC"
                                             << "";
}

void TestMainWindow::missingPicturesLeaveTheCellEmpty() {
    QFETCH(QString, code);
    QFETCH(QString, brand);
    Device_t device = makeDevice(code, QStringLiteral("10.0.0.2"));
    device.brand = brand;
    // The unbranded 1900 in row 0 serves as the control: its picture is there, so an empty cell in
    // row 1 is not down to pictures failing altogether.
    window->showDevices({makeDevice(QStringLiteral("1900"), QStringLiteral("10.0.0.1")), device});
    QVERIFY(table()->item(0, 1)->data(Qt::DecorationRole).isValid());
    QVERIFY(!table()->item(1, 1)->data(Qt::DecorationRole).isValid());
    // Only the picture is left out; the rest of the row is filled as usual.
    QCOMPARE(table()->item(1, 2)->text(), QStringLiteral("G") + code);
}

// The serial bridge 4200 counts among the power supplies. The last two codes, 5100 and 6100,
// belong to none of the three families and stay hidden under each choice.
void TestMainWindow::familyFilter_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<bool>>("visible");
    // Codes: 1100, 4200, 2100, 3100, 5100, 6100.
    QTest::newRow("Power Supplies") << 0 << QList<bool>{true, true, false, false, false, false};
    QTest::newRow("Beamline Instrumentation") << 1 << QList<bool>{false, false, true, false, false, false};
    QTest::newRow("Current Transducers") << 2 << QList<bool>{false, false, false, true, false, false};
}

void TestMainWindow::familyFilter() {
    QFETCH(int, choice);
    QFETCH(QList<bool>, visible);
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1")),
                         makeDevice(QStringLiteral("4200"), QStringLiteral("10.0.0.2")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.0.0.3")),
                         makeDevice(QStringLiteral("3100"), QStringLiteral("10.0.0.4")),
                         makeDevice(QStringLiteral("5100"), QStringLiteral("10.0.0.5")),
                         makeDevice(QStringLiteral("6100"), QStringLiteral("10.0.0.6"))});
    turnFilterOn();
    // The list is opened by giving it a large maximum width, the counterpart of the 0 it has while
    // the filter is off.
    QVERIFY(child<QComboBox>("comboBoxDeviceFilter")->maximumWidth() > 1000);
    QCOMPARE(child<QPushButton>("filterBtn")->styleSheet(), readStyleSheet(kSelectedButtonStyleSheet));
    child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(choice);
    QList<bool> shown;
    for (int row = 0; row < table()->rowCount(); ++row)
        shown << !table()->isRowHidden(row);
    QCOMPARE(shown, visible);
}

void TestMainWindow::filterOffShowsEveryRow() {
    QList<Device_t> many;
    // Odd numbers become 2100 and even ones 5100. Neither is in the family that is chosen at
    // first, so the filter hides all 40 rows.
    for (int i = 0; i < 40; ++i)
        many << makeDevice(i % 2 ? QStringLiteral("2100") : QStringLiteral("5100"), QStringLiteral("10.0.1.%1").arg(i));
    // Switched on before there are any rows: the filter has to apply to a list that arrives later.
    turnFilterOn();
    window->showDevices(many);
    int hidden = 0;
    for (int row = 0; row < table()->rowCount(); ++row)
        hidden += table()->isRowHidden(row) ? 1 : 0;
    QCOMPARE(hidden, 40);
    child<QPushButton>("filterBtn")->click();
    QCOMPARE(shownText(child<QAction>("actionApply_Filter")->text()), QStringLiteral("Apply Filter"));
    QVERIFY(child<QPushButton>("filterBtn")->styleSheet().isEmpty());
    QCOMPARE(child<QComboBox>("comboBoxDeviceFilter")->maximumWidth(), 0);
    for (int row = 0; row < table()->rowCount(); ++row)
        QVERIFY(!table()->isRowHidden(row));
    // A scan started with the filter off leaves it off.
    window->showDevices(many);
    for (int row = 0; row < table()->rowCount(); ++row)
        QVERIFY(!table()->isRowHidden(row));
}

// A device can become the current one while the filter hides its row. The filter then moves to
// that device's family instead of keeping it out of sight.
void TestMainWindow::selectionMovesTheFilter() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.0.0.2")),
                         makeDevice(QStringLiteral("2101"), QStringLiteral("10.0.0.3")),
                         makeDevice(QStringLiteral("3100"), QStringLiteral("10.0.0.4"))});
    turnFilterOn();
    auto* combo = child<QComboBox>("comboBoxDeviceFilter");
    // The third family, the current transducers, leaves only device 3 on show.
    combo->setCurrentIndex(2);
    QVERIFY(table()->isRowHidden(rowOfDevice(1)));
    table()->setCurrentCell(rowOfDevice(1), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("Beamline Instrumentation"));
    QVERIFY(!table()->isRowHidden(rowOfDevice(1)));
    // Device 2 was not selected but belongs to the same family, so it comes into view as well: the
    // whole filter has moved and not just one row.
    QVERIFY(!table()->isRowHidden(rowOfDevice(2)));
    QVERIFY(table()->isRowHidden(rowOfDevice(0)));
    QVERIFY(table()->isRowHidden(rowOfDevice(3)));
}

// Going to the information page by its button also ends the filter, so the full list is back.
void TestMainWindow::infoButtonTurnsTheFilterOff() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1")),
                         makeDevice(QStringLiteral("2100"), QStringLiteral("10.0.0.2"))});
    turnFilterOn();
    QVERIFY(table()->isRowHidden(1));
    auto* info = child<QPushButton>("infoBtn");
    // The information page is already on show and its button therefore disabled, and click() does
    // nothing on a disabled button.
    info->setEnabled(true);
    info->click();
    QCOMPARE(shownText(child<QAction>("actionApply_Filter")->text()), QStringLiteral("Apply Filter"));
    QVERIFY(!table()->isRowHidden(0));
    QVERIFY(!table()->isRowHidden(1));
    QVERIFY(!info->isEnabled());
    QVERIFY(child<QPushButton>("updateBtn")->isEnabled());
    QVERIFY(child<QPushButton>("configBtn")->isEnabled());
    QCOMPARE(child<QStackedWidget>("stackedWidgetPageRight")->currentWidget()->objectName(),
             QStringLiteral("pageInfo"));
    QVERIFY(table()->isColumnHidden(0));
}

void TestMainWindow::infoPageRows() {
    // This device has each of the fixed fields filled, so that a value ending up in the wrong row
    // would be noticed.
    Device_t json = makeDevice(QStringLiteral("1900"), QStringLiteral("192.168.0.15"), QStringLiteral("BI-1K5"));
    json.description = QStringLiteral("Bipolar Power Supply");
    json.brand = QStringLiteral("PELLANOX");
    json.serialNumber = QStringLiteral("SN1");
    json.firmwareVersion = QStringLiteral("4.1");
    json.netmask = QStringLiteral("255.255.255.0");
    json.gateway = QStringLiteral("192.168.0.1");
    json.dhcp = QStringLiteral("1");
    // A list of groups, each with its own name and value pairs. The empty second group must leave
    // no row behind, so the three pairs follow one another directly.
    json.extraInfo = {{{QStringLiteral("UPTIME"), QStringLiteral("3 d")}},
                      {},
                      {{QStringLiteral("TEMP"), QStringLiteral("41.5")}},
                      {{QStringLiteral("CHANNELS"), QStringLiteral("2")}}};
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1")), json});
    // Set by hand to something other than 0, so that the check further down shows that selecting a
    // device sets the bar back.
    child<QProgressBar>("progressBar")->setValue(60);
    table()->setCurrentCell(1, 3);

    auto* info = child<QTableWidget>("tableInfo");
    // Ten fixed rows and three from the extra information.
    QCOMPARE(info->rowCount(), 13);
    QStringList labels;
    QStringList values;
    for (int row = 0; row < info->rowCount(); ++row) {
        labels << info->item(row, 0)->text();
        values << info->item(row, 1)->text();
    }
    QCOMPARE(labels, (QStringList{"Module ID:", "Group:", "Device Description:", "Serial Number:", "Firmware Version:",
                                  "MAC Address:", "IP Address:", "SubnetMask:", "Gateway:", "DHCP:", "UPTIME", "TEMP",
                                  "CHANNELS"}));
    QCOMPARE(values, (QStringList{"BI-1K5", "G1900", "Bipolar Power Supply", "SN1", "4.1", json.mac, "192.168.0.15",
                                  "255.255.255.0", "192.168.0.1", "ON", "3 d", "41.5", "2"}));
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);

    // With no current row and nothing selected the page has no device to describe, so its table
    // must be empty and not keep the last one.
    table()->setCurrentItem(nullptr);
    table()->clearSelection();
    QCOMPARE(info->rowCount(), 0);
}

// Only the exact texts "1" and "0" count. Everything else in these rows, " 1" with its space
// included, shows as not available and is not taken for off.
void TestMainWindow::dhcpText_data() {
    QTest::addColumn<QString>("dhcp");
    QTest::addColumn<QString>("shown");
    QTest::newRow("on") << "1"
                        << "ON";
    QTest::newRow("off") << "0"
                         << "OFF";
    QTest::newRow("unknown") << "Unknown"
                             << "Not Available";
    QTest::newRow("empty") << ""
                           << "Not Available";
    QTest::newRow("NA") << "NA"
                        << "Not Available";
    QTest::newRow("padded") << " 1"
                            << "Not Available";
}

void TestMainWindow::dhcpText() {
    QFETCH(QString, dhcp);
    QFETCH(QString, shown);
    Device_t device = makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1"));
    device.dhcp = dhcp;
    window->showDevices({device});
    table()->setCurrentCell(0, 2);
    // Row 9 is the DHCP row, the last of the ten fixed ones.
    QCOMPARE(child<QTableWidget>("tableInfo")->item(9, 1)->text(), shown);
}

// The family of the filter does not decide this: 4200 passes the power supply filter, but has no
// button here.
void TestMainWindow::guiButtonVisibility_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("shown");
    QTest::newRow("power supply 1100") << "1100" << true;
    QTest::newRow("branded 1900") << "1900" << true;
    QTest::newRow("serial bridge 4200") << "4200" << false;
    QTest::newRow("serial bridge 4100") << "4100" << false;
    QTest::newRow("quench detection 1600") << "1600" << false;
    QTest::newRow("beamline 2100") << "2100" << false;
    QTest::newRow("beamline recovery 2180") << "2180" << false;
    QTest::newRow("current transducer 3100") << "3100" << false;
}

void TestMainWindow::guiButtonVisibility() {
    QFETCH(QString, code);
    QFETCH(bool, shown);
    // Row 0 is known to show the button. Selecting it first makes sure that a hidden button in row
    // 1 comes from the selection and not from the state at the start.
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1")),
                         makeDevice(code, QStringLiteral("192.168.0.10"))});
    auto* frame = child<QWidget>("frameWeb");
    table()->setCurrentCell(0, 2);
    QVERIFY(!frame->isHidden());
    table()->setCurrentCell(1, 2);
    QCOMPARE(!frame->isHidden(), shown);

    UrlCatcher catcher;
    // Sends http addresses to the catcher, so that the test opens no browser. The handler applies
    // to the whole program and is taken away again right after the click.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    // click() also works on a button that is out of sight, so this shows that a device without a
    // web page opens nothing even when the button is reached some other way.
    child<QPushButton>("webBtn")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.urls.size(), shown ? 1 : 0);
}

void TestMainWindow::webInterfaceOpensTheDeviceAddress() {
    Device_t forged = makeDevice(QStringLiteral("1100"), QStringLiteral("evil.example/x?y="));
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("192.168.0.10")), forged});
    // Answers the box that the second device brings up, which would otherwise wait for somebody.
    BoxAnswerer boxes;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    child<QPushButton>("webBtn")->click();
    QVERIFY2(catcher.urls.isEmpty(), "nothing selected, nothing opened");
    table()->setCurrentCell(0, 2);
    child<QPushButton>("webBtn")->click();
    table()->setCurrentCell(1, 2);
    child<QPushButton>("webBtn")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://192.168.0.10/"))});
    QCOMPARE(catcher.urls.value(0).toString(), QStringLiteral("http://192.168.0.10/"));
    // One box for three clicks: only the address that was refused is reported, while a click with
    // nothing selected passes in silence.
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Open Web Page")});
}

// The address must be four decimal numbers from 0 to 255 that can belong to a device. Spaces
// around it are dropped; anything more than the address, such as a path, a port or a user, makes
// the whole text invalid.
void TestMainWindow::webInterfaceUrlOnlyForPlainAddresses_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("url");
    QTest::newRow("address") << "192.168.0.10"
                             << "http://192.168.0.10/";
    // Some parsers read a leading zero as octal, which would turn 020 into 16 and open another
    // device's page.
    QTest::newRow("leading zeros, decimal") << "192.168.000.020"
                                            << "http://192.168.0.20/";
    QTest::newRow("spaces around") << " 10.0.0.1 "
                                   << "http://10.0.0.1/";
    QTest::newRow("zero network") << "0.1.2.3"
                                  << "";
    QTest::newRow("loopback") << "127.0.0.1"
                              << "";
    QTest::newRow("multicast") << "224.0.0.1"
                               << "";
    QTest::newRow("host name") << "device.example"
                               << "";
    QTest::newRow("path") << "10.0.0.1/admin"
                          << "";
    QTest::newRow("user info") << "x@10.0.0.1"
                               << "";
    QTest::newRow("port") << "10.0.0.1:8080"
                          << "";
    QTest::newRow("short form") << "10.1"
                                << "";
    QTest::newRow("out of range") << "10.0.0.256"
                                  << "";
    QTest::newRow("ipv6") << "::1"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::webInterfaceUrlOnlyForPlainAddresses() {
    QFETCH(QString, ip);
    QFETCH(QString, url);
    // An empty QUrl turns into an empty text, which is how a refusal shows in the expected column.
    QCOMPARE(MainWindow::webInterfaceUrl(ip).toString(), url);
}

void TestMainWindow::controlsLockAndUnlock() {
    // The order matters: the first two, the table and the scan button, are left out of the check
    // after unlocking by mid(2).
    const QStringList names{"tableWidgetDeviceFirstTable",
                            "scanBtn",
                            "infoBtn",
                            "configBtn",
                            "updateBtn",
                            "updateFwBtn",
                            "updateFw2Btn",
                            "chooseFirmwareBtn",
                            "chooseFirmware2Btn",
                            "lineEditFirmware1",
                            "lineEditFirmware2",
                            "tableDeviceConfig",
                            "saveConfBtn",
                            "checkBoxManualIP",
                            "lineEditSetManualIP"};
    window->setControlsEnabled(false);
    for (const QString& name : names)
        QVERIFY2(!window->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    QVERIFY(!child<QAction>("actionNew_Scan")->isEnabled());
    // Unlocking would hand the scan back; check it and take it away again at once.
    window->setControlsEnabled(true);
    // Only noted here and checked after disarmScan(): a failing check leaves the test at once and
    // would leave the scan enabled.
    const bool scanBack = child<QAction>("actionNew_Scan")->isEnabled() && child<QPushButton>("scanBtn")->isEnabled();
    disarmScan();
    QVERIFY(scanBack);
    // The scan button has just been disabled again, and the table gets its own check below.
    for (const QString& name : names.mid(2))
        QVERIFY2(window->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));

    // With the manual address ticked the table keeps its state.
    child<QCheckBox>("checkBoxManualIP")->setChecked(true);
    // Disabled by hand, since unlocking has to leave the table alone in this mode: if it were
    // enabled again, the next line but two would see it.
    table()->setEnabled(false);
    window->setControlsEnabled(true);
    disarmScan();
    QVERIFY(!table()->isEnabled());
}

// The count decides between the found and the not found text, and 1 takes the singular. With
// nothing found the hint names the next thing to try: choose an interface, then scan the unicast
// range, and when that has been done, look at the devices themselves.
void TestMainWindow::scanStatusText_data() {
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("bridged");
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<bool>("range");
    QTest::addColumn<QString>("text");
    // The devices behind bridges are part of the 13 and not added to them.
    QTest::newRow("found") << 13 << 2 << 2 << false << "13 devices found on 2 interfaces (2 behind serial bridges).";
    QTest::newRow("one") << 1 << 0 << 1 << false << "1 device found on 1 interface.";
    QTest::newRow("with the range") << 3 << 0 << 1 << true
                                    << "3 devices found on 1 interface and in the unicast range.";
    QTest::newRow("range only") << 2 << 0 << 0 << true << "2 devices found in the unicast range.";
    QTest::newRow("no interface")
        << 0 << 0 << 0 << false
        << "No devices found. No network interface is selected: choose one in Tools → Select network interfaces.";
    QTest::newRow("another subnet") << 0 << 0 << 2 << false
                                    << "No devices found on 2 interfaces. Devices on another subnet answer only the "
                                       "unicast scan (Tools → Settings).";
    QTest::newRow("range scanned too")
        << 0 << 0 << 1 << true
        << "No devices found on 1 interface and in the unicast range. Check that the devices are powered and "
           "connected.";
}

void TestMainWindow::scanStatusText() {
    QFETCH(int, devices);
    QFETCH(int, bridged);
    QFETCH(int, interfaces);
    QFETCH(bool, range);
    QFETCH(QString, text);
    ScanReport report;
    report.devices = devices;
    report.behindBridges = bridged;
    report.interfaces = interfaces;
    report.rangeScanned = range;
    QCOMPARE(MainWindow::scanStatusText(report), text);
    // Checks the rows themselves: each expected text must begin in line with its own device count.
    QVERIFY(text.startsWith(devices ? QString::number(devices) : QStringLiteral("No devices found")));
    // Notes follow the finished sentence after a single space and leave the sentence itself
    // unchanged.
    report.notes << QStringLiteral("A note.");
    QCOMPARE(MainWindow::scanStatusText(report), text + QStringLiteral(" A note."));
}

// Has no slot at all, so the call by name that QDesktopServices makes fails and opening the
// address is reported as failed.
class Unopenable : public QObject {
    Q_OBJECT
};

// Without a browser the address is shown for copying, with the reason.
void TestMainWindow::webPageThatCannotOpenIsShown() {
    window->showDevices({makeDevice(QStringLiteral("1100"), QStringLiteral("192.168.0.10"))});
    table()->setCurrentCell(0, 2);
    Unopenable handler;
    // A handler without the slot named: the desktop "cannot open" the address.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &handler, "missing");
    // Has to be in place before the click, because the warning waits for an answer. It also notes
    // how the box looked, which is read after it has closed.
    BoxAnswerer boxes;
    child<QPushButton>("webBtn")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(boxes.titles.value(0), QStringLiteral("Open Web Page"));
    QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
    // The address stands in a paragraph of its own, so it can be picked out whole for copying.
    QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("\n\nhttp://192.168.0.10/\n\n")),
             qPrintable(boxes.texts.value(0)));
    QVERIFY(boxes.texts.value(0).contains(QStringLiteral("browser")));
    QVERIFY2(boxes.selectable.value(0), "the address can be selected");
}

void TestMainWindow::terseControlsExplainThemselves() {
    QCOMPARE(child<QPushButton>("webBtn")->toolTip(), QStringLiteral("Open the device's web page"));
    for (const char* name : {"scanBtn", "progressBar", "infoBtn", "updateBtn", "configBtn", "filterBtn",
                             "comboBoxDeviceFilter", "saveConfBtn"})
        QVERIFY2(!child<QWidget>(name)->toolTip().isEmpty(), name);
    // A button that shows only an icon says what it does.
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        // Goes through all buttons and not a fixed list, so an icon button added later is held to
        // the same rule.
        if (button->text().isEmpty())
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }
    QVERIFY(child<QPushButton>("scanBtn")->toolTip().contains(QStringLiteral("(Space)")));
    QVERIFY(child<QPushButton>("filterBtn")->toolTip().contains(QStringLiteral("(Ctrl+F)")));
}

// One value per row from top to bottom. Row and device index are the same as long as the table has
// not been sorted, which the tests that use this rely on.
QList<bool> TestMainWindow::shownRows() const {
    QList<bool> shown;
    for (int row = 0; row < table()->rowCount(); ++row)
        shown << !table()->isRowHidden(row);
    return shown;
}

namespace {

// Three devices whose fields overlap on purpose: two share the start of the address, the first and
// the third share a piece of the serial number, and the third writes its MAC address with dashes.
// The tests refer to them by index: 0 the power supply, 1 the beamline device, 2 the serial
// bridge.
QList<Device_t> searchableDevices() {
    Device_t supply = makeDevice(QStringLiteral("1100"), QStringLiteral("10.77.0.11"), QStringLiteral("M100"));
    supply.serialNumber = QStringLiteral("21Y05W001");
    supply.mac = QStringLiteral("02:4B:56:11:00:01");
    Device_t beamline = makeDevice(QStringLiteral("2100"), QStringLiteral("10.77.0.21"), QStringLiteral("RX4A"));
    beamline.serialNumber = QStringLiteral("22Y10W045");
    beamline.mac = QStringLiteral("02:4B:56:21:00:01");
    beamline.description = QStringLiteral("Beam Position Monitor");
    Device_t bridged = makeDevice(QStringLiteral("4200"), QStringLiteral("10.79.0.61"), QStringLiteral("LUMA"));
    bridged.serialNumber = QStringLiteral("LD21Y05W104");
    bridged.mac = QStringLiteral("00-20-4A-C0-42-04");
    return {supply, beamline, bridged};
}

} // namespace

void TestMainWindow::searchFiltersTheRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<bool>>("shown");
    QTest::newRow("empty") << "" << QList<bool>{true, true, true};
    QTest::newRow("module ID, any case") << "rx4a" << QList<bool>{false, true, false};
    // Found in the middle of "LD21Y05W104" as well, so the search matches any part of a field and
    // not only its start.
    QTest::newRow("serial number") << "21Y05" << QList<bool>{true, false, true};
    QTest::newRow("address") << "10.77." << QList<bool>{true, true, false};
    // The spaces around the text are dropped, as they often come along with a pasted address.
    QTest::newRow("whole address") << " 10.79.0.61 " << QList<bool>{false, false, true};
    QTest::newRow("MAC") << "4b:56:21" << QList<bool>{false, true, false};
    // Without its dashes 00-20-4A-C0-42-04 reads 00204AC04204, which ends in the text searched
    // for.
    QTest::newRow("MAC without separators") << "C04204" << QList<bool>{false, false, true};
    QTest::newRow("MAC with other separators") << "c0:42:04" << QList<bool>{false, false, true};
    QTest::newRow("description") << "position" << QList<bool>{false, true, false};
    QTest::newRow("group") << "G1100" << QList<bool>{true, false, false};
    QTest::newRow("nothing") << "xyz" << QList<bool>{false, false, false};
}

void TestMainWindow::searchFiltersTheRows() {
    QFETCH(QString, text);
    QFETCH(QList<bool>, shown);
    // Shown before the search is typed, and then once more while it stands: the search must apply
    // to rows already there and to rows that arrive later.
    window->showDevices(searchableDevices());
    child<QLineEdit>("lineEditSearch")->setText(text);
    QCOMPARE(shownRows(), shown);
    // A new scan keeps the search.
    window->showDevices(searchableDevices());
    QCOMPARE(shownRows(), shown);
    child<QLineEdit>("lineEditSearch")->clear();
    QCOMPARE(shownRows(), (QList<bool>{true, true, true}));
}

// A row shows when both the family filter and the search let it; clearing the search leaves the filter's rows.
void TestMainWindow::searchJoinsTheFamilyFilter() {
    window->showDevices(searchableDevices());
    turnFilterOn();
    // Power supplies: devices 0 and 2, since the serial bridge is in that family.
    child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(0);
    QCOMPARE(shownRows(), (QList<bool>{true, false, true}));
    child<QLineEdit>("lineEditSearch")->setText(QStringLiteral("LUMA"));
    QCOMPARE(shownRows(), (QList<bool>{false, false, true}));
    // The search finds only device 1, which the filter keeps out, so nothing is left.
    child<QLineEdit>("lineEditSearch")->setText(QStringLiteral("RX4A"));
    QCOMPARE(shownRows(), (QList<bool>{false, false, false}));
    child<QLineEdit>("lineEditSearch")->clear();
    QCOMPARE(shownRows(), (QList<bool>{true, false, true}));
    // Now the other way round: the filter goes and the search stays, which leaves the two devices
    // on 10.77.
    child<QLineEdit>("lineEditSearch")->setText(QStringLiteral("10.77"));
    child<QPushButton>("filterBtn")->click();
    QCOMPARE(shownRows(), (QList<bool>{true, true, false}));
}

// The entries are returned without their letter marks, and a disabled one ends in " (off)". The
// raw texts go to texts when it is given. An entry that matches nothing, such as an empty one,
// means that the menu is only read and closed.
QStringList TestMainWindow::useContextMenu(int index, const QString& entry, QStringList* texts) {
    QStringList entries;
    QStringList mnemonics;
    // The selection change processes events before the menu opens: wait for the menu itself.
    QTimer poll;
    // Handled from a timer, because the request below may not return until the menu has been
    // closed; the timer still runs while the menu waits for input.
    connect(&poll, &QTimer::timeout, this, [&entries, &mnemonics, &poll, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before anything else, as triggering an entry can run events and would let the
        // timer come in a second time.
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries << shownText(action->text()) + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
            // Kept with the "&" in it, from which the letter of the entry is read.
            mnemonics << action->text();
            if (shownText(action->text()) == entry)
                chosen = action;
        }
        // Closed before the entry is triggered, so that whatever the entry opens does not come up
        // under an open menu.
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    poll.start(10);
    // The centre of the device's own cell, in the coordinates of the viewport, which is what the
    // signal carries. The index is turned into a row first, so this works after sorting too.
    const QRect cell = table()->visualItemRect(table()->item(rowOfDevice(index), 3));
    // Sent directly in place of a right click, so the test needs no real mouse.
    emit table()->customContextMenuRequested(cell.center());
    QCoreApplication::processEvents();
    if (texts)
        *texts = mnemonics;
    return entries;
}

void TestMainWindow::contextMenuOnARow_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("copied");
    QTest::newRow("copy the address") << 1 << "Copy IP Address"
                                      << "10.77.0.21";
    QTest::newRow("copy the MAC") << 0 << "Copy MAC Address"
                                  << "02:4B:56:11:00:01";
    // Six fields with tabs between them. The firmware version is empty for this device, which is
    // why the text ends in a tab.
    QTest::newRow("copy the row") << 2 << "Copy Row as Text"
                                  << "G4200\tLUMA\tLD21Y05W104\t00-20-4A-C0-42-04\t10.79.0.61\t";
}

// The menu acts on the row clicked, which becomes the selected one.
void TestMainWindow::contextMenuOnARow() {
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(QString, copied);
    window->show();
    window->showDevices(searchableDevices());
    // For devices 0 and 2 this makes the row at the other end the current one, so the menu has to
    // move the selection; device 1 starts from its own row.
    table()->setCurrentCell(rowOfDevice(2 - index), 2);
    // Text left by an earlier test could otherwise pass for the copy.
    QGuiApplication::clipboard()->clear();
    const QStringList entries = useContextMenu(index, entry);
    QCOMPARE(entries.mid(0, 3), (QStringList{"Copy IP Address", "Copy MAC Address", "Copy Row as Text"}));
    // Only the power supply has a web page. For the others the entry stays in its place but is
    // disabled, so the entries after it do not move.
    QCOMPARE(entries.value(3), index == 0 ? QStringLiteral("Open Web Page") : QStringLiteral("Open Web Page (off)"));
    QCOMPARE(entries.value(4), QStringLiteral("Configure..."));
    QCOMPARE(table()->currentRow(), rowOfDevice(index));
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestMainWindow::ctrlCCopiesTheSelectedRow() {
    window->show();
    window->showDevices(searchableDevices());
    table()->setCurrentCell(rowOfDevice(0), 2);
    table()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    // Compared with the helper and also with the text written out, so a change in the helper alone
    // is noticed.
    QCOMPARE(QGuiApplication::clipboard()->text(), MainWindow::deviceRowText(window->deviceList().at(0)));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("G1100\tM100\t21Y05W001\t02:4B:56:11:00:01\t10.77.0.11\t"));

    // Configure from the menu shows the configuration page for the row.
    useContextMenu(1, QStringLiteral("Configure..."));
    QCOMPARE(child<QStackedWidget>("stackedWidgetPageRight")->currentWidget()->objectName(),
             QStringLiteral("pageConfigure"));
    // Row 0 of the configuration table holds the address, here that of device 1: the page has
    // followed the row clicked and not the one selected before.
    QCOMPARE(child<QTableWidget>("tableDeviceConfig")->item(0, 1)->text(), QStringLiteral("10.77.0.21"));
}

namespace {

// The letters that Alt (or the open menu) takes to the entries of a menu, one per entry; "" for one without.
QStringList mnemonicLetters(const QList<QAction*>& actions) {
    // QKeySequence::mnemonic() gives "Alt+J" for "&Journal…", of which "J" is kept, and an empty
    // sequence for a text without a mark. Separators have no text and are left out, so an empty
    // letter always points to a real entry.
    QStringList letters;
    for (const QAction* action : actions) {
        if (!action->isSeparator())
            letters << QKeySequence::mnemonic(action->text()).toString().remove(QStringLiteral("Alt+")).toUpper();
    }
    return letters;
}

// The name of the menu goes into the message, since the same check runs for many menus. A failed
// check returns from this function only: the test is marked as failed, but its caller goes on.
void verifyLetters(const QString& menu, const QStringList& letters) {
    for (const QString& letter : letters) {
        QVERIFY2(!letter.isEmpty(), qPrintable(menu + QStringLiteral(": an entry without a letter")));
        // Each letter is in the list it is counted in, so a count of 1 means that no other entry
        // shares it.
        QVERIFY2(letters.count(letter) == 1, qPrintable(menu + QStringLiteral(": two entries on ") + letter));
    }
}

} // namespace

// Every menu, its submenus and the list's context menu: each entry has a letter, none shared within one menu.
void TestMainWindow::everyMenuEntryHasALetterOfItsOwn() {
    // The titles in the menu bar share one set of letters, and each menu below has its own, so the
    // same letter may come up again in another menu.
    verifyLetters(QStringLiteral("menu bar"), mnemonicLetters(window->menuBar()->actions()));
    QList<QMenu*> menus;
    for (QAction* action : window->menuBar()->actions())
        menus << action->menu();
    // Works through a queue: submenus are added at the end as they are met, so menus at any depth
    // are reached.
    while (!menus.isEmpty()) {
        QMenu* menu = menus.takeFirst();
        QVERIFY(menu);
        verifyLetters(menu->objectName(), mnemonicLetters(menu->actions()));
        for (QAction* action : menu->actions()) {
            if (action->menu())
                menus << action->menu();
        }
    }
    // The texts that change at run time keep a letter too.
    child<QAction>("actionApply_Filter")->trigger();
    // The second trigger switches the filter off again, so what is checked is the text put back at
    // run time and not the one the menu was built with.
    child<QAction>("actionApply_Filter")->trigger();
    verifyLetters(QStringLiteral("View"), mnemonicLetters(child<QMenu>("menuView")->actions()));

    window->show();
    window->showDevices(searchableDevices());
    QStringList texts;
    // No entry is named, so the menu is read and closed without doing anything.
    useContextMenu(0, QString(), &texts);
    QCOMPARE(texts.size(), 5);
    QStringList letters;
    for (const QString& text : texts)
        letters << QKeySequence::mnemonic(text).toString().remove(QStringLiteral("Alt+")).toUpper();
    verifyLetters(QStringLiteral("context menu"), letters);
}

// The letter is pressed once the menu is open. An empty action means that nothing may be
// triggered, as in the last row, where Escape closes the menu.
void TestMainWindow::menusOpenFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("letter");
    QTest::addColumn<QString>("action");
    QTest::newRow("Alt+V, L") << int(Qt::Key_V) << int(Qt::AltModifier) << "menuView" << int(Qt::Key_L)
                              << "actionApply_Filter";
    QTest::newRow("Alt+V, C") << int(Qt::Key_V) << int(Qt::AltModifier) << "menuView" << int(Qt::Key_C)
                              << "actionConfig_Page";
    QTest::newRow("Alt+T, I") << int(Qt::Key_T) << int(Qt::AltModifier) << "menuTools" << int(Qt::Key_I)
                              << "actionSelect_network_interfaces";
    // F10 takes no modifier and goes to the first menu of the bar.
    QTest::newRow("F10 opens the first menu")
        << int(Qt::Key_F10) << int(Qt::NoModifier) << "menuFile" << int(Qt::Key_Escape) << "";
}

void TestMainWindow::menusOpenFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, menu);
    QFETCH(int, letter);
    QFETCH(QString, action);
    activate();
    // With the focus on a button the keys also have to get past the button's own handling of keys.
    child<QPushButton>("configBtn")->setFocus();
    // The spy needs an action that exists. When none is expected it watches Quit, which has to
    // stay at 0.
    QSignalSpy triggered(action.isEmpty() ? child<QAction>("actionQuit") : window->findChild<QAction*>(action),
                         &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The menu may open only after further events, so this waits for it before asking for its
    // name.
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), menu);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key(letter));
    // Either the menu is gone or another popup has taken its place; both mean that the letter was
    // used.
    QTRY_VERIFY(!QApplication::activePopupWidget() || QApplication::activePopupWidget()->objectName() != menu);
    QCOMPARE(triggered.count(), action.isEmpty() ? 0 : 1);
    // The dialog that an entry opened is closed again.
    for (QDialog* dialog : window->findChildren<QDialog*>())
        dialog->close();
}

// The second page brings the tick boxes into view, widgets inside the rows that could take the
// focus one after another.
void TestMainWindow::tabLeavesTheDeviceList_data() {
    QTest::addColumn<QString>("pageButton");
    QTest::newRow("information page") << "infoBtn";
    QTest::newRow("firmware page, with the row check boxes") << "updateBtn";
}

// Tab leaves the list at once, however many rows it has; the arrow keys move within it.
void TestMainWindow::tabLeavesTheDeviceList() {
    QFETCH(QString, pageButton);
    activate();
    window->showDevices(sampleDevices());
    auto* button = window->findChild<QPushButton*>(pageButton);
    // At the start the button of the information page is disabled, being the page on show;
    // enabling it lets both rows take the same path.
    button->setEnabled(true);
    button->click();
    table()->setFocus();
    QTRY_VERIFY(table()->hasFocus());
    table()->setCurrentCell(0, 2);
    // Checked before Tab is pressed: the arrow key moves the current row and must leave the focus
    // with the list.
    QTest::keyClick(table(), Qt::Key_Down);
    QCOMPARE(table()->currentRow(), 1);
    QVERIFY(table()->hasFocus());

    QTest::keyClick(table(), Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    QVERIFY(next);
    // A tick box in a row would not be the table itself but still lie within it, so both are ruled
    // out.
    QVERIFY2(next != table() && !table()->isAncestorOf(next), qPrintable(next->objectName()));
    // The way back takes one step as well, and ends on the list itself and not on something in it.
    QTest::keyClick(next, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), table());
}

void TestMainWindow::pageEntriesFollowTheButtons() {
    auto* pages = child<QStackedWidget>("stackedWidgetPageRight");
    child<QAction>("actionFirmware_Page")->trigger();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageUpdate"));
    // As with the buttons, the entry of the page on show is disabled and the others can be used.
    QVERIFY(!child<QAction>("actionFirmware_Page")->isEnabled());
    QVERIFY(child<QAction>("actionInfo_Page")->isEnabled());
    child<QAction>("actionConfig_Page")->trigger();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageConfigure"));
    QVERIFY(!child<QAction>("actionConfig_Page")->isEnabled());
    // While a procedure locks the window the entries are locked with the buttons.
    window->setControlsEnabled(false);
    for (const char* name : {"actionInfo_Page", "actionFirmware_Page", "actionConfig_Page"})
        QVERIFY2(!child<QAction>(name)->isEnabled(), name);
    // trigger() does nothing on a disabled action, so the configuration page has to stay.
    child<QAction>("actionInfo_Page")->trigger();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageConfigure"));
    // The header buttons keep no shortcut of their own: the keys belong to the menu, and the tooltips name them.
    for (const char* name : {"infoBtn", "updateBtn", "configBtn", "filterBtn", "webBtn"})
        QVERIFY2(child<QPushButton>(name)->shortcut().isEmpty(), name);
    // Takes the key from the menu entry and looks for it at the end of the button's tooltip, for
    // instance " (Ctrl+1)". Changing a shortcut without its tooltip therefore fails.
    for (const auto& [button, action] :
         {std::pair{"infoBtn", "actionInfo_Page"}, std::pair{"updateBtn", "actionFirmware_Page"},
          std::pair{"configBtn", "actionConfig_Page"}}) {
        const QString key = child<QAction>(action)->shortcut().toString();
        QVERIFY2(child<QPushButton>(button)->toolTip().endsWith(QStringLiteral(" (%1)").arg(key)), button);
    }
}

// Two themes with three widgets each, six rows in all. The filter button is tested while selected,
// because its selected style could cover the sign of the focus.
void TestMainWindow::focusIsVisible_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<bool>("filterOn");
    for (const char* theme : {"Light", "Dark"}) {
        QTest::addRow("%s, page button", theme) << theme << "configBtn" << false;
        QTest::addRow("%s, selected filter button", theme) << theme << "filterBtn" << true;
        QTest::addRow("%s, device list", theme) << theme << "tableWidgetDeviceFirstTable" << false;
    }
}

// The control that has the focus looks different from the same control without it, in either palette.
void TestMainWindow::focusIsVisible() {
    QFETCH(QString, theme);
    QFETCH(QString, widget);
    QFETCH(bool, filterOn);
    // Set before the window is shown, so that both pictures are taken in the same palette.
    applyTheme(theme);
    activate();
    window->showDevices(searchableDevices());
    if (filterOn)
        turnFilterOn();
    auto* shown = window->findChild<QWidget*>(widget);
    QVERIFY(shown);
    // The focus is parked in the search field, so the window is active in both pictures and only
    // the focus of the tested widget differs.
    child<QLineEdit>("lineEditSearch")->setFocus();
    QTRY_VERIFY(!shown->hasFocus());
    const QImage without = shown->grab().toImage();
    // Given as if by Tab, since a style may mark the focus only when it came from the keyboard.
    shown->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(shown->hasFocus());
    const QImage with = shown->grab().toImage();
    // Put back before the check, which leaves the test when it fails; the theme belongs to the
    // whole program and would carry over into the tests that follow.
    applyTheme(QStringLiteral("System"));
    QVERIFY2(with != without, qPrintable(theme + QStringLiteral(": no sign of the focus on ") + widget));
}

void TestMainWindow::largePicturesAreAViewChoice() {
    // Small pictures at first: rows 48 high for pictures of at most 44.
    window->showDevices(searchableDevices());
    turnFilterOn();
    // Hides device 1, whose row is used further down to see what becomes of a hidden row.
    child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(0);
    QVERIFY(table()->isRowHidden(1));
    QCOMPARE(table()->rowHeight(0), 48);
    auto* large = child<QAction>("actionLarge_Pictures");
    QVERIFY(large->isCheckable() && !large->isChecked());
    large->trigger();
    // Reads the picture from the cell again at each call, because switching the size replaces it.
    const auto pictureSize = [this](int row) {
        return table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>().deviceIndependentSize().toSize();
    };
    // boundedTo() changes nothing only when neither side is above 90; the next line asks that one
    // side reaches it.
    QCOMPARE(pictureSize(0).boundedTo(QSize(90, 90)), pictureSize(0));
    QVERIFY(pictureSize(0).width() == 90 || pictureSize(0).height() == 90);
    QCOMPARE(table()->rowHeight(0), 96);
    QCOMPARE(table()->iconSize(), QSize(90, 90));
    // The filter keeps its rows, and a row it hid has the new height when it shows again.
    QVERIFY(table()->isRowHidden(1));
    child<QPushButton>("filterBtn")->click();
    QCOMPARE(table()->rowHeight(1), 96);

    // Kept for the next start.
    window.reset();
    // A second window stands for the next start of the program: it has to read the choice back
    // before it shows its first device.
    createWindow();
    QVERIFY(child<QAction>("actionLarge_Pictures")->isChecked());
    window->showDevices(searchableDevices());
    QCOMPARE(table()->rowHeight(0), 96);
    // Back to small pictures, also for the tests that follow, since the choice is stored.
    child<QAction>("actionLarge_Pictures")->trigger();
    QCOMPARE(table()->rowHeight(0), 48);
    QVERIFY(pictureSize(0).width() == 44 || pictureSize(0).height() == 44);
}

// The noun goes by the total and not by the number shown: "1 of 1 device", but "0 of 19 devices".
// A full stop closes the count only when a note follows it.
void TestMainWindow::shownDevicesText_data() {
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("text");
    QTest::newRow("some") << 4 << 19 << QStringList{} << "4 of 19 devices shown";
    QTest::newRow("none") << 0 << 19 << QStringList{} << "0 of 19 devices shown";
    QTest::newRow("one device") << 1 << 1 << QStringList{} << "1 of 1 device shown";
    QTest::newRow("with a note") << 2 << 3 << QStringList{"The device did not answer."}
                                 << "2 of 3 devices shown. The device did not answer.";
}

void TestMainWindow::shownDevicesText() {
    QFETCH(int, shown);
    QFETCH(int, total);
    QFETCH(QStringList, notes);
    // QTEST compares with the column "text" of the current data row, so no QFETCH is needed for
    // it.
    QTEST(MainWindow::shownDevicesText(shown, total, notes), "text");
}

// Under the filter or a search the status bar counts what the list shows; without them it says nothing of it.
void TestMainWindow::statusSaysWhatTheListShows() {
    window->showDevices(searchableDevices());
    QStatusBar* status = window->statusBar();
    // Matches devices 0 and 1; the third one is on 10.79.
    child<QLineEdit>("lineEditSearch")->setText(QStringLiteral("10.77."));
    QCOMPARE(status->currentMessage(), QStringLiteral("2 of 3 devices shown"));
    turnFilterOn();
    // The beamline family leaves device 1 alone of the two that the search lets through.
    child<QComboBox>("comboBoxDeviceFilter")->setCurrentIndex(1);
    QCOMPARE(status->currentMessage(), QStringLiteral("1 of 3 devices shown"));
    child<QLineEdit>("lineEditSearch")->clear();
    // Still 1 of 3, but for another reason: the search is gone and the filter by itself lets only
    // device 1 pass.
    QCOMPARE(status->currentMessage(), QStringLiteral("1 of 3 devices shown"));
    child<QPushButton>("filterBtn")->click();
    QCOMPARE(status->currentMessage(), QString());
}

// For a single field the message repeats what was copied. A whole row is too long for that, so it
// is named by its address.
void TestMainWindow::copyingSaysWhatWasCopied_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("address") << "Copy IP Address"
                             << "Copied 10.77.0.21";
    QTest::newRow("MAC") << "Copy MAC Address"
                         << "Copied 02:4B:56:21:00:01";
    QTest::newRow("row") << "Copy Row as Text"
                         << "Copied the row of 10.77.0.21";
}

// For a moment: then the status that was there comes back.
void TestMainWindow::copyingSaysWhatWasCopied() {
    QFETCH(QString, entry);
    QFETCH(QString, message);
    MainWindowTimings timings;
    // Short enough that the wait for the old status at the end does not hold up the run.
    timings.copiedMessageMs = 200;
    window = std::make_unique<MainWindow>(nullptr, timings);
    disarmScan();
    window->show();
    window->showDevices(searchableDevices());
    // Gives the status bar something to come back to; with no filter or search it would be empty.
    // Device 1 is the one that stays visible, so the menu can be opened on it.
    child<QLineEdit>("lineEditSearch")->setText(QStringLiteral("RX4A"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("1 of 3 devices shown"));
    useContextMenu(1, entry);
    // Read as soon as the menu has been dealt with, while the message still has its time to run.
    QCOMPARE(window->statusBar()->currentMessage(), message);
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("1 of 3 devices shown"));
}

// Markup stays text, and what would reorder or hide what a device sent shows as "?": in the list, the
// information page and the box that says why its web page cannot be opened.
void TestMainWindow::deviceTextIsShownAsItIs() {
    Device_t device = makeDevice(QStringLiteral("1100"), QStringLiteral("<a href=\"http://8.8.8.8/\">10.0.0.1</a>"));
    device.group = QStringLiteral("<b>Bold</b><img src=x>");
    // U+202E reverses the direction of what follows, so this name would look like "abcexe.txt" on
    // the screen.
    device.moduleId = QStringLiteral("abc\u202Etxt.exe");
    // A tab and a line break each become one "?", which keeps the text on one line.
    device.description = QStringLiteral("two\tcolumns\nand lines");
    // The two isolate marks cannot be seen but change how the text around them is laid out, so
    // they are replaced as well. The name is markup and has to stay readable as it was sent.
    device.extraInfo = {{{QStringLiteral("<i>KEY</i>"), QStringLiteral("\u2066isolated\u2069")}}};
    window->showDevices({device});
    QCOMPARE(table()->item(0, 2)->text(), QStringLiteral("<b>Bold</b><img src=x>"));
    QCOMPARE(table()->item(0, 3)->text(), QStringLiteral("abc?txt.exe"));
    table()->setCurrentCell(0, 2);
    auto* info = child<QTableWidget>("tableInfo");
    QCOMPARE(info->item(2, 1)->text(), QStringLiteral("two?columns?and lines"));
    // Row 10 is the first one after the ten fixed rows, where the extra information begins.
    QCOMPARE(info->item(10, 0)->text(), QStringLiteral("<i>KEY</i>"));
    QCOMPARE(info->item(10, 1)->text(), QStringLiteral("?isolated?"));
    // A copied row keeps its six fields apart.
    device.serialNumber = QStringLiteral("SN\t1");
    // The tab inside the serial number has become "?". Left as it was, it would split that field
    // in two and give seven parts.
    QCOMPARE(MainWindow::deviceRowText(device).split(QLatin1Char('\t')),
             (QStringList{device.group, "abc?txt.exe", "SN?1", device.mac, device.ip, ""}));

    window->show();
    BoxAnswerer boxes;
    QList<QUrl> opened;
    // Would report success, so an empty list shows that the address was turned down before the
    // opener was asked.
    window->setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    child<QPushButton>("webBtn")->click();
    QVERIFY(opened.isEmpty());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.value(0).contains(device.ip), qPrintable(boxes.texts.value(0)));
    // The box has to be told to use plain text, because QMessageBox otherwise guesses from the
    // text whether it is markup.
    QCOMPARE(boxes.formats.value(0), Qt::PlainText);
    // Every label of the window, too.
    for (const QLabel* label : window->findChildren<QLabel*>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
}

// The third row is cut off as well and has tags in it, which the tooltip must show and not carry
// out.
void TestMainWindow::cutOffCellsShowTheirTextAsTooltip_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("tip");
    QTest::newRow("short") << "PS" << false;
    QTest::newRow("cut off") << "A group name far longer than any column of the list is wide" << true;
    QTest::newRow("cut off, with markup") << "<b>A group name far longer than any column of the list is</b>" << true;
}

void TestMainWindow::cutOffCellsShowTheirTextAsTooltip() {
    QFETCH(QString, group);
    QFETCH(bool, tip);
    Device_t device = makeDevice(QStringLiteral("1100"), QStringLiteral("10.0.0.1"));
    device.group = group;
    window->show();
    window->showDevices({device});
    // The width of the cell decides whether its text is cut off, so the window has to be laid out
    // and on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // There is one tooltip for the whole program, and one left from the row before would be taken
    // for this one.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QWidget* cells = table()->viewport();
    const QPoint at = table()->visualItemRect(table()->item(0, 2)).center();
    // The event Qt sends when the mouse rests on a cell, made by hand. It goes to the viewport,
    // which is where an item view receives it, with the position both in the viewport and on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, at, cells->mapToGlobal(at));
    QCoreApplication::sendEvent(cells, &help);
    QCOMPARE(QToolTip::isVisible(), tip);
    if (tip) {
        // What the tip reads is the whole text, markup and all.
        QTextDocument shown;
        // The tooltip's own text may be HTML. Read as such and turned back to plain text, it gives
        // what the user sees; tags that were not escaped would be missing here.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), group);
    }
    QToolTip::hideText();
}

// The last three rows fail for two reasons with different texts: either the text is not an address
// at all, or it is an address that no single device can have.
void TestMainWindow::guiOpensTheAddressTheListShows_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("why");
    // Read as octal, 010 would be 8 and 077 would be 63, so another address would be opened than
    // the one the list seems to show.
    QTest::newRow("leading zeros are decimal") << "010.077.000.001"
                                               << "http://10.77.0.1/"
                                               << "";
    QTest::newRow("plain") << "10.77.0.12"
                           << "http://10.77.0.12/"
                           << "";
    QTest::newRow("no address") << "10.77.0"
                                << ""
                                << "is not four numbers from 0 to 255";
    QTest::newRow("this computer") << "127.0.0.1"
                                   << ""
                                   << "is not a device's own address";
    QTest::newRow("broadcast") << "255.255.255.255"
                               << ""
                               << "is not a device's own address";
}

// The list shows what the device reported; "Gui" opens what that means, or says why it cannot.
void TestMainWindow::guiOpensTheAddressTheListShows() {
    QFETCH(QString, ip);
    QFETCH(QString, opened);
    QFETCH(QString, why);
    window->show();
    window->showDevices({makeDevice(QStringLiteral("1100"), ip)});
    table()->setCurrentCell(0, 2);
    // The list keeps the address exactly as reported, zeros included; only the URL is brought into
    // its normal form.
    QCOMPARE(table()->item(0, 4)->text(), ip);
    QList<QUrl> urls;
    // Takes the place of the browser for this window and reports success, so the only box that can
    // come up is the one for a refused address.
    window->setUrlOpener([&urls](const QUrl& url) {
        urls << url;
        return true;
    });
    BoxAnswerer boxes;
    child<QPushButton>("webBtn")->click();
    QCOMPARE(urls.isEmpty() ? QString() : urls.constFirst().toString(), opened);
    // Each click ends in just one of two ways: a page opened without a box, or a box and no page.
    QCOMPARE(boxes.texts.size(), why.isEmpty() ? 0 : 1);
    if (!why.isEmpty()) {
        QCOMPARE(boxes.titles.value(0), QStringLiteral("Open Web Page"));
        // The box quotes the address as the device sent it, so that it can be matched with the row
        // in the list.
        QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("\"%1\"").arg(ip)) && boxes.texts.value(0).contains(why),
                 qPrintable(boxes.texts.value(0)));
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
