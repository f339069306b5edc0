#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

namespace Ui {
class NewNetwSettings;
}

// The table of every device of the last scan, in which the user edits addresses, masks and gateways in place
// and applies them all at once. A row is group, serial number, MAC, address, mask, gateway.
class NewNetwSettings : public QDialog {
    Q_OBJECT

public:
    explicit NewNetwSettings(QWidget* parent = nullptr);
    ~NewNetwSettings() override;

    // Appends one table row per list row; a row with fewer than six entries ends the filling.
    void fillTable(const QList<QStringList>& rows);
    // The rows as they stand now (after any sorting), each with its six cell texts.
    QList<QStringList> readTable() const;

signals:
    void signalApplyChanges();
    void signalClose();

public slots:
    void onApply();
    void onClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::NewNetwSettings* ui;
};
