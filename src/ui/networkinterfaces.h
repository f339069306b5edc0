#pragma once

#include "core/records.h"

#include <QDialog>
#include <QList>

namespace Ui {
class NetworkInterfaces;
}

// The dialog in which the user ticks the local IPv4 addresses that discovery and the configuration broadcasts
// use. It works on a copy of the window's list; the host's list itself is netconfig::hostInterfaceEntries.
class NetworkInterfaces : public QDialog {
    Q_OBJECT

public:
    explicit NetworkInterfaces(QWidget* parent = nullptr);
    ~NetworkInterfaces() override;

    // Rebuilds interfaceList from the host, keeping the user's choices by interface name.
    void refreshInterfaces();
    // Shows list in the table and makes it interfaceList.
    void fillInterfaceTable(const QList<interfaces_t>& list);

    QList<interfaces_t> interfaceList;

signals:
    void signalUpdateNetworkList(QList<interfaces_t> list);
    void signalClose();

public slots:
    void onSave();
    void onClose();

private:
    Ui::NetworkInterfaces* ui;
};
