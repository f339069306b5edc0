// The firmware page: the devices ticked in the table are updated one after the other from the chosen file,
// with a progress bar and a log that can be saved.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/addresses.h"
#include "core/configstore.h"
#include "core/journal.h"
#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/batchresults.h"
#include "firmware/batchrules.h"
#include "firmware/batchrunner.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareprogress.h"
#include "ui/filesaving.h"
#include "ui/selectioncolumn.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QSignalBlocker>

namespace {

QString firmwareFileFilter = QStringLiteral("Firmware files (*.updt);;All files (*.*)");

const QString kUpdateTitle = QStringLiteral("Firmware Upgrade");

} // namespace

QTableWidgetItem* MainWindow::rowCheckBox(int row) const {
    return ui->tableWidgetDeviceFirstTable->item(row, 0);
}

void MainWindow::onShowPageFwUpgrade() {
    ui->checkBoxManualIP->setChecked(false);
    ui->infoBtn->setEnabled(true);
    ui->configBtn->setEnabled(true);
    ui->updateBtn->setEnabled(false);
    markSelectedPageButton(false, true, false);
    ui->progressBarFirmware->setValue(0);
    ui->plainTextEditFirmware->clear();
    ui->stackedWidgetPageRight->setCurrentWidget(ui->pageUpdate);
    ui->tableWidgetDeviceFirstTable->showColumn(0);
}

void MainWindow::updateFirmwareSelector() {
    ui->widgetFirmware2->hide();
    ui->selectFirmwareLabel_4->setText(QStringLiteral("Select Firmware"));
    const Device_t* device = currentDevice();
    if (device && isSerialBridgeDevice(device->code)) {
        ui->widgetFirmware2->show();
        ui->selectFirmwareLabel_4->setText(QStringLiteral("Communication Firmware"));
        ui->labelSelectFirmware2->setText(QStringLiteral("Control Firmware"));
    }
}

void MainWindow::updateFirmwareFileFilter() {
    const Device_t* device = currentDevice();
    if (!device)
        return;
    const QString& code = device->code;
    if (isSerialBridgeDevice(code))
        firmwareFileFilter = QStringLiteral("Firmware files (*.hex);;All files (*.*)");
    else if (isPowerSupplyFamily(code) && isZolq(code))
        firmwareFileFilter = QStringLiteral("Firmware files (*.flash);;All files (*.*)");
    else if (isPowerSupplyFamily(code))
        firmwareFileFilter = QStringLiteral("Firmware files (*.updt);;All files (*.*)");
    else if (isBeamlineFamily(code))
        firmwareFileFilter = QStringLiteral("Firmware files (*.flash);;All files (*.*)");
    else
        firmwareFileFilter = QStringLiteral("All files (*.*)");
}

void MainWindow::onEnableManualIP() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    if (ui->checkBoxManualIP->isChecked()) {
        ui->frameDevIP->show();
        table->setEnabled(false);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (QTableWidgetItem* box = rowCheckBox(row))
                selectioncolumn::setTicked(box, false);
        }
    } else {
        ui->frameDevIP->hide();
        table->setEnabled(true);
    }
}

void MainWindow::onSelectedtoUpdate() {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 2);
        if (!item)
            continue;
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < updateSelection.size())
            updateSelection[index] = selectioncolumn::isTicked(rowCheckBox(row));
    }

    const QList<Device_t> batch = tickedDevices();
    // A file chosen for devices of another kind stays out of their update.
    if (!batch.isEmpty()) {
        const firmware::FirmwareKind kind = firmware::firmwareKindOf(batch.constFirst().code);
        if (tickedFirmwareKind != firmware::FirmwareKind::None && kind != tickedFirmwareKind) {
            ui->lineEditFirmware1->clear();
            ui->lineEditFirmware2->clear();
        }
        tickedFirmwareKind = kind;
    }
    // The ticked devices keep their boxes; the others may join if the batch rules let them. A lock changes no text
    // the list sorts by: the view only has to draw the boxes again, nobody else need hear of each.
    const QSignalBlocker quiet(table->model());
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* box = rowCheckBox(row);
        if (!box || (selectioncolumn::isTicked(box) && !batch.isEmpty()))
            continue;
        const Device_t* device = deviceOfItem(table->item(row, 2));
        selectioncolumn::setTickable(box, device ? firmware::joinProblem(batch, *device).isEmpty() : batch.isEmpty());
    }
    table->viewport()->update();
}

