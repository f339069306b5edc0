// The window starts within the screen, and at the minimum size of the window and of each dialog no label, button
// or table text is cut off, or a cell that cuts its text shows it whole as its tooltip. Runs on an offscreen platform
// with a 1920 x 1080, a 1280 x 720 and a 1366 x 768 screen, and again with a 1920 x 1080 screen at scale 2.
#include "discovery/catalog.h"
#include "testsupport/sampledevices.h"
#include "ui/dialog.h"
#include "ui/mainwindow.h"
#include "ui/networkinterfaces.h"
#include "ui/newnetwsettings.h"
#include "ui/settings.h"
#include "ui/theme.h"
#include "uitestenv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

QString nameOf(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Whether the tooltip of a cell that cuts its text off shows the text whole.
bool tipShowsWholeText(QTableWidget* table, QTableWidgetItem* item) {
    table->scrollToItem(item);
    QWidget* cells = table->viewport();
    const QPoint at = table->visualItemRect(item).center();
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, cells->mapToGlobal(at));
    QCoreApplication::sendEvent(cells, &help);
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    const bool whole = QToolTip::isVisible() && tip.toPlainText() == item->text();
    QToolTip::hideText();
    return whole;
}

// The texts of a table that do not fit their cells or header sections, and a horizontal scroll bar, which
// hides whole columns. A table that lists a fixed set of rows must show them all. A cell may cut its text off
// when its tooltip shows the whole text.
void findClippedInTable(QTableWidget* table, QStringList& found) {
    const bool allRows = table->objectName() == QLatin1String("tableDeviceConfig");
    if (table->horizontalScrollBar()->maximum() > 0)
        found << nameOf(table) + QStringLiteral(": horizontal scroll bar");
    const QFontMetrics metrics(table->font());
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->isRowHidden(row))
            continue;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            if (table->isColumnHidden(column) || !item || item->text().trimmed().isEmpty() ||
                table->cellWidget(row, column))
                continue;
            const QRect cell = table->visualItemRect(item);
            if (metrics.horizontalAdvance(item->text()) + margins > cell.width() && !tipShowsWholeText(table, item))
                found
                    << QStringLiteral("%1 cell %2,%3 \"%4\"").arg(nameOf(table)).arg(row).arg(column).arg(item->text());
            if (allRows && cell.bottom() >= table->viewport()->height())
                found << QStringLiteral("%1 row %2 below the viewport").arg(nameOf(table)).arg(row);
        }
    }
    const QHeaderView* header = table->horizontalHeader();
    if (header->isHidden())
        return;
    const QFontMetrics headerMetrics(header->font());
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(column);
        if (table->isColumnHidden(column) || !item)
            continue;
        // The sheet pads sections by 6 px a side; a sort indicator takes room beside the text.
        const int indicator =
            header->isSortIndicatorShown() ? header->style()->pixelMetric(QStyle::PM_HeaderMarkSize) : 0;
        if (headerMetrics.horizontalAdvance(item->text()) + 12 + indicator > header->sectionSize(column))
            found << QStringLiteral("%1 header \"%2\"").arg(nameOf(table), item->text());
    }
}

// Everything below root that shows text and does not have the room for it.
QStringList findClipped(QWidget* root) {
    QStringList found;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QRect room = label->contentsRect();
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
            const bool fits =
                label->text().isEmpty() ||
                (label->wordWrap()
                     ? label->heightForWidth(room.width()) <= room.height()
                     : widest <= room.width() && int(lines.size()) * label->fontMetrics().height() <= room.height());
            if (!fits)
                found << QStringLiteral("label %1 \"%2\"").arg(nameOf(label), label->text());
        } else if (qobject_cast<QPushButton*>(widget) || qobject_cast<QCheckBox*>(widget)) {
            const QSize needed = widget->sizeHint();
            if (needed.width() > widget->width() || needed.height() > widget->height())
                found << QStringLiteral("button %1").arg(nameOf(widget));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->maximumWidth() > 0 && combo->width() < combo->minimumSizeHint().width())
                found << QStringLiteral("combo %1").arg(nameOf(combo));
        } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            findClippedInTable(table, found);
        }
    }
    return found;
}

