// The configuration page: the selected device's address, mask, gateway and DHCP flag, which the user edits
// and sends to the device before a rescan shows the result; and the table dialog that readdresses every
// device of the last scan at once.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/addresses.h"
#include "core/journal.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdresscheck.h"
#include "netconfig/readdressplan.h"
#include "ui/newnetwsettings.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

// Row numbers of the configuration table. They run from 0 without a gap because the loops below
// count from one to another and rowLabels() is indexed by them; kDhcpRow has to stay the last, as
// it ends those loops.
constexpr int kAddressRow = 0;
constexpr int kNetmaskRow = 1;
constexpr int kGatewayRow = 2;
constexpr int kDhcpRow = 3;
const QColor kGrey(128, 128, 128);

// Labels in the order of the row constants: at(kGatewayRow) is the third one. A new row needs a
// constant and a label at the same position.
const QStringList& rowLabels() {
    static const QStringList labels{QStringLiteral("New IP Address:"), QStringLiteral("New Subnet Mask:"),
                                    QStringLiteral("New Gateway:"), QStringLiteral("DHCP:")};
    return labels;
}

QString saveTitle() {
    return QStringLiteral("Save Network Configuration");
}

QString tableResultTitle() {
    return QStringLiteral("Device(s) Network Configuration");
}

// How long the window looks for the readdressed devices, as the journal says it.
QString lookedFor() {
    return QStringLiteral("in the scans after the change");
}

// Whether the new scan shows the device at its new settings, in the words the command line uses.
QString readdressOutcome(const netconfig::Readdress& plan, const Device_t& before, const QList<Device_t>& scan) {
    const Device_t expected = plan.expected(before);
    // Comes before the scan is looked at: a device that waits for a restart cannot show its new
    // address yet, and would otherwise be reported as not answering.
    if (plan.rules.restartNeeded)
        return QStringLiteral("%1 takes its new address when it restarts.").arg(expected.mac);
    // The looked-up device is dereferenced without a null check, so this line depends on
    // answersAsPlanned being true only when the scan contains that MAC.
    if (netconfig::answersAsPlanned(scan, expected))
        return netconfig::answerLine(*addresses::deviceWithMac(scan, expected.mac)) + QLatin1Char('.');
    return netconfig::notAnsweringText(scan, expected, QStringLiteral("in the new scan")) + QLatin1Char('.');
}

// What the user waits for after a save, told in the wait box.
QString waitDetails(const Device_t& device, const netconfig::ConfigurationRules& rules, const QString& newIp,
                    bool dhcp) {
    // The restart case takes precedence over DHCP: a plan with both flags gets the restart text.
    if (rules.restartNeeded)
        return QStringLiteral("The tester %1 takes the address %2 when it restarts. Kelvora scans again when you "
                              "close this box.")
            .arg(device.mac, newIp);
    if (dhcp)
        return QStringLiteral("The device %1 now asks the network's DHCP server for its address. Kelvora scans "
                              "again when you close this box and shows it with the address it got.")
            .arg(device.mac);
    return QStringLiteral("The device %1 takes the address %2 within a few seconds. Kelvora scans again when you "
                          "close this box and shows it with its new settings.")
        .arg(device.mac, newIp);
}

} // namespace

void MainWindow::onShowConfigureDevicePage() {
    showDetailPage(ui->pageConfigure, ui->configBtn);
}

// Rebuilds the table from nothing as the state for "no values known": grey "unknown" in the three
// value cells and a disabled, unticked DHCP box marked "N.A.". onShowDeviceNetwSet then replaces
// what the device's rules allow. The previous check box goes with its row, and its signal
// connection with it, so a pointer from dhcpBox() must not be kept across this call.
void MainWindow::resetConfigTable() {
    QTableWidget* table = ui->tableDeviceConfig;
    table->setRowCount(0);
    for (int row = 0; row <= kDhcpRow; ++row) {
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(rowLabels().at(row)));
        if (row == kDhcpRow) {
            table->setItem(row, 1, new QTableWidgetItem(QStringLiteral(" ")));
        } else {
            auto* unknown = new QTableWidgetItem(QStringLiteral("unknown"));
            unknown->setForeground(kGrey);
            table->setItem(row, 1, unknown);
        }
    }
    auto* dhcpBox = new QCheckBox(QStringLiteral("N.A."));
    dhcpBox->setChecked(false);
    dhcpBox->setEnabled(false);
    // The table takes ownership of the box. It covers the blank item of that cell, and dhcpBox()
    // finds it again at this position.
    table->setCellWidget(kDhcpRow, 1, dhcpBox);
    lockConfigCells();
    showDeviceHeadings();
    QCoreApplication::processEvents();
}

