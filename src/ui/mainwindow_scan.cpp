// The device table: a scan and its progress bar, one row per found device with its picture, the numeric
// sort of addresses and the family filter.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "catalog.h"
#include "client.h"
#include "constants.h"
#include "iptablewidgetitem.h"
#include "networkinterfaces.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QMessageBox>

namespace {

constexpr int kDeviceIndexRole = Qt::UserRole;
constexpr char kDeviceIndexProperty[] = "deviceIndex";

QTableWidgetItem* rowItem(QTableWidgetItem* item, int deviceIndex, bool centred) {
    item->setData(kDeviceIndexRole, deviceIndex);
    if (centred)
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));
    return item;
}

// A scan that could not keep every answer says so: the list is not all that is on the network.
void warnAboutDroppedDevices(QWidget* parent, qsizetype listed, qsizetype dropped) {
    if (dropped <= 0)
        return;
    QMessageBox::warning(parent, QStringLiteral("Scan"),
                         QStringLiteral("More devices answered than a scan keeps: %1 are listed and %2 further answers "
                                        "were left out. A device that floods the network with answers can cause this.")
                             .arg(listed)
                             .arg(dropped),
                         QMessageBox::Ok);
}

} // namespace

void MainWindow::onScanDevices() {
    ui->scanBtn->setEnabled(false);
    ui->actionNew_Scan->setEnabled(false);

    devices.clear();
    ui->tableInfo->setRowCount(0);
    resetConfigTable();
    ui->tableWidgetDeviceFirstTable->setRowCount(0);
    ui->frameWeb->hide();
    QCoreApplication::processEvents();

    networkInterfaces->refreshInterfaces();
    // A copy: the interface dialog may replace the holder's list while the scan processes events.
    const QList<interfaces_t> interfaces = networkInterfaces->interfaceList;
    const QList<Device_t> found = client->scan(interfaces);
    client->clearDevices();
    showDevices(found);
    warnAboutDroppedDevices(this, found.size(), client->droppedDevices());

    ui->scanBtn->setEnabled(true);
    ui->actionNew_Scan->setEnabled(true);
}

void MainWindow::showDevices(const QList<Device_t>& list) {
    devices = list;
    // Before the rows: filling the table already runs the firmware page's updates, which read the flags.
    updateSelection = QList<bool>(devices.size(), false);
    ui->tableWidgetDeviceFirstTable->setRowCount(0);
    fillDeviceTable(devices.size());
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
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    table->setSortingEnabled(false);
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    for (int i = 0; i < count && i < devices.size(); ++i) {
        const Device_t& device = devices.at(i);
        const int row = table->rowCount();
        table->insertRow(row);

        auto* box = new QCheckBox;
        box->setChecked(false);
        box->setStyleSheet(QStringLiteral("padding-left: 33px;"));
        box->setProperty(kDeviceIndexProperty, i);
        box->setEnabled(!isCurrentTransducerFamily(device.code));

        QTableWidgetItem* iconItem = rowItem(new QTableWidgetItem, i, false);
        const QPixmap picture = pictures.picture(deviceIconPath(device.code, device.brand));
        if (!picture.isNull())
            iconItem->setData(Qt::DecorationRole, picture);

        table->setItem(row, 0, rowItem(new QTableWidgetItem, i, false));
        table->setCellWidget(row, 0, box);
        table->setItem(row, 1, iconItem);
        table->setItem(row, 2, rowItem(new QTableWidgetItem(device.group), i, true));
        table->setItem(row, 3, rowItem(new QTableWidgetItem(device.moduleId), i, true));
        table->setItem(row, 4, rowItem(new IpTableWidgetItem(device.ip), i, true));
        table->setItem(row, 5, rowItem(new QTableWidgetItem(device.firmwareVersion), i, true));
        connect(box, &QCheckBox::stateChanged, this, &MainWindow::onSelectedtoUpdate);
    }

    table->setSortingEnabled(true);
    applyFilter();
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

void MainWindow::onHideFilterComboBox() {
    if (filterHidden) {
        ui->comboBoxDeviceFilter->setMaximumWidth(QWIDGETSIZE_MAX);
        filterHidden = false;
        ui->actionApply_Filter->setText(QStringLiteral("Remove Filter"));
        markFilterButton(true);
    } else {
        ui->comboBoxDeviceFilter->setMaximumWidth(0);
        filterHidden = true;
        ui->actionApply_Filter->setText(QStringLiteral("Apply Filter"));
        markFilterButton(false);
    }
    applyFilter();
}

void MainWindow::onHideDevice() {
    if (filterHidden)
        return;
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const int wanted = ui->comboBoxDeviceFilter->currentIndex() + 1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const Device_t* device = deviceOfItem(table->item(row, 1));
        table->setRowHidden(row, !device || deviceFamilyNumber(device->code) != wanted);
    }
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
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHidden(row, false);
}