QSize minimumOf(const QWidget* widget) {
    return widget->minimumSizeHint().expandedTo(widget->minimumSize());
}

// Texts as long as the catalog has: its longest description and group name.
QList<Device_t> longestDevices() {
    QList<Device_t> list = sampleDevices();
    Device_t longest = list.first();
    longest.code = QStringLiteral("1B00");
    longest.description = catalogDescription(longest.code);
    longest.group = QStringLiteral("Pemberly Power Supply");
    longest.moduleId = QStringLiteral("AMC-Tessar8-US+");
    longest.mac = QStringLiteral("00:1A:2B:00:0B:00");
    longest.ip = QStringLiteral("192.168.100.254");
    longest.netmask = QStringLiteral("255.255.255.255");
    longest.firmwareVersion = QStringLiteral("10.12.100");
    list.prepend(longest);
    return list;
}

} // namespace

class TestWindowSizes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fittedGeometry_data();
    void fittedGeometry();
    void startsWithinTheScreen_data();
    void startsWithinTheScreen();
    void minimumFitsTheSmallScreens_data();
    void minimumFitsTheSmallScreens();
    void nothingClippedInTheWindow_data();
    void nothingClippedInTheWindow();
    void minimumClipsNoMoreThanTheFullSize();
    void nothingClippedInTheDialogs_data();
    void nothingClippedInTheDialogs();

private:
    QScreen* screenOf(int width) const;
    void showWindowWith(const QList<Device_t>& list, const QString& page, bool filter);
    void resizeWindow(const QSize& size);

    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestWindowSizes::initTestCase() {
    useTemporaryHome(home);
    QVERIFY2(screenOf(1920), "run with the offscreen screens of tests/ui/screens.json or screens-scaled.json");
}

void TestWindowSizes::cleanup() {
    window.reset();
}

// By its width in pixels of the device, whatever the scale.
QScreen* TestWindowSizes::screenOf(int width) const {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (qRound(screen->geometry().width() * screen->devicePixelRatio()) == width)
            return screen;
    }
    return nullptr;
}

void TestWindowSizes::fittedGeometry_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("fitted");
    const QSize wanted(1280, 720);
    const QSize minimum(1100, 500);
    const QMargins frame(2, 32, 2, 2);
    QTest::newRow("room enough: centred")
        << wanted << minimum << QRect(0, 0, 1920, 1080) << frame << QRect(320, 195, 1280, 720);
    QTest::newRow("1280 x 720 with a panel")
        << wanted << minimum << QRect(0, 27, 1280, 693) << frame << QRect(2, 59, 1276, 659);
    QTest::newRow("second screen") << wanted << minimum << QRect(1920, 0, 1280, 720) << frame
                                   << QRect(1922, 32, 1276, 686);
    QTest::newRow("smaller than the minimum")
        << wanted << minimum << QRect(0, 0, 1024, 480) << frame << QRect(2, 32, 1100, 500);
    QTest::newRow("no frame") << wanted << minimum << QRect(0, 0, 1280, 720) << QMargins() << QRect(0, 0, 1280, 720);
    QTest::newRow("1366 x 768 with a panel and a tall title bar")
        << wanted << minimum << QRect(0, 0, 1366, 741) << QMargins(1, 37, 1, 1) << QRect(43, 37, 1280, 703);
    QTest::newRow("1920 x 1080 at scale 2")
        << wanted << QSize(900, 330) << QRect(0, 0, 960, 526) << QMargins(1, 16, 1, 1) << QRect(1, 16, 958, 509);
}

void TestWindowSizes::fittedGeometry() {
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(MainWindow::fittedGeometry(wanted, minimum, available, frame), fitted);
}