// Clears only the editable flag, so the cell can still be selected and copied from. A cell without
// an item is skipped.
void MainWindow::lockConfigCell(int row, int column) {
    if (QTableWidgetItem* item = ui->tableDeviceConfig->item(row, column))
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// Makes the label column read-only in all four rows and the value column in the first three. The
// DHCP value is left out because its check box, not the item, takes the input.
void MainWindow::lockConfigCells() {
    for (int row = 0; row <= kDhcpRow; ++row)
        lockConfigCell(row, 0);
    for (int row = 0; row < kDhcpRow; ++row)
        lockConfigCell(row, 1);
}

// Puts a fresh item into the value column, and the table deletes the one it replaces. A new item
// is editable by default, which is how a cell is unlocked again. With locked set, the value cells
// present at that moment all become read-only, not just this row's; a cell replaced afterwards is
// editable again.
void MainWindow::setConfigValue(int row, const QString& text, bool locked) {
    auto* item = new QTableWidgetItem(text);
    // An editable value keeps the palette's text colour, so it stays readable in a dark theme.
    if (locked)
        item->setForeground(kGrey);
    ui->tableDeviceConfig->setItem(row, 1, item);
    if (locked)
        lockConfigCells();
}

// Returns nullptr when the DHCP cell holds no check box, for instance before the table was first
// built.
QCheckBox* MainWindow::dhcpBox() const {
    return qobject_cast<QCheckBox*>(ui->tableDeviceConfig->cellWidget(kDhcpRow, 1));
}

// Fills the table for the selected device in two passes: a reset to placeholders, then the values
// that the rules for its model code permit. Without a selection the table stays as it was.
void MainWindow::onShowDeviceNetwSet() {
    const Device_t* shown = currentDevice();
    if (!shown)
        return;
    // The reset processes events, during which the device list may be replaced: keep a copy.
    const Device_t device = *shown;
    resetConfigTable();

    using netconfig::ValueCell;
    const netconfig::ConfigurationRules rules = netconfig::configurationRules(device.code);
    QTableWidget* table = ui->tableDeviceConfig;
    if (rules.address == ValueCell::Locked)
        setConfigValue(kAddressRow, device.ip, true);
    else
        table->setItem(kAddressRow, 1, new QTableWidgetItem(device.ip));
    if (rules.netmaskAndGateway == ValueCell::Locked) {
        setConfigValue(kNetmaskRow, device.netmask, true);
        setConfigValue(kGatewayRow, device.gateway, true);
    } else if (rules.netmaskAndGateway == ValueCell::Editable) {
        // Netmask and gateway share one rule. If it is neither Locked nor Editable, both rows keep
        // the grey "unknown" from the reset.
        table->setItem(kNetmaskRow, 1, new QTableWidgetItem(device.netmask));
        table->setItem(kGatewayRow, 1, new QTableWidgetItem(device.gateway));
    }
    if (rules.dhcpOffered) {
        QCheckBox* box = dhcpBox();
        box->setEnabled(true);
        box->setText(QString());
        // Connected before the tick is set, and the order matters: the box starts unticked, so a
        // device with dhcp "1" changes its state and onChangeTableNetwSetState locks the three
        // values. With "0" nothing changes, no signal is sent and the cells stay as filled above.
        connect(box, &QCheckBox::stateChanged, this, &MainWindow::onChangeTableNetwSetState);
        box->setChecked(device.dhcp == QLatin1String("1"));
    }
}

void MainWindow::onChangeTableNetwSetState() {
    // sender() is only set while a signal is being delivered, so a direct call of this slot does
    // nothing.
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    const Device_t* device = currentDevice();
    if (!device)
        return;
    const bool locked = box->isChecked();
    setConfigValue(kAddressRow, device->ip, locked);
    setConfigValue(kNetmaskRow, device->netmask, locked);
    setConfigValue(kGatewayRow, device->gateway, locked);
}

bool MainWindow::confirmUnusualValues(const netconfig::Readdress& plan) {
    QMessageBox box(QMessageBox::Question, saveTitle(), plan.questionText(), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    box.setInformativeText(QStringLiteral("Send it to %1 anyway?").arg(plan.mac));
    // Only the caption changes; the button keeps its standard value, so the comparison with
    // QMessageBox::Ok below still holds. Closing the box or pressing Escape counts as Cancel.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Send Anyway"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// Reads the table, plans the change, and sends it only if the plan is not refused and any question
// is confirmed; then it rescans, journals and reselects. The controls are locked from the start,
// so each early return after that has to unlock them again.
void MainWindow::onSaveNewConfiguration() {
    const Device_t* current = currentDevice();
    if (!current) {
        QMessageBox::critical(this, saveTitle(), QStringLiteral("ERROR: no devices selected!"), QMessageBox::Ok);
        return;
    }
    // A copy, because the boxes and the rescan below process events and replace the device list
    // that current points into. It also keeps the old settings for the journal entry.
    const Device_t device = *current;
    setControlsEnabled(false);
    QCoreApplication::processEvents();

    QStringList values;
    for (int row = kAddressRow; row <= kGatewayRow; ++row) {
        const QTableWidgetItem* item = ui->tableDeviceConfig->item(row, 1);
        // A missing cell is passed on as empty text, and an untouched placeholder as the word
        // "unknown"; it is left to planReaddress to judge them.
        values.append(item ? item->text() : QString());
    }
    netconfig::Requested requested;
    requested.ip = values.at(kAddressRow);
    requested.netmask = values.at(kNetmaskRow);
    requested.gateway = values.at(kGatewayRow);
    const QCheckBox* box = dhcpBox();
    requested.dhcp = box && box->isChecked();
    const netconfig::Readdress plan = netconfig::planReaddress(device, requested, devices);

    // Refused values would send nothing; saying "wait" and rescanning would pretend otherwise.
    if (plan.refused()) {
        QMessageBox::critical(this, saveTitle(), plan.refusalText(), QMessageBox::Ok);
        setControlsEnabled(true);
        return;
    }
    if (plan.verdict == netconfig::Verdict::Questioned && !confirmUnusualValues(plan)) {
        setControlsEnabled(true);
        return;
    }

    // The host's addresses may have changed since the last scan, so the interface list is rebuilt
    // right before it is used for sending.
    refreshInterfaces();
    changeNetworkConfiguration change(timings.configuration);
    if (!change.applyReaddress(interfaceList, plan)) {
        // The failed attempt is journaled as well, marked as not sent and without a scan, since
        // none follows. The entry is made before the box, so it does not wait for the user.
        changeJournal().append(netconfig::readdressEntry(device, plan, false, std::nullopt, QString()));
        QMessageBox::critical(this, saveTitle(), netconfig::nothingSentText(), QMessageBox::Ok);
        setControlsEnabled(true);
        return;
    }

    const netconfig::ConfigurationRules& rules = plan.rules;
    QMessageBox waitBox(QMessageBox::Information, saveTitle(), netconfig::configurationSentText(rules), QMessageBox::Ok,
                        this);
    waitBox.setInformativeText(waitDetails(device, rules, addresses::ipv4Text(plan.ip), plan.dhcp));
    // Blocks until the user closes the box; the rescan that its text announces starts only then.
    waitBox.exec();
    scanForReaddressed({plan});
    setControlsEnabled(true);
    // By now devices holds the result of the new scan while device still has the old settings, so
    // the entry can tell both.
    changeJournal().append(netconfig::readdressEntry(device, plan, true, devices, lookedFor()));
    // The page shows the device again, now with the values it answered the new scan with.
    selectDevice(device.mac);
    addScanNote(readdressOutcome(plan, device, devices));
}

// Opens the table dialog without blocking the main window. The dialog works on the device list as
// it was at opening, and each way of ending it, by Apply, Close or rejection, schedules its
// deletion.
void MainWindow::onShowAdvancedNetwConf() {
    QList<QStringList> rows;
    for (const Device_t& device : std::as_const(devices))
        rows.append({device.group, device.serialNumber, device.mac, device.ip, device.netmask, device.gateway});

    auto* dialog = new NewNetwSettings(this);
    connect(dialog, &NewNetwSettings::signalApplyChanges, this, [this, dialog] {
        // The rescan would replace the list under the running batch, and a device that moves would drop out of it.
        if (updateRunner && updateRunner->isRunning()) {
            QMessageBox::critical(dialog, tableResultTitle(),
                                  QStringLiteral("Nothing was sent: a firmware update is running. Press Apply again "
                                                 "once it has ended."),
                                  QMessageBox::Ok);
            dialog->resumeEditing();
            return;
        }
        // The rescan processes events: a close meanwhile only hides the dialog, which goes once Apply is done.
        disconnect(dialog, &QDialog::rejected, dialog, nullptr);
        // The rows are matched with the devices the dialog was opened with, not with the current
        // list, which a scan may have replaced in the meantime.
        applyTableRows(dialog->changedReaddresses(), dialog->scannedDevices());
        dialog->deleteLater();
    });
    connect(dialog, &NewNetwSettings::signalClose, dialog, &QObject::deleteLater);
    // Closed by the frame's button or Escape: nothing was applied, and a hidden dialog is not kept.
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->setScannedDevices(devices);
    dialog->fillTable(rows);
    dialog->show();
}

// Sends all rows, rescans, journals each row and then shows one summary box. The indexes in unsent
// refer to rows, so the loops below run over rows and not over the shorter sentRows: with three
// rows and unsent holding 1, sentRows has rows 0 and 2.
void MainWindow::applyTableRows(const QList<netconfig::Readdress>& rows, const QList<Device_t>& before) {
    // Locked until the rescans are done: a batch started meanwhile would see its list replaced.
    setControlsEnabled(false);
    changeNetworkConfiguration change(timings.configuration);
    change.applyReaddresses(interfaceList, rows);
    const QList<int> unsent = change.unsentRows();
    // The new scan shows which devices took their settings.
    QList<netconfig::Readdress> sentRows;
    for (int i = 0; i < rows.size(); ++i) {
        if (!unsent.contains(i))
            sentRows.append(rows.at(i));
    }
    // Runs even if nothing could be sent; an empty list counts as answered, so that is a single
    // scan.
    scanForReaddressed(sentRows);
    setControlsEnabled(true);
    for (int i = 0; i < rows.size(); ++i) {
        const Device_t* device = addresses::deviceWithMac(before, rows.at(i).mac);
        const bool sent = !unsent.contains(i);
        // A row whose MAC is not among the earlier devices is still journaled, with a blank device
        // as its former state. Unsent rows get no scan result.
        changeJournal().append(netconfig::readdressEntry(device ? *device : Device_t(), rows.at(i), sent,
                                                         sent ? std::optional(devices) : std::nullopt, lookedFor()));
    }

    QStringList answering;
    QStringList notAnswering;
    QStringList notSent;
    for (int i = 0; i < rows.size(); ++i) {
        const netconfig::Readdress& plan = rows.at(i);
        const QString outcome = readdressOutcome(plan, Device_t(), devices);
        // Unsent rows are sorted out first, or they would be listed as devices that failed to
        // answer. A device waiting for its restart is put with the answering ones, so it does not
        // cause a warning by itself.
        if (unsent.contains(i))
            notSent << plan.mac;
        else if (plan.rules.restartNeeded || netconfig::answersAsPlanned(devices, plan.expected(Device_t())))
            answering << outcome;
        else
            notAnswering << outcome;
    }
    const int sent = int(sentRows.size());
    QStringList lines;
    // A section without entries is left out together with its heading.
    const auto section = [&lines](const QString& heading, const QStringList& outcomes) {
        if (!outcomes.isEmpty())
            lines << heading << outcomes;
    };
    section(QStringLiteral("At their new settings in the new scan:"), answering);
    section(QStringLiteral("Not at their new settings:"), notAnswering);
    section(QStringLiteral("Not sent: no selected network interface could send to"), notSent);
    // One row that was not sent or does not answer is enough for the warning icon: nine answering
    // devices and one silent one give a warning.
    const QMessageBox::Icon icon =
        !notSent.isEmpty() || !notAnswering.isEmpty() ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(icon, tableResultTitle(), QString(), QMessageBox::Ok, this);
    NewNetwSettings::setListedText(box,
                                   sent == 1 ? QStringLiteral("The new settings were sent to 1 device.")
                                             : QStringLiteral("The new settings were sent to %1 devices.").arg(sent),
                                   lines);
    box.exec();
}

// Replaces the device list at least once. Callers lock the controls first, because events are
// handled during the pauses.
void MainWindow::scanForReaddressed(const QList<netconfig::Readdress>& sent) {
    const auto allAnswer = [this, &sent] {
        return std::all_of(sent.cbegin(), sent.cend(), [this](const netconfig::Readdress& plan) {
            // The tester takes its address only when it restarts.
            return plan.rules.restartNeeded || netconfig::answersAsPlanned(devices, plan.expected(Device_t()));
        });
    };
    QElapsedTimer waited;
    waited.start();
    onScanDevices();
    // allAnswer reads the list that the latest scan left, so it must be evaluated anew each time.
    // The clock includes the scans themselves and is checked only between them: with a limit of 10
    // seconds, a scan ending at 9.9 is still followed by one more pause and scan.
    while (!allAnswer() && waited.elapsed() < timings.configuration.answerWaitMs) {
        QEventLoop pause;
        // A local event loop keeps the window responsive during the pause, unlike a sleep. A
        // negative pause setting is treated as 0.
        QTimer::singleShot(std::max(timings.configuration.rescanPauseMs, 0), &pause, &QEventLoop::quit);
        pause.exec();
        onScanDevices();
    }
}

// The first selection change in the table lets the filter combo follow the selection from then on.
void MainWindow::onEnableSave() {
    selectionUntouched = false;
    // The button is only enabled here; the selection can be cleared again later, which is why
    // onSaveNewConfiguration checks for a device itself.
    ui->saveConfBtn->setEnabled(true);
}
