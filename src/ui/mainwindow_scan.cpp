// The device table: a scan and its progress bar, one row per found device with its picture, the numeric
// sort of addresses and the family filter.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/constants.h"
#include "core/devicelist.h"
#include "core/displaytext.h"
#include "discovery/catalog.h"
#include "discovery/client.h"
#include "firmware/batchrules.h"
#include "ui/celltooltips.h"
#include "ui/filesaving.h"
#include "ui/iptablewidgetitem.h"
#include "ui/selectioncolumn.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

constexpr int kDeviceIndexRole = Qt::UserRole;

QTableWidgetItem* rowItem(QTableWidgetItem* item, int deviceIndex, bool centred) {
    item->setData(kDeviceIndexRole, deviceIndex);
    if (centred)
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));
    return item;
}

// A scan that could not keep every answer says so: the list is not all that is on the network.
void warnAboutLeftOutAnswers(QWidget* parent, const QStringList& warnings) {
    if (!warnings.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("Scan"), warnings.join(QStringLiteral("\n\n")), QMessageBox::Ok);
}

QString countOf(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// "on 2 interfaces", "in the unicast range", "on 1 interface and in the unicast range".
QString scannedPlaces(const ScanReport& report) {
    QStringList places;
    if (report.interfaces > 0 || !report.rangeScanned)
        places << QStringLiteral("on ") + countOf(report.interfaces, "interface", "interfaces");
    if (report.rangeScanned)
        places << QStringLiteral("in the unicast range");
    return places.join(QStringLiteral(" and "));
}

QString scanningText(const ScanReport& report) {
    return QStringLiteral("Scanning %1...").arg(scannedPlaces(report));
}

QString withoutMacSeparators(const QString& text) {
    return QString(text).remove(QLatin1Char(':')).remove(QLatin1Char('-'));
}

// The search text, prepared once for a pass over every device.
class DeviceSearch {
public:
    explicit DeviceSearch(const QString& text)
        : wanted(text.trimmed())
        , bareWanted(withoutMacSeparators(wanted)) {
        // Nothing but hexadecimal digits is found in a MAC without its separators: the other texts need not strip
        // every device's MAC to find out.
        const auto isHexDigit = [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        };
        if (!std::all_of(bareWanted.cbegin(), bareWanted.cend(), isHexDigit))
            bareWanted.clear();
    }

    bool matches(const Device_t& device) const {
        if (wanted.isEmpty())
            return true;
        for (const QString* field : {&device.group, &device.moduleId, &device.description, &device.serialNumber,
                                     &device.firmwareVersion, &device.mac, &device.ip}) {
            if (field->contains(wanted, Qt::CaseInsensitive))
                return true;
        }
        return !bareWanted.isEmpty() && withoutMacSeparators(device.mac).contains(bareWanted, Qt::CaseInsensitive);
    }

private:
    QString wanted;
    QString bareWanted;
};

// Hiding or showing rows one at a time makes the header work out every row's position again for each of them; with
// its updates off it does that once, when the view next asks.
class RowHeaderQuiet {
public:
    explicit RowHeaderQuiet(QTableWidget* table)
        : header(table->verticalHeader())
        , wasEnabled(header->updatesEnabled()) {
        header->setUpdatesEnabled(false);
    }
    ~RowHeaderQuiet() { header->setUpdatesEnabled(wasEnabled); }
    RowHeaderQuiet(const RowHeaderQuiet&) = delete;
    RowHeaderQuiet& operator=(const RowHeaderQuiet&) = delete;

private:
    QHeaderView* header;
    bool wasEnabled;
};

} // namespace

