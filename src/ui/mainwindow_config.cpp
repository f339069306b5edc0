// The configuration page: the selected device's address, mask, gateway and DHCP flag, which the user edits
// and sends to the device before a rescan shows the result.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onShowConfigureDevicePage() {}
void MainWindow::onSaveNewConfiguration() {}
void MainWindow::onShowDeviceNetwSet() {}
void MainWindow::onShowAdvancedNetwConf() {}
void MainWindow::onChangeTableNetwSetState() {}
void MainWindow::resetConfigTable() {}
void MainWindow::lockConfigCells() {}

// The first selection change in the table lets the filter combo follow the selection from then on.
void MainWindow::onEnableSave() {
    selectionUntouched = false;
    ui->saveConfBtn->setEnabled(true);
}
