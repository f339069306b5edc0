// The Help texts, the settings dialog, the update check and the journal. A setting changed in the dialog takes effect
// at once and is then handed to the ini store, which keeps only values within its ranges.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/configstore.h"
#include "core/journal.h"
#include "core/secretstore.h"
#include "discovery/client.h"
#include "ui/dialog.h"
#include "ui/journaldialog.h"
#include "ui/settings.h"
#include "ui/updatecheckboxes.h"
#include "updates/updates.h"

#include <QMessageBox>

void MainWindow::onShowChangelog() {
    showTextDialog(this, TextDialogs::changelog);
}

void MainWindow::onShowAbout() {
    showTextDialog(this, TextDialogs::about);
}

void MainWindow::onShowSupportedDev() {
    showTextDialog(this, TextDialogs::supportedDevices);
}

void MainWindow::onShowSettings() {
    // One dialog at a time: two open copies would each apply the values they were opened with.
    if (settingsDialog) {
        settingsDialog->raise();
        settingsDialog->activateWindow();
        return;
    }
    auto* dialog = new Settings(this);
    settingsDialog = dialog;
    dialog->setScanTime(client->options.scanTimeMs);
    dialog->setUpdateTimeout(updateOptions.timeoutMs);
    dialog->setManualIp(manualIpEnabled);
    dialog->setUnicast(client->options.sendUnicast);
    dialog->setStartIp(client->options.startIp);
    dialog->setEndIp(client->options.endIp);
    dialog->setThreads(client->options.threadCount);
    dialog->setWaitWritten(client->options.waitWrittenMs);
    dialog->setWaitRead(client->options.waitReadMs);
    dialog->setWaitConnected(client->options.waitConnectedMs);
    dialog->setDspBootImage(dspBootImagePath);

    // Each value first reaches the object that uses it, then the ini store with its range checks.
    const auto applyAndStore = [this, dialog](auto signal, auto& target, auto write) {
        connect(dialog, signal, this, [this, &target, write](auto value) {
            target = value;
            write(*settings, value);
        });
    };
    applyAndStore(&Settings::signalChangeBroadcastTime, client->options.scanTimeMs, writeScanTime);
    applyAndStore(&Settings::signalChangeTimeout, updateOptions.timeoutMs, writeUpdateTimeout);
    connect(dialog, &Settings::signalChangeFlagManualIP, this, [this](bool enabled) {
        manualIpEnabled = enabled;
        ui->frameManualIp->setVisible(enabled);
        writeManualIp(*settings, enabled);
    });
    applyAndStore(&Settings::signalChangeFlagUnicast, client->options.sendUnicast, writeSendUnicast);
    applyAndStore(&Settings::signalChangeStartIp, client->options.startIp, writeStartIp);
    applyAndStore(&Settings::signalChangeEndIp, client->options.endIp, writeEndIp);
    connect(dialog, &Settings::signalClose, dialog, &QObject::deleteLater);
    applyAndStore(&Settings::signalChangeNumbeOfThreads, client->options.threadCount, writeThreadCount);
    applyAndStore(&Settings::signalChangeWaitForBytesWritten, client->options.waitWrittenMs, writeWaitWritten);
    applyAndStore(&Settings::signalChangeWaitForReadyRead, client->options.waitReadMs, writeWaitRead);
    applyAndStore(&Settings::signalChangeWaitForConnected, client->options.waitConnectedMs, writeWaitConnected);
    applyAndStore(&Settings::signalChangeDspBootImage, dspBootImagePath, writeDspBootImage);
    // To the keyring only, never to the ini file.
    connect(dialog, &Settings::signalChangeSetupPassword, this, [this, dialog](const QString& password) {
        if (!setupPasswordStore().write(password))
            QMessageBox::warning(dialog, QStringLiteral("Settings"),
                                 QStringLiteral("The setup password could not be stored in the desktop keyring. "
                                                "Kelvora uses it until it is closed; set it again after the next "
                                                "start."));
    });
    // Closed by the frame's button or Escape: nothing is applied and the hidden dialog is not kept.
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->show();
}

void MainWindow::onCheckForUpdates() {
    runUpdateCheck(this, new Updates(this));
}

SetupPasswordStore& MainWindow::setupPasswordStore() {
    if (!setupPasswords)
        setupPasswords = std::make_unique<SetupPasswordStore>();
    return *setupPasswords;
}

void MainWindow::setSetupPasswordStore(std::unique_ptr<SetupPasswordStore> store) {
    setupPasswords = std::move(store);
}

journal::Journal& MainWindow::changeJournal() {
    if (!journalWriter) {
        journalWriter = std::make_unique<journal::Journal>(QStringLiteral("kelvora"));
        // An update may write from its own thread: the box is made on the window's.
        journalWriter->setWarning([this](const QString& text) {
            QMetaObject::invokeMethod(this, [this, text] {
                // Not modal: the change or update that wrote the entry goes on.
                auto* box =
                    new QMessageBox(QMessageBox::Warning, QStringLiteral("Journal"), text, QMessageBox::Ok, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setModal(false);
                box->show();
            });
        });
    }
    return *journalWriter;
}

void MainWindow::onShowJournal() {
    const journal::Options options = journalWriter ? journalWriter->options() : journal::Options();
    auto* dialog = new JournalDialog(options, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
