#pragma once

#include "records.h"

#include <QDialog>
#include <QList>

namespace Ui {
class NetworkInterfaces;
}

// Holder of the local IPv4 interface list and, when shown, the dialog in which the user ticks the entries
// that discovery and the configuration broadcasts use.
class NetworkInterfaces : public QDialog {
    Q_OBJECT

public:
    explicit NetworkInterfaces(QWidget* parent = nullptr);
    ~NetworkInterfaces() override;

    // Rebuilds interfaceList from the host, keeping the user's choices by interface name.
    void refreshInterfaces();
    // Shows list in the table and makes it interfaceList.
    void fillInterfaceTable(const QList<interfaces_t>& list);

    // One entry per IPv4 address of every host interface, 127.0.0.1 left out, all ticked.
    static QList<interfaces_t> hostInterfaceEntries();
    // fresh with each entry's tick taken from the first old entry of the same name; new names stay ticked.
    static QList<interfaces_t> keepChoicesByName(QList<interfaces_t> fresh, const QList<interfaces_t>& old);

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
