#include "newnetwsettings.h"
#include "ui_newnetwsettings.h"

#include "buttonkeyrule.h"
#include "iptablewidgetitem.h"
#include "theme.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>

namespace {

constexpr int kColumns = 6;
constexpr int kReadOnlyColumns = 3; // family, serial number and MAC identify the device

} // namespace

NewNetwSettings::NewNetwSettings(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::NewNetwSettings) {
    initThemeResources();
    ui->setupUi(this);
    tintButtonIcons(this);
    installButtonKeyRule(this, this);
    // Six 160-pixel columns barely fit the dialog. The stretched last column never shrinks below the size it had
    // when the stretch began, so a vertical scroll bar would push in a horizontal one: start it smaller.
    ui->tableNetwSet->horizontalHeader()->resizeSection(kColumns - 1, 100);
    connect(ui->applyBtn, &QPushButton::released, this, &NewNetwSettings::onApply);
    connect(ui->closeBtn, &QPushButton::released, this, &NewNetwSettings::onClose);
}

NewNetwSettings::~NewNetwSettings() {
    delete ui;
}

void NewNetwSettings::fillTable(const QList<QStringList>& rows) {
    QTableWidget* table = ui->tableNetwSet;
    // Sorting while filling would move half-filled rows and mix the values of different devices.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    for (const QStringList& values : rows) {
        if (values.size() < kColumns)
            break;
        const int row = table->rowCount();
        table->insertRow(row);
        for (int column = 0; column < kColumns; ++column) {
            // Address columns sort by value, so that 10.0.0.9 comes before 10.0.0.10.
            auto* item = column < kReadOnlyColumns ? new QTableWidgetItem(values.at(column))
                                                   : new IpTableWidgetItem(values.at(column));
            item->setTextAlignment(Qt::AlignCenter);
            if (column < kReadOnlyColumns) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setForeground(QColor(128, 128, 128));
            }
            table->setItem(row, column, item);
        }
    }
    table->setSortingEnabled(sorting);
}

QList<QStringList> NewNetwSettings::readTable() const {
    const QTableWidget* table = ui->tableNetwSet;
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            values.append(item ? item->text() : QString());
        }
        rows.append(values);
    }
    return rows;
}

void NewNetwSettings::onApply() {
    ui->applyBtn->setEnabled(false);
    ui->closeBtn->setEnabled(false);
    ui->labelWait->setText(QStringLiteral("Wait for the network configurations to be updated..."));
    QCoreApplication::processEvents();
    emit signalApplyChanges();
}

void NewNetwSettings::onClose() {
    emit signalClose();
}

bool NewNetwSettings::eventFilter(QObject* watched, QEvent* event) {
    return applyButtonKeyRule(watched, event) || QDialog::eventFilter(watched, event);
}