void MainWindow::acceptFirmwarePath(QLineEdit* field, const QString& path) {
    if (field->text() != path)
        field->setText(path);
    firmwareDir = QFileInfo(path).absolutePath();
    writeFirmwareDir(*settings, path);
    ui->progressBarFirmware->setValue(0);
    ui->plainTextEditFirmware->clear();
}

void MainWindow::onChooseFirmware() {
    QLineEdit* field = nullptr;
    if (sender() == ui->chooseFirmwareBtn)
        field = ui->lineEditFirmware1;
    else if (sender() == ui->chooseFirmware2Btn)
        field = ui->lineEditFirmware2;
    if (!field)
        return;
    const QString path = QFileDialog::getOpenFileName(nullptr, tr("Open Firmware File"), firmwareDir,
                                                      tr(qPrintable(firmwareFileFilter)));
    if (!path.isEmpty())
        acceptFirmwarePath(field, path);
}

void MainWindow::onCheckFirmwarePath() {
    auto* field = qobject_cast<QLineEdit*>(sender());
    if (!field)
        return;
    const QUrl url(field->text(), QUrl::TolerantMode);
    if (url.isLocalFile())
        acceptFirmwarePath(field, url.toLocalFile().trimmed());
}

void MainWindow::onButtonUpFwPressed() {
    startFirmwareUpdateFrom(ui->lineEditFirmware1);
}

void MainWindow::onButtonUpFwPressed2() {
    startFirmwareUpdateFrom(ui->lineEditFirmware2);
}

void MainWindow::startFirmwareUpdateFrom(const QLineEdit* field) {
    const QString path = field->text();
    if (path != QStringLiteral("/...") && !path.isEmpty())
        startFirmwareUpdate(path);
    else
        QMessageBox::critical(this, QStringLiteral("Firmware"),
                              QStringLiteral("ERROR: Please select a valid firmware!"), QMessageBox::Ok);
}

bool MainWindow::flaggedSerialBridge(int count) const {
    for (int i = 0; i < std::min<qsizetype>(count, std::min(updateSelection.size(), devices.size())); ++i) {
        if (updateSelection.at(i) && isSerialBridgeDevice(devices.at(i).code))
            return true;
    }
    return false;
}