void MainWindow::onScanDevices() {
    // A scan made while the window is locked (by a batch or a readdress) leaves it locked: the one who locked it
    // unlocks it.
    const bool scanAllowed = ui->scanBtn->isEnabled();
    ui->scanBtn->setEnabled(false);
    ui->actionNew_Scan->setEnabled(false);
    scanRunning = true;

    // Before the list goes: the pages' resets below handle events, and a step of the fill then would read devices
    // that are no longer there.
    stopFillingDeviceTable();
    devices.clear();
    ui->actionExport_device_list->setEnabled(false);
    ui->tableInfo->setRowCount(0);
    resetConfigTable();
    ui->tableWidgetDeviceFirstTable->setRowCount(0);
    ui->frameWeb->hide();
    QCoreApplication::processEvents();

    refreshInterfaces();
    // A copy: the interface dialog may replace the window's list while the scan processes events.
    const QList<interfaces_t> interfaces = interfaceList;
    ScanReport report;
    report.interfaces = int(std::count_if(interfaces.begin(), interfaces.end(), &Client::isScannedInterface));
    report.rangeScanned = client->options.sendUnicast;
    showStatus(scanningText(report));
    const QList<Device_t> found = client->scan(interfaces);
    client->clearDevices();
    showDevices(found);
    warnAboutLeftOutAnswers(this, client->scanWarnings());

    report.devices = int(found.size());
    report.behindBridges = int(std::count_if(found.begin(), found.end(),
                                             [](const Device_t& device) { return isSerialBridgeDevice(device.code); }));
    lastScan = report;
    scanReported = true;
    scanRunning = false;
    // A full bar would read as a scan still running.
    ui->progressBar->setValue(0);
    showScanStatus();
    ui->scanBtn->setEnabled(scanAllowed);
    ui->actionNew_Scan->setEnabled(scanAllowed);
    // The arrow keys move through the new list at once, the first Down to the first row shown. Without a current
    // index set here, the focus would make the first cell current and the first Down would skip it.
    ui->tableWidgetDeviceFirstTable->setCurrentIndex(QModelIndex());
    ui->tableWidgetDeviceFirstTable->setFocus(Qt::OtherFocusReason);
}

QString MainWindow::scanStatusText(const ScanReport& report) {
    const QString where = scannedPlaces(report);
    QString text;
    if (report.devices > 0) {
        text = QStringLiteral("%1 found %2").arg(countOf(report.devices, "device", "devices"), where);
        if (report.behindBridges > 0)
            text += QStringLiteral(" (%1 behind serial bridges)").arg(report.behindBridges);
        text += QLatin1Char('.');
    } else if (report.interfaces == 0 && !report.rangeScanned) {
        text = QStringLiteral("No devices found. No network interface is selected: choose one in Tools → Select "
                              "network interfaces.");
    } else if (!report.rangeScanned) {
        // Short enough for the status bar of the smallest window.
        text = QStringLiteral("No devices found %1. Devices on another subnet answer only the unicast scan (Tools → "
                              "Settings).")
                   .arg(where);
    } else {
        text = QStringLiteral("No devices found %1. Check that the devices are powered and connected.").arg(where);
    }
    for (const QString& note : report.notes)
        text += QLatin1Char(' ') + note;
    return text;
}

QString MainWindow::shownDevicesText(int shown, int total, const QStringList& notes) {
    QString text =
        QStringLiteral("%1 of %2").arg(shown).arg(countOf(total, "device", "devices")) + QStringLiteral(" shown");
    if (!notes.isEmpty())
        text += QStringLiteral(". ") + notes.join(QLatin1Char(' '));
    return text;
}

void MainWindow::showScanStatus() {
    updateListStatus();
}

void MainWindow::updateListStatus() {
    if (scanRunning)
        return;
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const bool narrowed = !filterHidden || !ui->lineEditSearch->text().trimmed().isEmpty();
    // While the list fills, the devices still to come count as found, not yet as shown.
    const int total = std::max(table->rowCount(), fillTarget);
    if (narrowed && total > 0) {
        int shown = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            shown += table->isRowHidden(row) ? 0 : 1;
        showStatus(shownDevicesText(shown, total, lastScan.notes));
    } else if (scanReported || !statusText.isEmpty()) {
        showStatus(scanReported ? scanStatusText(lastScan) : QString());
    }
}

void MainWindow::showCopied(const QString& what) {
    QGuiApplication::clipboard()->setText(what);
    statusBar()->showMessage(QStringLiteral("Copied ") + displayText(what), timings.copiedMessageMs);
}

void MainWindow::showStatus(const QString& text) {
    statusText = text;
    // The bar appears with the first message, as it always has.
    connect(statusBar(), &QStatusBar::messageChanged, this, &MainWindow::restoreStatus, Qt::UniqueConnection);
    statusBar()->showMessage(text);
}

// A status tip clears the message when the pointer leaves its menu entry: the window's own comes back.
void MainWindow::restoreStatus(const QString& message) {
    if (message.isEmpty() && !statusText.isEmpty())
        statusBar()->showMessage(statusText);
}

void MainWindow::addScanNote(const QString& note) {
    lastScan.notes.append(note);
    showScanStatus();
}

void MainWindow::showDevices(const QList<Device_t>& list) {
    stopFillingDeviceTable();
    devices = list;
    ui->actionExport_device_list->setEnabled(!devices.isEmpty());
    // Before the rows: filling the table already runs the firmware page's updates, which read the flags.
    updateSelection = QList<bool>(devices.size(), false);
    ui->tableWidgetDeviceFirstTable->setRowCount(0);
    fillDeviceTable(int(devices.size()));
}

