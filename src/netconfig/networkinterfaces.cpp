/*
 * Shows the host's IPv4 interfaces as a table of tick boxes and hands the ticked list on by
 * signal. The public interfaceList and the table run in parallel: fillInterfaceTable sets both,
 * and onSave copies the boxes back by row number. refreshInterfaces changes the list alone, so
 * fillInterfaceTable has to follow it before the next onSave, or ticks land on other entries.
 * Saving and closing only emit signals; hiding the dialog is left to whoever receives them.
 */
#include "networkinterfaces.h"
#include "ui_networkinterfaces.h"

#include "theme.h"
#include "uiresources.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QNetworkInterface>
#include <QStyle>

namespace {

QTableWidgetItem* centredItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

NetworkInterfaces::NetworkInterfaces(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::NetworkInterfaces) {
    // setupUi creates the table and the buttons, so the column widths and connections below must
    // come after it.
    initUiResources();
    ui->setupUi(this);
    tintButtonIcons(this);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    ui->tableInterfaces->setColumnWidth(0, 10);
    ui->tableInterfaces->setColumnWidth(1, 100);
    ui->tableInterfaces->setColumnWidth(2, 200);
    connect(ui->saveNetworksBtn, &QPushButton::released, this, &NetworkInterfaces::onSave);
    connect(ui->cancelBtn, &QPushButton::released, this, &NetworkInterfaces::onClose);
}

NetworkInterfaces::~NetworkInterfaces() {
    delete ui;
}

QList<interfaces_t> NetworkInterfaces::hostInterfaceEntries() {
    QList<interfaces_t> entries;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QList<QNetworkAddressEntry> addresses = interface.addressEntries();
        for (const QNetworkAddressEntry& address : addresses) {
            bool isIpv4 = false;
            const quint32 value = address.ip().toIPv4Address(&isIpv4);
            if (!isIpv4 || value == 0 || address.ip() == QHostAddress(QHostAddress::LocalHost))
                continue;
            interfaces_t entry;
            entry.name = interface.humanReadableName();
            entry.ip = QHostAddress(value).toString();
            entry.netmask = QHostAddress(address.netmask().toIPv4Address()).toString();
            entry.selected = true;
            entries.append(entry);
        }
    }
    return entries;
}

QList<interfaces_t> NetworkInterfaces::keepChoicesByName(QList<interfaces_t> fresh, const QList<interfaces_t>& old) {
    for (interfaces_t& entry : fresh) {
        entry.selected = true;
        for (const interfaces_t& previous : old) {
            if (previous.name == entry.name) {
                entry.selected = previous.selected;
                break;
            }
        }
    }
    return fresh;
}

void NetworkInterfaces::refreshInterfaces() {
    interfaceList = keepChoicesByName(hostInterfaceEntries(), interfaceList);
}

void NetworkInterfaces::fillInterfaceTable(const QList<interfaces_t>& list) {
    QTableWidget* table = ui->tableInterfaces;
    // Dropping all rows also deletes their items and tick boxes, so a second call replaces the
    // table and does not add to it.
    table->setRowCount(0);
    for (const interfaces_t& entry : list) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* box = new QCheckBox;
        box->setChecked(entry.selected);
        // The table takes ownership of the box, which is why it is created without a parent.
        table->setCellWidget(row, 0, box);
        table->setItem(row, 1, centredItem(entry.name));
        table->setItem(row, 2, centredItem(entry.ip));
        table->setItem(row, 3, centredItem(entry.netmask));
    }
    interfaceList = list;
}

void NetworkInterfaces::onSave() {
    QTableWidget* table = ui->tableInterfaces;
    // The loop ends at the shorter of table and list, so a list that was changed since the last
    // fill is not read past its end.
    for (int row = 0; row < table->rowCount() && row < interfaceList.size(); ++row) {
        if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0)))
            interfaceList[row].selected = box->isChecked();
    }
    emit signalUpdateNetworkList(interfaceList);
}

// Ticks changed since the last save are not copied into interfaceList here.
void NetworkInterfaces::onClose() {
    emit signalClose();
}