void MainWindow::startFirmwareUpdate(const QString& path) {
    const int count = ui->tableWidgetDeviceFirstTable->rowCount();
    const bool manual = ui->checkBoxManualIP->isChecked();
    QString manualAddress;
    if (manual) {
        // Read as the configuration page reads addresses; an address the thread cannot use would leave the window
        // locked with nothing running.
        const QString typed = ui->lineEditSetManualIP->text();
        const quint32 value = addresses::ipv4Value(typed);
        if (value == 0) {
            QMessageBox::critical(this, QStringLiteral("Devices to Update"),
                                  QStringLiteral("ERROR: \"%1\" is not a valid IP address!").arg(typed.trimmed()),
                                  QMessageBox::Ok);
            return;
        }
        manualAddress = QHostAddress(value).toString();
    } else {
        const qsizetype flags = std::min<qsizetype>(count, updateSelection.size());
        if (!std::any_of(updateSelection.cbegin(), updateSelection.cbegin() + flags, [](bool flag) { return flag; })) {
            QMessageBox::critical(this, QStringLiteral("Devices to Update"),
                                  QStringLiteral("ERROR: Select the devices to update!"), QMessageBox::Ok);
            return;
        }
    }

    firmware::BatchRequest request;
    request.firmwarePath = path;
    request.devices = devices.mid(0, count);
    request.selection = updateSelection.mid(0, count);
    request.manualIp = manualAddress;
    request.options = updateOptions;
    // Read here, on this thread, and only for a bridge: other updates never ask the keyring.
    if (flaggedSerialBridge(count)) {
        request.bridgeAccess = true;
        request.setupPassword = setupPasswordStore().read();
        request.bootImagePath = dspBootImagePath;
    }
    if (!updateRunner) {
        updateRunner = new firmware::BatchRunner(this);
        connect(updateRunner, &firmware::BatchRunner::signalDeviceStarted, this, [this](int index) {
            if (index != firmware::BatchRunner::kManualAddress)
                onRemoveSelectedDev(index);
        });
        connect(updateRunner, &firmware::BatchRunner::signalLogLine, this,
                [this](int, const QString& line) { onWriteFwUpLog(line); });
        connect(updateRunner, &firmware::BatchRunner::signalProgress, this,
                [this](int, int step) { onChangeFwProgressBar(step); });
        connect(updateRunner, &firmware::BatchRunner::signalBatchFinished, this,
                [this](const firmware::BatchOutcome& outcome) {
                    if (outcome.complete()) {
                        onUpdateNextDevice();
                        recordUpdateResults(outcome, devices);
                    } else if (!outcome.interrupted) {
                        onStopUpdateProcedure();
                        recordUpdateResults(outcome, std::nullopt);
                    }
                });
    }
    setControlsEnabled(false);
    const QString refused = updateRunner->start(request);
    if (!refused.isEmpty()) {
        setControlsEnabled(true);
        QMessageBox::critical(this, QStringLiteral("Firmware"), refused, QMessageBox::Ok);
    }
}

void MainWindow::recordUpdateResults(const firmware::BatchOutcome& outcome,
                                     const std::optional<QList<Device_t>>& after) {
    const firmware::BatchRequest& request = updateRunner->request();
    firmware::journalBatch(changeJournal(), request, firmware::batchResults(request, outcome, after), outcome.file);
}

void MainWindow::onWriteFwUpLog(QString message) {
    ui->plainTextEditFirmware->appendPlainText(message);
    QCoreApplication::processEvents();
}

void MainWindow::onChangeFwProgressBar(int value) {
    ui->progressBarFirmware->setValue(nextFirmwareProgress(ui->progressBarFirmware->value(), value));
    QCoreApplication::processEvents();
}

void MainWindow::onRemoveSelectedDev(int index) {
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* box = rowCheckBox(row);
        if (box && box->data(Qt::UserRole).toInt() == index)
            selectioncolumn::setTicked(box, false);
    }
    if (index >= 0 && index < updateSelection.size())
        updateSelection[index] = false;
}

void MainWindow::onUpdateNextDevice() {
    QMessageBox::information(this, kUpdateTitle, QStringLiteral("Device succesfuly updated!"), QMessageBox::Ok);
    onScanDevices();
    ui->checkBoxManualIP->setChecked(false);
    setControlsEnabled(true);
}

void MainWindow::onStopUpdateProcedure() {
    setControlsEnabled(true);
    QMessageBox::critical(this, kUpdateTitle, QStringLiteral("ERROR: Updating failed!"), QMessageBox::Ok);
}

QString MainWindow::updateLogFileName(const QDateTime& when) {
    return stampedFileName(QStringLiteral("update_log_%1.txt"), when);
}

void MainWindow::onDownloadLog() {
    const QString text = ui->plainTextEditFirmware->toPlainText();
    if (text.isEmpty())
        return;
    const QString proposed = proposedSavePath(updateLogFileName(QDateTime::currentDateTime()));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save File"), proposed, QStringLiteral("Text files (*.txt)"));
    // The log may be all that tells what a batch did.
    if (!path.isEmpty())
        saveWholeFile(this, QStringLiteral("Save File"), QStringLiteral("The log"), path, text.toUtf8());
}