void MainWindow::onUpdateScanProgressBar(int value) {
    if (value == 0 || value == 100)
        ui->progressBar->setValue(value);
    else
        ui->progressBar->setValue(ui->progressBar->value() + value);
    QCoreApplication::processEvents();
}

QString MainWindow::deviceIconPath(const QString& code, const QString& brand) {
    const QString path = catalogImage(code);
    if (!isTormaBi1K5(code))
        return path;
    for (int key = 1; key <= 4; ++key) {
        if (brand == brandNames.value(key))
            return path.section(QLatin1Char('.'), 0, 0) + brandIconSuffixes.value(key);
    }
    return path;
}

void MainWindow::fillDeviceTable(int count) {
    // The rows come in discovery order, and none is sorted into place: with no sort column an added row stays where it
    // is added. A sort chosen while they come would have each row that follows sorted in on its own, so the header
    // takes no clicks until the last row is there.
    QHeaderView* header = ui->tableWidgetDeviceFirstTable->horizontalHeader();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionsClickable(false);
    fillTarget = int(std::clamp<qsizetype>(count, 0, devices.size()));
    fillSomeRows();
}

bool MainWindow::deviceTableFilling() const {
    return fillTimer->isActive();
}

void MainWindow::fillSomeRows() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const int first = table->rowCount();
    // Rows of other models than the ticked ones come locked.
    const QList<Device_t> batch = updateSelection.contains(true) ? tickedDevices() : QList<Device_t>();
    QElapsedTimer step;
    step.start();
    do {
        appendDeviceRows(std::min(kRowsPerFillStep, fillTarget - table->rowCount()), batch);
    } while (table->rowCount() < fillTarget && step.elapsed() < timings.fillStepMs);
    showMatchingRows(first);
    if (!pendingSelection.isEmpty()) {
        const int row = rowOfMac(pendingSelection, first);
        if (row >= 0)
            selectRow(row);
    }
    if (table->rowCount() < fillTarget) {
        fillTimer->start();
        updateListStatus();
        return;
    }
    table->horizontalHeader()->setSectionsClickable(true);
    fillTexts.clear();
    applyFilter();
}

void MainWindow::appendDeviceRows(int count, const QList<Device_t>& batch) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const int first = table->rowCount();
    table->setRowCount(first + count);
    // Equal texts share one copy: many devices report the same group, module ID or firmware, and a sort compares
    // shared texts without reading them.
    const auto text = [this](const QString& shown) {
        return new TextTableWidgetItem(*fillTexts.insert(displayText(shown)));
    };
    const std::function<QTableWidgetItem*(int, const Device_t&)> columns[] = {
        [&batch](int i, const Device_t& device) {
            return selectioncolumn::makeBox(i, firmware::mayJoin(batch, device));
        },
        [this](int i, const Device_t& device) {
            QTableWidgetItem* item = rowItem(new QTableWidgetItem, i, false);
            const QPixmap picture = pictures.picture(deviceIconPath(device.code, device.brand));
            if (!picture.isNull())
                item->setData(Qt::DecorationRole, picture);
            return item;
        },
        [&text](int i, const Device_t& device) { return rowItem(text(device.group), i, true); },
        [&text](int i, const Device_t& device) { return rowItem(text(device.moduleId), i, true); },
        [](int i, const Device_t& device) { return rowItem(new IpTableWidgetItem(displayText(device.ip)), i, true); },
        [&text](int i, const Device_t& device) { return rowItem(text(device.firmwareVersion), i, true); },
    };
    // Column by column, so that the items a sort compares lie close together in memory: a sort of a large list
    // takes a fraction of the time it takes when they are spread among the other columns' items. Rows are appended in
    // discovery order, so a row's number is its device's index.
    for (int column = 0; column < int(std::size(columns)); ++column) {
        for (int i = first; i < first + count; ++i)
            table->setItem(i, column, columns[column](i, devices.at(i)));
    }
}

void MainWindow::stopFillingDeviceTable() {
    ui->tableWidgetDeviceFirstTable->horizontalHeader()->setSectionsClickable(true);
    fillTimer->stop();
    fillTarget = 0;
    fillTexts.clear();
    pendingSelection.clear();
}

QList<Device_t> MainWindow::tickedDevices() const {
    QList<Device_t> ticked;
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!selectioncolumn::isTicked(table->item(row, 0)))
            continue;
        if (const Device_t* device = deviceOfItem(table->item(row, 2)))
            ticked.append(*device);
    }
    return ticked;
}

