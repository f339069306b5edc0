// The information page: the selected device's details as property/value rows, and the "Gui" button that
// opens its web interface in the desktop's browser.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/constants.h"
#include "discovery/catalog.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

QString dhcpText(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return QStringLiteral("ON");
    if (dhcp == QLatin1String("0"))
        return QStringLiteral("OFF");
    return QStringLiteral("Not Available");
}

bool hasWebInterface(const QString& code) {
    return isPowerSupplyFamily(code) && !isSerialBridgeDevice(code) && !isZolq(code);
}

// Text from a device as a label shows it: control characters, which a device may send, as "?".
QString plainDeviceText(QString text) {
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text;
}

// "TORMA-PS · 02:4B:56:11:00:01 · 10.77.0.11": the device a page acts on.
QString deviceHeading(const Device_t* device) {
    if (!device)
        return QStringLiteral("No device selected");
    const QString model = !device->group.isEmpty() ? device->group : device->code;
    return plainDeviceText(QStringList{model, device->mac, device->ip}.join(QStringLiteral(" · ")));
}

} // namespace

void MainWindow::onShowAdditionalInfoPage() {
    showDetailPage(ui->pageInfo, ui->infoBtn);
}

void MainWindow::showDeviceHeadings() {
    const QString heading = deviceHeading(currentDevice());
    ui->labelInfoDevice->setText(heading);
    ui->labelConfigureDevice->setText(heading);
}

void MainWindow::clearHiddenSelection() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    const QTableWidgetItem* current = table->currentItem();
    if (!current || !table->isRowHidden(current->row()))
        return;
    // The pages would otherwise show, and Save would change, a device the user no longer sees. No current item first:
    // the selection's change would otherwise move the filter back to the hidden device's family.
    table->setCurrentItem(nullptr);
    table->clearSelection();
    resetConfigTable();
    onWriteAddInfo();
    onShowWebInterface();
}

void MainWindow::onWriteAddInfo() {
    QTableWidget* table = ui->tableInfo;
    table->setRowCount(0);
    showDeviceHeadings();
    const Device_t* device = currentDevice();
    if (!device)
        return;

    const auto addRow = [table](const QString& label, const QString& value) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(label));
        table->setItem(row, 1, new QTableWidgetItem(value));
    };
    addRow(infoLabels.value(1), device->moduleId);
    addRow(infoLabels.value(2), device->group);
    addRow(infoLabels.value(3), device->description);
    addRow(infoLabels.value(5), device->serialNumber);
    addRow(infoLabels.value(6), device->firmwareVersion);
    addRow(infoLabels.value(7), device->mac);
    addRow(infoLabels.value(8), device->ip);
    addRow(infoLabels.value(9), device->netmask);
    addRow(infoLabels.value(10), device->gateway);
    addRow(infoLabels.value(11), dhcpText(device->dhcp));
    for (const QMap<QString, QString>& property : device->extraInfo) {
        if (!property.isEmpty())
            addRow(property.firstKey(), property.first());
    }
    ui->progressBar->setValue(0);
}

void MainWindow::onShowWebInterface() {
    const Device_t* device = currentDevice();
    ui->frameWeb->setVisible(device && hasWebInterface(device->code));
}

QUrl MainWindow::webInterfaceUrl(const QString& ip) {
    // The address comes from the device's own reply; only a plain dotted IPv4 address may reach the browser.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    QHostAddress address;
    if (!dotted.match(ip).hasMatch() || !address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    return QUrl(QStringLiteral("http://") + ip + QStringLiteral("/"), QUrl::TolerantMode);
}

void MainWindow::onOpenWebInterface() {
    const Device_t* device = currentDevice();
    if (!device || !hasWebInterface(device->code))
        return;
    const QUrl url = webInterfaceUrl(device->ip);
    if (!url.isValid() || QDesktopServices::openUrl(url))
        return;
    // No browser: the user can still copy the address.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Open Web Page"),
                    QStringLiteral("The desktop could not open the device's web page:\n\n%1\n\nNo web browser seems "
                                   "to be set up for web addresses. Open the address above in a browser yourself.")
                        .arg(url.toString()),
                    QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}
