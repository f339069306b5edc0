// The firmware page: the devices ticked in the table are updated one after the other from the chosen file,
// with each device's status, a progress bar and a log that can be saved; the end of a batch says how each went.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/addresses.h"
#include "core/configstore.h"
#include "core/displaytext.h"
#include "core/journal.h"
#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/batchresults.h"
#include "firmware/batchrules.h"
#include "firmware/batchrunner.h"
#include "firmware/failureadvice.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareprogress.h"
#include "ui/filesaving.h"
#include "ui/selectioncolumn.h"
#include "ui/theme.h"
#include "ui/updatelog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHostAddress>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

QString firmwareFileFilter = QStringLiteral("Firmware files (*.updt);;All files (*.*)");

const QString kUpdateTitle = QStringLiteral("Firmware Upgrade");

// The status table's columns (one model per batch: the address tells the devices apart, the tooltip names them
// whole), the role that marks a failed device's status, the rows it shows before it scrolls and those it keeps in a
// small window.
enum BatchStatusColumn { kAddressColumn, kStatusColumn };
constexpr int kFailedRole = Qt::UserRole + 1;
constexpr int kStatusRowsShown = 5;
constexpr int kStatusRowsKept = 3;
const QString kProgressFormat = QStringLiteral("%p%");

// A failed device's status in the failure colour of the palette it is painted with, so that it reads in either
// theme.
class BatchStatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(kFailedRole).toBool())
            return;
        option->palette.setColor(QPalette::Text, failureTextColour(option->palette));
        option->font.setBold(true);
    }
};

QString statusToolTip(const BatchDeviceStatus& status) {
    QString tip = deviceName(status) + QStringLiteral("\n") + batchStatusText(status);
    if (const std::optional<firmware::FailureAdvice> advice = firmware::failureAdvice(status.reason);
        status.state == BatchDeviceStatus::State::Failed && advice)
        tip += QStringLiteral("\nMeans: %1.\nDo: %2.").arg(advice->cause, advice->action);
    return tip;
}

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
    clearFirmwareLog();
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
        {
            // One pass over the list for all of them, below, not one for each untick.
            const QSignalBlocker quiet(table->model());
            for (int row = 0; row < table->rowCount(); ++row) {
                if (QTableWidgetItem* box = rowCheckBox(row))
                    selectioncolumn::setTicked(box, false);
            }
        }
        table->viewport()->update();
        onSelectedtoUpdate();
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
        selectioncolumn::setTickable(box, device ? firmware::mayJoin(batch, *device) : batch.isEmpty());
    }
    table->viewport()->update();
}

void MainWindow::acceptFirmwarePath(QLineEdit* field, const QString& path) {
    if (field->text() != path)
        field->setText(path);
    firmwareDir = QFileInfo(path).absolutePath();
    writeFirmwareDir(*settings, path);
    clearFirmwareLog();
}

void MainWindow::clearFirmwareLog() {
    ui->plainTextEditFirmware->clear();
    firmwareBatches.clear();
    ui->tableBatchStatus->setRowCount(0);
    ui->tableBatchStatus->hide();
    resetFirmwareProgress();
}