int MainWindow::deviceFamilyNumber(const QString& code) {
    if (code.isEmpty() || !code.at(0).isDigit() || code.at(0).unicode() > '9')
        return 0;
    const int family = code.at(0).unicode() - '0';
    return family == 4 ? 1 : family;
}

const Device_t* MainWindow::deviceOfItem(const QTableWidgetItem* item) const {
    if (!item)
        return nullptr;
    bool ok = false;
    const int index = item->data(kDeviceIndexRole).toInt(&ok);
    if (!ok || index < 0 || index >= devices.size())
        return nullptr;
    return &devices.at(index);
}

const Device_t* MainWindow::currentDevice() const {
    return deviceOfItem(ui->tableWidgetDeviceFirstTable->currentItem());
}

int MainWindow::rowOfMac(const QString& mac, int firstRow) const {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    for (int row = firstRow; row < table->rowCount(); ++row) {
        const Device_t* device = deviceOfItem(table->item(row, 2));
        if (device && device->mac == mac)
            return row;
    }
    return -1;
}

bool MainWindow::selectDevice(const QString& mac) {
    pendingSelection.clear();
    const int row = rowOfMac(mac, 0);
    if (row >= 0) {
        selectRow(row);
        return true;
    }
    const bool coming =
        deviceTableFilling() &&
        std::any_of(devices.cbegin(), devices.cend(), [&mac](const Device_t& device) { return device.mac == mac; });
    if (coming)
        pendingSelection = mac;
    return coming;
}

void MainWindow::selectRow(int row) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    pendingSelection.clear();
    // A search for its old address would hide it now.
    if (table->isRowHidden(row))
        ui->lineEditSearch->clear();
    table->setCurrentCell(row, 2);
    table->scrollToItem(table->item(row, 2));
}

void MainWindow::onHideFilterComboBox() {
    if (filterHidden) {
        ui->comboBoxDeviceFilter->setMaximumWidth(QWIDGETSIZE_MAX);
        filterHidden = false;
        ui->actionApply_Filter->setText(QStringLiteral("Remove Fi&lter"));
        markFilterButton(true);
    } else {
        ui->comboBoxDeviceFilter->setMaximumWidth(0);
        filterHidden = true;
        ui->actionApply_Filter->setText(QStringLiteral("Apply Fi&lter"));
        markFilterButton(false);
    }
    applyFilter();
}

void MainWindow::onHideDevice() {
    if (filterHidden)
        return;
    showMatchingRows(0);
    clearHiddenSelection();
    updateListStatus();
}

void MainWindow::onChangeFilterLabel() {
    updateFirmwareSelector();
    if (!selectionUntouched) {
        if (const Device_t* device = currentDevice())
            ui->comboBoxDeviceFilter->setCurrentIndex(deviceFamilyNumber(device->code) - 1);
    }
    updateFirmwareFileFilter();
}

void MainWindow::applyFilter() {
    if (!filterHidden) {
        onChangeFilterLabel();
        onHideDevice();
        return;
    }
    showSearchedRows();
}

bool MainWindow::matchesSearch(const Device_t& device, const QString& text) {
    return DeviceSearch(text).matches(device);
}

void MainWindow::showSearchedRows() {
    showMatchingRows(0);
    clearHiddenSelection();
    updateListStatus();
}

void MainWindow::showMatchingRows(int firstRow) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const bool filterOn = !filterHidden;
    const int family = ui->comboBoxDeviceFilter->currentIndex() + 1;
    const DeviceSearch search(ui->lineEditSearch->text());
    const RowHeaderQuiet quiet(table);
    for (int row = firstRow; row < table->rowCount(); ++row) {
        const Device_t* device = deviceOfItem(table->item(row, 1));
        const bool hidden =
            !device || (filterOn && deviceFamilyNumber(device->code) != family) || !search.matches(*device);
        if (table->isRowHidden(row) != hidden)
            table->setRowHidden(row, hidden);
    }
}

void MainWindow::showRowsForSort() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    hiddenForSort.clear();
    // Without sorting on, no sort follows to hide them again.
    if (!table->isSortingEnabled())
        return;
    const RowHeaderQuiet quiet(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->isRowHidden(row))
            continue;
        hiddenForSort.insert(table->item(row, 1));
        table->setRowHidden(row, false);
    }
}

