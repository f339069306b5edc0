// The information page: the selected device's details as property/value rows, and the "Gui" button that
// opens its web interface in the desktop's browser.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/addresses.h"
#include "core/constants.h"
#include "core/displaytext.h"
#include "discovery/catalog.h"

#include <QHostAddress>
#include <QMessageBox>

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

// "TORMA-PS", then "02:4B:56:11:00:01 · 10.77.0.11" on a line of its own: the device a page acts on, in two short
// lines that fit the narrowest page.
QString deviceHeading(const Device_t* device) {
    if (!device)
        return QStringLiteral("No device selected");
    const QString model = !device->group.isEmpty() ? device->group : device->code;
    return displayText(model) + QLatin1Char('\n') + displayText(device->mac + QStringLiteral(" · ") + device->ip);
}

} // namespace

void MainWindow::onShowAdditionalInfoPage() {
    showDetailPage(ui->pageInfo, ui->infoBtn);
}

void MainWindow::showDeviceHeadings() {
    const QString heading = deviceHeading(currentDevice());
    // The labels may be cut off at the smallest window; the tooltip keeps the whole heading.
    for (QLabel* label : {ui->labelInfoDevice, ui->labelConfigureDevice}) {
        label->setText(heading);
        label->setToolTip(heading);
    }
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
        table->setItem(row, 0, new QTableWidgetItem(displayText(label)));
        table->setItem(row, 1, new QTableWidgetItem(displayText(value)));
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

QUrl MainWindow::webInterfaceUrl(const QString& ip, QString* problem) {
    const auto refuse = [problem](const char* why) {
        if (problem)
            *problem = QLatin1String(why);
        return QUrl();
    };
    // The reading of the configuration page: a device means "010.077.000.001" as 10.77.0.1, never as octal.
    const std::optional<quint32> value = addresses::readIpv4(ip);
    if (!value)
        return refuse("is not four numbers from 0 to 255 separated by dots");
    const quint32 first = *value >> 24;
    if (first == 0 || first == 127)
        return refuse("is not a device's own address (it stands for this computer or for none)");
    if (first >= 224)
        return refuse("is not a device's own address (it is a multicast or reserved address)");
    return QUrl(QStringLiteral("http://%1/").arg(QHostAddress(*value).toString()), QUrl::StrictMode);
}

void MainWindow::onOpenWebInterface() {
    const Device_t* device = currentDevice();
    if (!device || !hasWebInterface(device->code))
        return;
    QString problem;
    const QUrl url = webInterfaceUrl(device->ip, &problem);
    if (!url.isValid()) {
        QMessageBox::warning(this, QStringLiteral("Open Web Page"),
                             QStringLiteral("The web page of %1 cannot be opened: the address it reports, \"%2\", %3.")
                                 .arg(displayText(device->mac), displayText(device->ip), problem),
                             QMessageBox::Ok);
        return;
    }
    if (urlOpener(url))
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