void MainWindow::resetFirmwareProgress() {
    QProgressBar* bar = ui->progressBarFirmware;
    bar->setValue(0);
    bar->setFormat(kProgressFormat);
    bar->setProperty(kFailedProgressProperty, false);
    bar->update();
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
        const auto statusOf = [this](int index) {
            return firmwareBatches.isEmpty() ? nullptr : firmwareBatches.last().device(index);
        };
        connect(updateRunner, &firmware::BatchRunner::signalDeviceStarted, this, [this, statusOf](int index) {
            if (index != firmware::BatchRunner::kManualAddress)
                onRemoveSelectedDev(index);
            if (BatchDeviceStatus* status = statusOf(index)) {
                status->state = BatchDeviceStatus::State::Running;
                showBatchDeviceStatus(index);
            }
        });
        connect(updateRunner, &firmware::BatchRunner::signalLogLine, this,
                [this](int, const QString& line) { onWriteFwUpLog(line); });
        connect(updateRunner, &firmware::BatchRunner::signalProgress, this,
                [this, statusOf](int index, int step, int percent) {
                    BatchDeviceStatus* status = statusOf(index);
                    if (status && status->percent != percent) {
                        status->percent = percent;
                        showBatchDeviceStatus(index);
                    }
                    onChangeFwProgressBar(step);
                });
        connect(updateRunner, &firmware::BatchRunner::signalDeviceFinished, this,
                [this, statusOf](int index, const firmware::DeviceVerdict& verdict) {
                    if (BatchDeviceStatus* status = statusOf(index)) {
                        status->state = verdict.updated   ? BatchDeviceStatus::State::Updated
                                        : verdict.skipped ? BatchDeviceStatus::State::Skipped
                                                          : BatchDeviceStatus::State::Failed;
                        status->reason = verdict.reason;
                        showBatchDeviceStatus(index);
                    }
                });
        connect(updateRunner, &firmware::BatchRunner::signalBatchFinished, this, &MainWindow::finishFirmwareBatch);
    }
    setControlsEnabled(false);
    const QString refused = updateRunner->start(request);
    if (!refused.isEmpty()) {
        setControlsEnabled(true);
        QMessageBox::critical(this, QStringLiteral("Firmware"), refused, QMessageBox::Ok);
        return;
    }
    firmwareBatches.append(startedBatch(request, updateRunner->file(), QDateTime::currentDateTime()));
    resetFirmwareProgress();
    showBatchStatus();
}

void MainWindow::showBatchStatus() {
    QTableWidget* table = ui->tableBatchStatus;
    if (!dynamic_cast<BatchStatusDelegate*>(table->itemDelegate())) {
        table->setItemDelegate(new BatchStatusDelegate(table));
        table->horizontalHeader()->setSectionResizeMode(kAddressColumn, QHeaderView::ResizeToContents);
        table->setTextElideMode(Qt::ElideRight);
    }
    const QList<BatchDeviceStatus>& statuses = firmwareBatches.last().devices;
    table->setRowCount(int(statuses.size()));
    for (int row = 0; row < statuses.size(); ++row) {
        const BatchDeviceStatus& status = statuses.at(row);
        table->setItem(row, kAddressColumn, new QTableWidgetItem(displayText(status.device.ip)));
        table->setItem(row, kStatusColumn, new QTableWidgetItem());
        showBatchDeviceStatus(status.index);
    }
    // As tall as its rows, up to a few, and never less than the first ones: more scroll, and a small window
    // scrolls the page instead.
    const int rows = int(statuses.size());
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    const int full = table->sizeHint().height();
    table->setMaximumHeight(rows > kStatusRowsShown ? full - (rows - kStatusRowsShown) * rowHeight : QWIDGETSIZE_MAX);
    table->setMinimumHeight(full - (rows - std::min(rows, kStatusRowsKept)) * rowHeight);
    table->show();
}

void MainWindow::showBatchDeviceStatus(int index) {
    if (firmwareBatches.isEmpty())
        return;
    const QList<BatchDeviceStatus>& statuses = firmwareBatches.last().devices;
    for (int row = 0; row < statuses.size(); ++row) {
        const BatchDeviceStatus& status = statuses.at(row);
        if (status.index != index)
            continue;
        QTableWidget* table = ui->tableBatchStatus;
        QTableWidgetItem* item = table->item(row, kStatusColumn);
        if (!item)
            return;
        item->setText(batchStatusText(status));
        item->setData(kFailedRole, status.state == BatchDeviceStatus::State::Failed);
        const QString tip = statusToolTip(status);
        for (int column = kAddressColumn; column <= kStatusColumn; ++column)
            table->item(row, column)->setToolTip(tip);
        if (status.state == BatchDeviceStatus::State::Running)
            table->scrollToItem(item);
        return;
    }
}

QList<firmware::DeviceResult> MainWindow::recordUpdateResults(const firmware::BatchOutcome& outcome,
                                                              const std::optional<QList<Device_t>>& after) {
    const firmware::BatchRequest& request = updateRunner->request();
    QList<firmware::DeviceResult> results = firmware::batchResults(request, outcome, after);
    firmware::journalBatch(changeJournal(), request, results, outcome.file);
    return results;
}

