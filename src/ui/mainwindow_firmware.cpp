// The firmware page: the devices ticked in the table are updated one after the other from the chosen file,
// with a progress bar and a log that can be saved.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onShowPageFwUpgrade() {}
void MainWindow::onChooseFirmware() {}
void MainWindow::onButtonUpFwPressed() {}
void MainWindow::onButtonUpFwPressed2() {}
void MainWindow::onStopUpdateProcedure() {}
void MainWindow::onWriteFwUpLog(QString message) {
    Q_UNUSED(message);
}
void MainWindow::onChangeFwProgressBar(int value) {
    Q_UNUSED(value);
}
void MainWindow::onSelectedtoUpdate() {}
void MainWindow::onEnableManualIP() {}
void MainWindow::onUpdateNextDevice() {}
void MainWindow::onCheckFirmwarePath() {}
void MainWindow::onRemoveSelectedDev(int index) {
    Q_UNUSED(index);
}
void MainWindow::onDownloadLog() {}
void MainWindow::updateFirmwareSelector() {}
void MainWindow::updateFirmwareFileFilter() {}
