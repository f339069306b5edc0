#pragma once

#include "core/records.h"
#include "netconfig/addressplan.h"
#include "netconfig/readdressplan.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

class QMessageBox;

namespace Ui {
class NewNetwSettings;
}

// The table of every device of the last scan, in which the user edits addresses, masks and gateways in place
// and applies them all at once. A row is group, serial number, MAC, address, mask, gateway.
// Each editable cell remembers the value it was filled with: only the rows the user changed are handed on, every
// cell is checked as it is typed, and Apply asks before anything is sent. "Export…" saves the table as an address
// plan (CSV) and "Import…" fills the rows of the devices that a plan names.
class NewNetwSettings : public QDialog {
    Q_OBJECT

public:
    explicit NewNetwSettings(QWidget* parent = nullptr);
    ~NewNetwSettings() override;

    // Appends one table row per list row; a row with fewer than six entries ends the filling.
    void fillTable(const QList<QStringList>& rows);
    // The devices of the scan the table shows: the readdress plan of each row follows the rules of its device.
    void setScannedDevices(const QList<Device_t>& devices);
    const QList<Device_t>& scannedDevices() const { return scanned; }
    // The rows as they stand now (after any sorting), each with its six cell texts.
    QList<QStringList> readTable() const;
    // The rows whose address, mask or gateway differs from the value the row was filled with, as they stand now.
    QList<QStringList> changedRows() const;
    // The readdress plans of the changed rows, in the order of changedRows.
    QList<netconfig::Readdress> changedReaddresses() const;
    // The cells of the changed rows that cannot be sent, one line each: MAC, column, value and why.
    QStringList refusedCells() const;
    // Why the cell could not be sent if it held `text`, as its row stands otherwise; empty when it could.
    QString problemWith(int row, int column, const QString& text) const;

    // The table as shown, as an address plan file.
    QByteArray exportedPlan() const;
    // Fills the address, mask and gateway of the rows whose MAC a row of the plan names: how many table rows it
    // filled, and the lines that tell what could not be used (rows of no device, values that cannot be sent, rows
    // that conflict, lines that are no row), empty when the whole plan was used.
    struct PlanImport {
        int filledRows = 0;
        QStringList problems;
    };
    PlanImport importPlan(const netconfig::AddressPlan& plan);

    // The box's text: the heading and the lines, the first dozen of them; all of them in the details when there
    // are more, so that the box stays on the screen.
    static void setListedText(QMessageBox& box, const QString& heading, const QStringList& lines);
    // An Apply the window could not carry out: the edits stay, and Apply and Close work again.
    void resumeEditing();

signals:
    void signalApplyChanges();
    void signalClose();

public slots:
    void onApply();
    void onClose();
    void onExportPlan();
    void onImportPlan();

    // Escape and the frame's close button: asks before unsent edits are discarded.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool rowChanged(int row) const;
    // The six cell texts of a row.
    QStringList rowValues(int row) const;
    // The MACs of the rows with a new address: the devices the table moves, whose present addresses become free.
    QStringList movingMacs() const;
    netconfig::Readdress rowReaddress(const QStringList& values, const QStringList& moving) const;
    // Marks the refused cells of a row, or clears the marks.
    // The edited rows whose new address an earlier edited row gives as well, each with why it cannot be sent.
    QHash<int, QString> sharedAddresses() const;
    void markRow(int row, const QStringList& moving, const QHash<int, QString>& shared);
    // Marks every row and updates the note.
    void markRows();
    // The note beside the buttons: how many cells are refused.
    void updateRefusedNote();
    // Names every change and asks whether to send; true when the user agrees.
    bool confirmChanges();
    // True when there is nothing unsent to lose, or the user agrees to lose it.
    bool discardAllowed();
    QString macOfRow(int row) const;

    Ui::NewNetwSettings* ui;
    QList<Device_t> scanned;
    bool marking = false;
};
