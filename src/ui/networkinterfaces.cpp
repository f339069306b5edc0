/*
 * Shows the host's interfaces as rows with a tick box and hands the edited list back by signal.
 * Table rows and entries of interfaceList belong together by index: fillInterfaceTable sets up
 * both, and onSave reads the boxes back by row number before it emits the list. Neither button
 * handler closes the dialog; each only emits its signal.
 */
#include "ui/networkinterfaces.h"
#include "ui_networkinterfaces.h"

#include "netconfig/hostinterfaces.h"
#include "ui/theme.h"
#include "ui/uiresources.h"

#include <QCheckBox>
#include <QHeaderView>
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

// Changes the list but not the table, so fillInterfaceTable has to follow before onSave pairs rows
// with entries again.
void NetworkInterfaces::refreshInterfaces() {
    interfaceList = netconfig::refreshedInterfaces(interfaceList);
}

void NetworkInterfaces::fillInterfaceTable(const QList<interfaces_t>& list) {
    QTableWidget* table = ui->tableInterfaces;
    // Dropping the rows also deletes their tick boxes, which the table owns once setCellWidget has
    // taken them.
    table->setRowCount(0);
    for (const interfaces_t& entry : list) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* box = new QCheckBox;
        box->setChecked(entry.selected);
        table->setCellWidget(row, 0, box);
        table->setItem(row, 1, centredItem(entry.name));
        table->setItem(row, 2, centredItem(entry.ip));
        table->setItem(row, 3, centredItem(entry.netmask));
    }
    interfaceList = list;
}

void NetworkInterfaces::onSave() {
    QTableWidget* table = ui->tableInterfaces;
    // The second bound keeps the index inside interfaceList if the table has more rows.
    for (int row = 0; row < table->rowCount() && row < interfaceList.size(); ++row) {
        if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0)))
            interfaceList[row].selected = box->isChecked();
    }
    emit signalUpdateNetworkList(interfaceList);
}

void NetworkInterfaces::onClose() {
    emit signalClose();
}