void MainWindow::onWriteFwUpLog(QString message) {
    QPlainTextEdit* log = ui->plainTextEditFirmware;
    // From the first line on, the log follows its end and its failure lines stand out.
    if (!log->findChild<LogFollower*>()) {
        new LogFollower(log);
        new UpdateLogHighlighter(log);
    }
    log->appendPlainText(message);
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

QStringList MainWindow::flaggedMacs() const {
    QStringList macs;
    for (int i = 0; i < std::min(updateSelection.size(), devices.size()); ++i) {
        if (updateSelection.at(i) && !devices.at(i).mac.isEmpty())
            macs << devices.at(i).mac;
    }
    return macs;
}

void MainWindow::tickAgain(const QStringList& macs) {
    if (macs.isEmpty())
        return;
    // Looked up for every row of a list that may hold tens of thousands.
    const QSet<QString> wanted(macs.cbegin(), macs.cend());
    QTableWidget* table = ui->tableWidgetDeviceFirstTable;
    bool ticked = false;
    {
        // One pass over the list for all of them, below.
        const QSignalBlocker quiet(table->model());
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* box = rowCheckBox(row);
            const Device_t* device = deviceOfItem(table->item(row, 2));
            if (box && device && wanted.contains(device->mac)) {
                selectioncolumn::setTicked(box, true);
                ticked = true;
            }
        }
    }
    table->viewport()->update();
    if (ticked)
        onSelectedtoUpdate();
}

void MainWindow::finishFirmwareBatch(const firmware::BatchOutcome& outcome) {
    // The window is closing: nothing to show, nothing to scan.
    if (outcome.interrupted || firmwareBatches.isEmpty())
        return;
    endBatch(firmwareBatches.last());
    showBatchStatus();
    const bool failed = firmwareBatches.last().failed();
    if (failed) {
        QProgressBar* bar = ui->progressBarFirmware;
        bar->setValue(0);
        bar->setFormat(QStringLiteral("Failed"));
        bar->setProperty(kFailedProgressProperty, true);
        bar->update();
    }

    // Failed or not, a scan: a device updated before a failure shows its new firmware, and the devices not
    // started stay ticked for the next press.
    const QStringList stillFlagged = flaggedMacs();
    onScanDevices();
    tickAgain(stillFlagged);
    const QList<firmware::DeviceResult> results = recordUpdateResults(outcome, devices);
    if (!failed)
        ui->checkBoxManualIP->setChecked(false);
    setControlsEnabled(true);
    // Nothing in the scan clears the log, but the box below tells of its latest batch.
    if (firmwareBatches.isEmpty())
        return;
    // What the scan found of the batch's devices: the firmware each updated one reports now.
    takeRescan(firmwareBatches.last(), results);
    showBatchStatus();
    if (failed)
        onStopUpdateProcedure();
    else
        onUpdateNextDevice();
}

// The end of a batch in which every device was updated.
void MainWindow::onUpdateNextDevice() {
    const FirmwareBatch& batch = firmwareBatches.last();
    QMessageBox box(QMessageBox::Information, kUpdateTitle, QStringLiteral("Device succesfuly updated!"),
                    QMessageBox::Ok, this);
    box.setInformativeText(batchEndDetails(batch, 0));
    box.setDetailedText(batchDeviceLines(batch));
    box.exec();
}

// The end of a batch in which a device failed: which, why, and what to do.
void MainWindow::onStopUpdateProcedure() {
    const FirmwareBatch& batch = firmwareBatches.last();
    int stillTicked = 0;
    for (bool flagged : std::as_const(updateSelection))
        stillTicked += flagged ? 1 : 0;
    QMessageBox box(QMessageBox::Critical, kUpdateTitle, QStringLiteral("ERROR: Updating failed!"), QMessageBox::Ok,
                    this);
    box.setInformativeText(batchEndDetails(batch, stillTicked));
    box.setDetailedText(batchDeviceLines(batch));
    box.exec();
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
    if (path.isEmpty())
        return;
    // The log may be all that tells what a batch did: its head says when, with which file, to which devices.
    const QString header =
        updateLogHeader(firmwareBatches, QDateTime::currentDateTime(), QStringLiteral(KELVORA_VERSION));
    saveWholeFile(this, QStringLiteral("Save File"), QStringLiteral("The log"), path, (header + text).toUtf8());
}