void MainWindow::hideRowsAfterSort() {
    if (hiddenForSort.isEmpty())
        return;
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const RowHeaderQuiet quiet(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (hiddenForSort.contains(table->item(row, 1)))
            table->setRowHidden(row, true);
    }
    hiddenForSort.clear();
}

void MainWindow::onSearchDevices() {
    if (filterHidden)
        showSearchedRows();
    else
        onHideDevice();
}

QString MainWindow::deviceRowText(const Device_t& device) {
    QStringList fields{device.group, device.moduleId, device.serialNumber,
                       device.mac,   device.ip,       device.firmwareVersion};
    // A tab or a line end from a device would split its field.
    for (QString& field : fields)
        field = displayText(field);
    return fields.join(QLatin1Char('\t'));
}

void MainWindow::setUpListActions() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    // Ctrl+C reaches the table as a key press (eventFilter); the action shows it in the menu.
    copyRowAction = new QAction(QStringLiteral("Copy &Row as Text"), table);
    copyRowAction->setShortcut(QKeySequence::Copy);
    copyRowAction->setShortcutContext(Qt::WidgetShortcut);
    connect(copyRowAction, &QAction::triggered, this, &MainWindow::onCopyDeviceRow);
    table->installEventFilter(this);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::onDeviceContextMenu);
    connect(ui->lineEditSearch, &QLineEdit::textChanged, this, &MainWindow::onSearchDevices);
    // A value cut off in a cell shows whole in its tooltip.
    table->setItemDelegate(new ElidedTextDelegate(table));
    table->setItemDelegateForColumn(0, new CentredCheckDelegate(table));
    // A tick, by the user or by the firmware page, and nothing else that changes a row.
    connect(table->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                if (topLeft.column() == 0 && roles.contains(Qt::CheckStateRole))
                    onSelectedtoUpdate();
            });
    // A sort takes each hidden row along as a persistent index of the model, which costs more than showing the rows
    // before it and hiding them again after. This comes before the view's own sort: the view connects again after it.
    connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &MainWindow::showRowsForSort);
    table->setSortingEnabled(false);
    table->setSortingEnabled(true);
    connect(table->model(), &QAbstractItemModel::layoutChanged, this, &MainWindow::hideRowsAfterSort);
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { pendingSelection.clear(); });
    fillTimer = new QTimer(table);
    fillTimer->setSingleShot(true);
    fillTimer->setInterval(0);
    connect(fillTimer, &QTimer::timeout, this, &MainWindow::fillSomeRows);
    ui->tableInfo->setItemDelegate(new ElidedTextDelegate(ui->tableInfo));
}

void MainWindow::onCopyDeviceRow() {
    const Device_t* device = currentDevice();
    if (!device)
        return;
    QGuiApplication::clipboard()->setText(deviceRowText(*device));
    statusBar()->showMessage(QStringLiteral("Copied the row of ") + displayText(device->ip), timings.copiedMessageMs);
}

void MainWindow::onDeviceContextMenu(const QPoint& position) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const QTableWidgetItem* item = table->itemAt(position);
    if (!item)
        return;
    if (table->currentRow() != item->row())
        table->setCurrentCell(item->row(), 2);
    const Device_t* shown = currentDevice();
    if (!shown)
        return;
    const Device_t device = *shown;

    QMenu menu(table);
    menu.addAction(QStringLiteral("Copy &IP Address"), this, [this, device] { showCopied(device.ip); });
    menu.addAction(QStringLiteral("Copy &MAC Address"), this, [this, device] { showCopied(device.mac); });
    menu.addAction(copyRowAction);
    menu.addSeparator();
    QAction* web = menu.addAction(QStringLiteral("Open &Web Page"), this, &MainWindow::onOpenWebInterface);
    web->setEnabled(!ui->frameWeb->isHidden());
    QAction* configure = menu.addAction(QStringLiteral("&Configure..."), this, [this] {
        if (ui->configBtn->isEnabled())
            onShowConfigureDevicePage();
    });
    configure->setEnabled(ui->configBtn->isEnabled() ||
                          ui->stackedWidgetPageRight->currentWidget() == ui->pageConfigure);
    menu.exec(table->viewport()->mapToGlobal(position));
}

void MainWindow::onExportDeviceList() {
    if (devices.isEmpty())
        return;
    const QString title = QStringLiteral("Export Device List");
    const QString proposed = proposedSavePath(stampedFileName(QStringLiteral("device_list_%1.csv")));
    const QString path =
        QFileDialog::getSaveFileName(this, title, proposed, QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty())
        saveWholeFile(this, title, QStringLiteral("The device list"), path, devicelist::toCsv(devices));
}