void TestWindowSizes::startsWithinTheScreen_data() {
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<bool>("shrunk");
    // The form's size where it fits with its frame, smaller where it does not.
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        const bool fits =
            screen->availableGeometry().width() >= 1280 + 4 && screen->availableGeometry().height() >= 720 + 34;
        QTest::addRow("%d x %d at scale %g", pixels.width(), pixels.height(), screen->devicePixelRatio())
            << pixels.width() << !fits;
    }
}

void TestWindowSizes::startsWithinTheScreen() {
    QFETCH(int, screenWidth);
    QFETCH(bool, shrunk);
    QScreen* screen = screenOf(screenWidth);
    window = std::make_unique<MainWindow>();
    window->move(screen->geometry().topLeft());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->screen(), screen);
    QVERIFY(screen->availableGeometry().contains(window->frameGeometry()));
    QCOMPARE(window->size() != QSize(1280, 720), shrunk);
    QVERIFY(window->width() <= 1280 && window->height() <= 720);
    QVERIFY(window->width() >= minimumOf(window.get()).width());
}

void TestWindowSizes::minimumFitsTheSmallScreens_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1280 x 720") << QSize(1280, 720);
    QTest::newRow("1366 x 768 with a panel") << QSize(1366, 768 - 27);
    QTest::newRow("1920 x 1080 at scale 2, with a panel") << QSize(960, 540 - 14);
}

// The window at its smallest, with a usual frame, fits each screen: the list and the pages share the width, and a
// page that needs more room scrolls. The list keeps room for its columns and a few rows.
void TestWindowSizes::minimumFitsTheSmallScreens() {
    QFETCH(QSize, screen);
    // The filter's list of families, open, widens the header; the web button shows for a power supply.
    showWindowWith(sampleDevices(), QStringLiteral("pageInfo"), false);
    window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"))->setCurrentCell(0, 2);
    QVERIFY(window->findChild<QWidget*>(QStringLiteral("frameWeb"))->isVisible());
    for (const bool filter : {false, true}) {
        if (filter)
            window->findChild<QAction*>(QStringLiteral("actionApply_Filter"))->trigger();
        QCoreApplication::processEvents();
        const QSize minimum = minimumOf(window.get());
        QVERIFY2(minimum.width() + 4 <= screen.width() && minimum.height() + 34 <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2, filter %3").arg(minimum.width()).arg(minimum.height()).arg(filter)));
        QVERIFY(minimum.width() <= 960);
    }
    auto* list = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    QVERIFY(list->minimumHeight() >= 3 * list->verticalHeader()->defaultSectionSize());
}

void TestWindowSizes::showWindowWith(const QList<Device_t>& list, const QString& page, bool filter) {
    MainWindowTimings timings;
    timings.logoPageMs = 0;
    window = std::make_unique<MainWindow>(nullptr, timings);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* outer = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QTRY_COMPARE(outer->currentIndex(), 0);
    window->showDevices(list);
    if (filter)
        window->findChild<QAction*>(QStringLiteral("actionApply_Filter"))->trigger();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidgetDeviceFirstTable"));
    // The device with the most information rows.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!list.at(table->item(row, 1)->data(Qt::UserRole).toInt()).extraInfo.isEmpty())
            table->setCurrentCell(row, 2);
    }
    auto* inner = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidgetPageRight"));
    inner->setCurrentWidget(window->findChild<QWidget*>(page));
    // The longest status message.
    ScanReport report;
    report.interfaces = 2;
    window->statusBar()->showMessage(MainWindow::scanStatusText(report));
}

void TestWindowSizes::resizeWindow(const QSize& size) {
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QCoreApplication::processEvents();
}

void TestWindowSizes::nothingClippedInTheWindow_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("filter");
    for (const char* page : {"pageInfo", "pageConfigure", "pageUpdate"}) {
        QTest::addRow("%s", page) << page << false;
        QTest::addRow("%s, filter on", page) << page << true;
    }
}

// A lab's texts, every page, the filter off and on: at the minimum size everything can be read, the firmware and
// configuration pages need no sideways scrolling, and the information page has its table whole.
void TestWindowSizes::nothingClippedInTheWindow() {
    QFETCH(QString, page);
    QFETCH(bool, filter);
    showWindowWith(sampleDevices(), page, filter);
    resizeWindow(minimumOf(window.get()));
    const QStringList clipped = findClipped(window.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("\n"))));
    if (page != QLatin1String("pageInfo")) {
        const auto* pages = window->findChild<QScrollArea*>(QStringLiteral("scrollAreaPageRight"));
        QCOMPARE(pages->horizontalScrollBar()->maximum(), 0);
    }
    const QStatusBar* status = window->statusBar();
    QVERIFY(status->fontMetrics().horizontalAdvance(status->currentMessage()) < status->width() - 30);
    // Every standard row of the information table is in view, with the value column's 280 px.
    auto* info = window->findChild<QTableWidget*>(QStringLiteral("tableInfo"));
    if (page == QLatin1String("pageInfo")) {
        QVERIFY(info->visualItemRect(info->item(9, 1)).bottom() < info->viewport()->height());
        QCOMPARE(info->columnWidth(1), 280);
    }
}

// The catalog's longest texts are longer than some fixed columns (the information table's 280 px value column)
// and than the device list's stretched columns can be on a 1280 px screen; the minimum size cuts off nothing that
// the window's full size shows.
void TestWindowSizes::minimumClipsNoMoreThanTheFullSize() {
    showWindowWith(longestDevices(), QStringLiteral("pageInfo"), false);
    resizeWindow(QSize(1280, 720));
    const QStringList atFullSize = findClipped(window.get());
    resizeWindow(minimumOf(window.get()));
    QStringList more;
    for (const QString& clipped : findClipped(window.get())) {
        if (!atFullSize.contains(clipped))
            more << clipped;
    }
    QVERIFY2(more.isEmpty(), qPrintable(more.join(QStringLiteral("\n"))));
}

void TestWindowSizes::nothingClippedInTheDialogs_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings, with a refused range") << "settings";
    QTest::newRow("table dialog, with a refused cell") << "table";
    QTest::newRow("interfaces") << "interfaces";
    QTest::newRow("about") << "about";
}

void TestWindowSizes::nothingClippedInTheDialogs() {
    QFETCH(QString, dialog);
    qApp->setStyleSheet(readStyleSheet(kApplicationStyleSheet));
    QWidget parent;
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("settings")) {
        auto* settings = new Settings(&parent);
        settings->setUnicast(true);
        settings->setStartIp(QHostAddress(QStringLiteral("192.168.100.200")));
        settings->findChild<QLineEdit*>(QStringLiteral("lineEditStop"))->setText(QStringLiteral("192.168.100.2000"));
        shown.reset(settings);
    } else if (dialog == QLatin1String("table")) {
        auto* table = new NewNetwSettings(&parent);
        QList<QStringList> rows;
        for (const Device_t& device : sampleDevices())
            rows.append({device.group, device.serialNumber, device.mac, device.ip, device.netmask, device.gateway});
        table->fillTable(rows);
        table->findChild<QTableWidget*>(QStringLiteral("tableNetwSet"))->item(1, 4)->setText(QStringLiteral("255.0"));
        shown.reset(table);
    } else if (dialog == QLatin1String("interfaces")) {
        auto* interfaces = new NetworkInterfaces(&parent);
        interfaces_t entry;
        entry.name = QStringLiteral("enp0s31f6");
        entry.ip = QStringLiteral("192.168.100.254");
        entry.netmask = QStringLiteral("255.255.255.0");
        entry.selected = true;
        interfaces->fillInterfaceTable({entry, entry});
        shown.reset(interfaces);
    } else {
        shown.reset(showTextDialog(&parent, TextDialogs::about));
        shown->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    shown->resize(minimumOf(shown.get()));
    QTRY_COMPARE(shown->size(), minimumOf(shown.get()));
    QCoreApplication::processEvents();
    const QStringList clipped = findClipped(shown.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("\n"))));
}

QTEST_MAIN(TestWindowSizes)
#include "tst_windowsizes.moc"
