/*
 * Edits the network settings of many devices in one table and has the changed rows sent. Each
 * editable cell keeps the text it was filled with in kOriginalRole; comparison with it decides
 * which rows count as changed, and only those are checked, confirmed and returned for sending. An
 * edit passes through itemChanged to markRows, which judges every row again because rows can
 * compete for an address. The flag marking is set while the code itself writes cells, so that
 * those writes start no such pass. Apply locks its buttons and emits a signal; resumeEditing
 * unlocks them.
 */
#include "ui/newnetwsettings.h"
#include "ui_newnetwsettings.h"

#include "core/addresses.h"
#include "ui/buttonkeyrule.h"
#include "ui/filesaving.h"
#include "ui/iptablewidgetitem.h"
#include "ui/tablesizes.h"
#include "ui/theme.h"
#include "ui/uiresources.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

constexpr int kColumns = 6;         // those of a plan row
constexpr int kReadOnlyColumns = 3; // family, serial number and MAC identify the device
// Shown beside the plan's columns, read-only: what a row's Apply switches off.
constexpr int kDhcpColumn = 6;
constexpr int kMacColumn = 2;
constexpr int kAddressColumn = 3;
constexpr int kMaskColumn = 4;
// The text an editable cell was filled with, and whether the cell is marked as refused.
constexpr int kOriginalRole = Qt::UserRole + 1;
constexpr int kRefusedRole = Qt::UserRole + 2;
// Longer lists go to the box's details, so that the box stays on the screen.
constexpr int kListedLines = 12;
// Room for "Not Available" in the stretched DHCP column.
constexpr int kLastColumnMinimum = 110;
constexpr int kRowsShownAtLeast = 5;
const QString kPlanFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

QString refusedTip(const QString& problem) {
    return QStringLiteral("Cannot be sent: %1").arg(problem);
}

// The editor shows as it is typed whether its text could be sent.
void markEditor(QLineEdit* editor, const QString& problem) {
    // A palette with no colour set lets the editor fall back to its inherited ones, which is how
    // the refused colour goes away once the text is acceptable.
    QPalette palette;
    if (!problem.isEmpty())
        palette.setColor(QPalette::Base, refusedBackground(editor->parentWidget()->palette()));
    editor->setPalette(palette);
    editor->setToolTip(problem.isEmpty() ? QString() : refusedTip(problem));
}

// Cells without an original, such as the read-only columns and the DHCP flag, do not count as
// edited. The comparison goes through sameAddress, as in rowChanged, so the marking and the choice
// of rows to send agree.
bool isEdited(const QModelIndex& index) {
    const QVariant original = index.data(kOriginalRole);
    return original.isValid() && !addresses::sameAddress(index.data().toString(), original.toString());
}

// A null device, and a flag that is neither 1 nor 0, both read as "Not Available": an unknown
// state must not look like OFF.
QString dhcpText(const Device_t* device) {
    if (device && device->dhcp == QLatin1String("1"))
        return QStringLiteral("ON");
    if (device && device->dhcp == QLatin1String("0"))
        return QStringLiteral("OFF");
    return QStringLiteral("Not Available");
}

// Paints refused and edited cells in colours of the palette in use at the time, so a theme change recolours them;
// an edited cell is bold as well, for a reader who cannot tell the colours apart.
class AddressCellDelegate : public QStyledItemDelegate {
public:
    AddressCellDelegate(const NewNetwSettings* dialog, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_dialog(dialog) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            const int row = index.row();
            const int column = index.column();
            const NewNetwSettings* dialog = m_dialog;
            // The editor is the connection's context, so the connection ends with it. Row and
            // column are captured as numbers because a model index is not meant to be kept beyond
            // the call. The connection is made before the view loads the cell's text into the
            // editor, so a cell with a refused text already opens marked.
            connect(line, &QLineEdit::textChanged, line,
                    [line, dialog, row, column] { markEditor(line, dialog->problemWith(row, column, line->text())); });
        }
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (isEdited(index))
            option->font.setBold(true);
        // A refused cell is usually an edited one too; the refusal decides the background, while
        // the bold type set above stays.
        if (index.data(kRefusedRole).toBool())
            option->backgroundBrush = refusedBackground(option->palette);
        else if (isEdited(index))
            option->backgroundBrush = editedBackground(option->palette);
    }

private:
    const NewNetwSettings* m_dialog;
};

// Zero takes the plural form. Only the plural has its %1 filled in here, so a text may carry a
// further placeholder for the caller's own arg().
QString countOf(int count, const char* one, const char* many) {
    return count == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(count);
}

} // namespace

// Up to 12 lines are shown whole and no details are set. With 15 lines, the box shows the first 12
// and "... and 3 more (see the details)", and the details hold all 15.
void NewNetwSettings::setListedText(QMessageBox& box, const QString& heading, const QStringList& lines) {
    QStringList shown = lines.mid(0, kListedLines);
    if (lines.size() > kListedLines) {
        shown << QStringLiteral("... and %1 more (see the details)").arg(lines.size() - kListedLines);
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.setText(heading + QStringLiteral("\n\n") + shown.join(QLatin1Char('\n')));
}

NewNetwSettings::NewNetwSettings(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::NewNetwSettings) {
    initUiResources();
    ui->setupUi(this);
    tintButtonIcons(this);
    installButtonKeyRule(this, this);
    // Six 160-pixel columns barely fit the dialog. The stretched last column never shrinks below the size it had
    // when the stretch began, so a vertical scroll bar would push in a horizontal one: start it smaller.
    QTableWidget* table = ui->tableNetwSet;
    table->horizontalHeader()->resizeSection(kDhcpColumn, 80);
    // Narrower, and a horizontal scroll bar would hide whole columns: keep the six fixed ones and room for the DHCP
    // flag in the last; lower, and too few rows would show.
    table->ensurePolished();
    table->horizontalHeader()->ensurePolished();
    // With a default section of 160 pixels this is 6 * 160 = 960, and the minimum passed on below
    // is 960 + 110 = 1070 pixels of cells.
    const int fixedColumns = kColumns * table->horizontalHeader()->defaultSectionSize();
    table->setMinimumSize(roomForCells(table, fixedColumns + kLastColumnMinimum, kRowsShownAtLeast));
    table->setItemDelegate(new AddressCellDelegate(this, table));
    connect(table, &QTableWidget::itemChanged, this, [this] {
        // markRow stores the refusal and the tooltip in the items, which emits itemChanged as
        // well. Without this test each of those writes would start another pass over the table.
        if (marking)
            return;
        // Another row's change can free or take the address this one is given: mark them all.
        markRows();
    });
    connect(ui->applyBtn, &QPushButton::released, this, &NewNetwSettings::onApply);
    connect(ui->closeBtn, &QPushButton::released, this, &NewNetwSettings::onClose);
    connect(ui->exportBtn, &QPushButton::released, this, &NewNetwSettings::onExportPlan);
    connect(ui->importBtn, &QPushButton::released, this, &NewNetwSettings::onImportPlan);
}

NewNetwSettings::~NewNetwSettings() {
    delete ui;
}

// Appends to the rows already there and does not clear them. The first entry with fewer than six
// values ends the filling, so the entries after it are not added either. It may run before or
// after setScannedDevices, which writes the DHCP column again.
void NewNetwSettings::fillTable(const QList<QStringList>& rows) {
    QTableWidget* table = ui->tableNetwSet;
    // Sorting while filling would move half-filled rows and mix the values of different devices.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    marking = true;
    for (const QStringList& values : rows) {
        if (values.size() < kColumns)
            break;
        const int row = table->rowCount();
        table->insertRow(row);
        for (int column = 0; column < kColumns; ++column) {
            // Address columns sort by value, so that 10.0.0.9 comes before 10.0.0.10.
            auto* item = column < kReadOnlyColumns ? new QTableWidgetItem(values.at(column))
                                                   : new IpTableWidgetItem(values.at(column));
            item->setTextAlignment(Qt::AlignCenter);
            if (column < kReadOnlyColumns) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setForeground(QColor(128, 128, 128));
            } else {
                // This is the baseline for every test of whether a cell was changed. Later edits
                // replace the cell's text but leave this value alone.
                item->setData(kOriginalRole, values.at(column));
            }
            table->setItem(row, column, item);
        }
        auto* dhcp = new QTableWidgetItem(dhcpText(addresses::deviceWithMac(scanned, values.at(kMacColumn))));
        dhcp->setTextAlignment(Qt::AlignCenter);
        dhcp->setFlags(dhcp->flags() & ~Qt::ItemIsEditable);
        dhcp->setForeground(QColor(128, 128, 128));
        table->setItem(row, kDhcpColumn, dhcp);
    }
    marking = false;
    table->setSortingEnabled(sorting);
}

// Besides the DHCP column, the stored list feeds the checks in rowReaddress. The refusal marks are
// not worked out again here but at the next edit, import or Apply.
void NewNetwSettings::setScannedDevices(const QList<Device_t>& devices) {
    scanned = devices;
    QTableWidget* table = ui->tableNetwSet;
    marking = true;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (QTableWidgetItem* dhcp = table->item(row, kDhcpColumn))
            dhcp->setText(dhcpText(addresses::deviceWithMac(scanned, macOfRow(row))));
    }
    marking = false;
}

// The rows come in the order the table shows them, so a sort by the user changes the order of the
// result.
QList<QStringList> NewNetwSettings::readTable() const {
    QList<QStringList> rows;
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row)
        rows.append(rowValues(row));
    return rows;
}

// The result has six entries even where an item is missing, so callers can index it by column
// without checking its size.
QStringList NewNetwSettings::rowValues(int row) const {
    const QTableWidget* table = ui->tableNetwSet;
    QStringList values;
    for (int column = 0; column < kColumns; ++column) {
        const QTableWidgetItem* item = table->item(row, column);
        values.append(item ? item->text() : QString());
    }
    return values;
}

QList<QStringList> NewNetwSettings::changedRows() const {
    QList<QStringList> changed;
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row) {
        if (rowChanged(row))
            changed.append(rowValues(row));
    }
    return changed;
}

// The moving devices are collected once, before the loop, because each row is judged against all
// of them: an address that one device leaves can become free for another.
QList<netconfig::Readdress> NewNetwSettings::changedReaddresses() const {
    const QStringList moving = movingMacs();
    QList<netconfig::Readdress> changed;
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row) {
        if (rowChanged(row))
            changed.append(rowReaddress(rowValues(row), moving));
    }
    return changed;
}

// Looks at columns 3 to 5 only. The state is worked out from the cells each time, so typing the
// original value back makes the row unchanged again and keeps it from being sent.
bool NewNetwSettings::rowChanged(int row) const {
    for (int column = kAddressColumn; column < kColumns; ++column) {
        const QTableWidgetItem* item = ui->tableNetwSet->item(row, column);
        if (item && !addresses::sameAddress(item->text(), item->data(kOriginalRole).toString()))
            return true;
    }
    return false;
}

QStringList NewNetwSettings::movingMacs() const {
    QStringList macs;
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row) {
        const QTableWidgetItem* address = ui->tableNetwSet->item(row, kAddressColumn);
        if (address && !addresses::sameAddress(address->text(), address->data(kOriginalRole).toString()))
            macs.append(macOfRow(row));
    }
    return macs;
}

// The marks, the confirmation and the rows returned for sending all get their verdict through this
// one call. A check made elsewhere could let the table show one thing and Apply do another.
netconfig::Readdress NewNetwSettings::rowReaddress(const QStringList& values, const QStringList& moving) const {
    return netconfig::planRowReaddress(values, scanned, moving);
}

namespace {

// The default stands for column 5, the gateway, but would also swallow any other number, so
// callers pass only columns 2 to 5.
netconfig::Field fieldOfColumn(int column) {
    switch (column) {
    case kMacColumn:
        return netconfig::Field::Mac;
    case kAddressColumn:
        return netconfig::Field::Address;
    case kMaskColumn:
        return netconfig::Field::Netmask;
    default:
        return netconfig::Field::Gateway;
    }
}

// An empty text means that the cell is not refused; the callers test for just that.
QString cellProblem(const netconfig::Readdress& readdress, int column) {
    const netconfig::Finding* refusal = readdress.refusalFor(fieldOfColumn(column));
    return refusal ? refusal->reason : QString();
}

} // namespace

// Judges a text still being typed: it replaces the cell's value in a copy of the row, and the
// table stays as it is. movingMacs reads the table, so a newly typed address makes its row a
// moving one only once the editor commits it. An address shared with another changed row is not
// reported here but by markRows after the commit.
QString NewNetwSettings::problemWith(int row, int column, const QString& text) const {
    QStringList values = rowValues(row);
    if (column < kMacColumn || column >= kColumns)
        return {};
    values[column] = text;
    return cellProblem(rowReaddress(values, movingMacs()), column);
}

// The fallback counts from 1, as a reader would: row index 0 without a MAC becomes "row 1".
QString NewNetwSettings::macOfRow(int row) const {
    const QTableWidgetItem* item = ui->tableNetwSet->item(row, kMacColumn);
    return item && !item->text().isEmpty() ? item->text() : QStringLiteral("row %1").arg(row + 1);
}

// Maps a table row to the reason why its address is already taken by another changed row. Only the
// later of two such rows gets an entry, naming the earlier one. The keys are row numbers, so the
// result holds only until the table is sorted or changed.
QHash<int, QString> NewNetwSettings::sharedAddresses() const {
    QList<int> rows;
    QList<QStringList> values;
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row) {
        if (rowChanged(row)) {
            rows.append(row);
            values.append(rowValues(row));
        }
    }
    QHash<int, QString> shared;
    // These indexes point into values, not into the table, and rows translates them back. If the
    // changed rows are 2, 5 and 7 and earlier.at(2) is 0, table row 7 is reported as sharing its
    // address with the device of row 2.
    const QList<qsizetype> earlier = netconfig::earlierRowsWithAddress(values);
    for (qsizetype i = 0; i < earlier.size(); ++i) {
        if (earlier.at(i) >= 0)
            shared.insert(rows.at(i),
                          QStringLiteral("%1 is given this address as well, and two devices cannot share one")
                              .arg(macOfRow(rows.at(earlier.at(i)))));
    }
    return shared;
}

// Gives one line per refused cell, so its size is also the count shown in the note. It has to
// follow the same rule as markRow, or the count would differ from the marked cells.
QStringList NewNetwSettings::refusedCells() const {
    const QTableWidget* table = ui->tableNetwSet;
    const QStringList moving = movingMacs();
    const QHash<int, QString> shared = sharedAddresses();
    QStringList lines;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!rowChanged(row))
            continue;
        const netconfig::Readdress readdress = rowReaddress(rowValues(row), moving);
        for (int column = kMacColumn; column < kColumns; ++column) {
            QString problem = cellProblem(readdress, column);
            // A refusal of the value itself comes first; the shared address is reported only where
            // there is none. For a row without an entry, value() returns an empty text.
            if (problem.isEmpty() && column == kAddressColumn)
                problem = shared.value(row);
            if (!problem.isEmpty())
                lines << QStringLiteral("%1, %2 \"%3\": %4")
                             .arg(macOfRow(row), table->horizontalHeaderItem(column)->text(),
                                  table->item(row, column)->text(), problem);
        }
    }
    return lines;
}

// Sets marking back to false whatever it was before, so a caller that is filling cells has to
// finish that first, as importPlan does.
void NewNetwSettings::markRow(int row, const QStringList& moving, const QHash<int, QString>& shared) {
    QTableWidget* table = ui->tableNetwSet;
    const bool changed = rowChanged(row);
    // An unchanged row is not judged at all. It still goes through the loop below, which clears
    // the marks left from an edit that was since undone.
    const netconfig::Readdress readdress = changed ? rowReaddress(rowValues(row), moving) : netconfig::Readdress();
    marking = true;
    for (int column = kMacColumn; column < kColumns; ++column) {
        if (QTableWidgetItem* item = table->item(row, column)) {
            QString problem = changed ? cellProblem(readdress, column) : QString();
            if (problem.isEmpty() && changed && column == kAddressColumn)
                problem = shared.value(row);
            item->setData(kRefusedRole, !problem.isEmpty());
            item->setToolTip(problem.isEmpty() ? QString() : refusedTip(problem));
        }
    }
    marking = false;
}

// The moving devices and the shared addresses depend on the whole table, so they are worked out
// once here and handed to each row.
void NewNetwSettings::markRows() {
    const QStringList moving = movingMacs();
    const QHash<int, QString> shared = sharedAddresses();
    for (int row = 0; row < ui->tableNetwSet->rowCount(); ++row)
        markRow(row, moving, shared);
    updateRefusedNote();
}

void NewNetwSettings::updateRefusedNote() {
    // The wait text of a running Apply stays.
    if (!ui->applyBtn->isEnabled())
        return;
    const int refused = int(refusedCells().size());
    ui->labelWait->setText(refused ? countOf(refused, "1 cell cannot be sent: point at it to see why.",
                                             "%1 cells cannot be sent: point at one to see why.")
                                   : QString());
}

// Expects that no cell is refused; onApply makes sure of that first. Returns true only when the
// user presses the send button.
bool NewNetwSettings::confirmChanges() {
    const QTableWidget* table = ui->tableNetwSet;
    const QStringList moving = movingMacs();
    QStringList lines;
    QStringList losingDhcp;
    QStringList unusual;
    QStringList notes;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!rowChanged(row))
            continue;
        // The address always, the mask and gateway when they change: "10.77.0.12 → 10.77.0.112, mask A → B".
        QStringList parts;
        // The cells are used without a null check: fillTable gives each row an item in all of
        // these columns.
        for (int column = kAddressColumn; column < kColumns; ++column) {
            const QString now = table->item(row, column)->text().trimmed();
            const QString before = table->item(row, column)->data(kOriginalRole).toString();
            const bool changed = !addresses::sameAddress(now, before);
            const QString shown = changed ? before + QStringLiteral(" → ") + now : now;
            if (column == kAddressColumn)
                parts << shown;
            else if (changed)
                parts << (column == kMaskColumn ? QStringLiteral("mask ") : QStringLiteral("gateway ")) + shown;
        }
        const QString mac = macOfRow(row);
        lines << mac + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
        const netconfig::Readdress readdress = rowReaddress(rowValues(row), moving);
        // The device's MAC is kept apart from the change lines because the note below names all
        // such devices in one sentence.
        if (readdress.dhcpChanges)
            losingDhcp << mac;
        for (const netconfig::Finding& question : readdress.questions)
            unusual << mac + QStringLiteral(": ") + netconfig::rowText(question);
        notes << readdress.notes;
    }

    QMessageBox box(QMessageBox::Question, windowTitle(), QString(), QMessageBox::Ok | QMessageBox::Cancel, this);
    setListedText(box, countOf(int(lines.size()), "1 device will change:", "%1 devices will change:"), lines);
    QString note = QStringLiteral("The new settings are sent with DHCP off. Rows you did not change are not sent.");
    if (!losingDhcp.isEmpty())
        note += QStringLiteral("\n\nDHCP is on for %1: it will be switched off.")
                    .arg(losingDhcp.join(QStringLiteral(", ")));
    for (const QString& told : std::as_const(notes))
        note += QStringLiteral("\n\n") + told;
    // Asked once, with the rest: sending means these values too.
    if (!unusual.isEmpty())
        note += QStringLiteral("\n\nUnusual values, sent only if you confirm:\n") + unusual.join(QLatin1Char('\n'));
    box.setInformativeText(note);
    box.button(QMessageBox::Ok)->setText(countOf(int(lines.size()), "Send to 1 device", "Send to %1 devices"));
    // Enter alone must not send anything, so sending takes a deliberate choice of the other
    // button.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// Three gates come before the signal: no refused cell, at least one changed row, and the user's
// consent. One refused cell holds back every row, not just its own, so a plan is not sent in part
// because of a bad value.
void NewNetwSettings::onApply() {
    // An unchanged row is never sent: sending it would switch DHCP off on a device nobody touched.
    markRows();
    const QStringList refused = refusedCells();
    if (!refused.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
        setListedText(box,
                      countOf(int(refused.size()), "Nothing was sent: 1 cell cannot be used.",
                              "Nothing was sent: %1 cells cannot be used."),
                      refused);
        box.setInformativeText(QStringLiteral("Your edits are kept; correct the marked cells and press Apply again."));
        box.exec();
        return;
    }
    if (changedRows().isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Nothing was changed, so nothing was sent.\n\nOnly the rows whose "
                                                "address, mask or gateway you edit are sent."),
                                 QMessageBox::Ok);
        return;
    }
    if (!confirmChanges())
        return;

    // The disabled Apply button is also the sign that a send is under way: updateRefusedNote then
    // leaves the wait text alone, and discardAllowed lets the dialog close without a question.
    ui->applyBtn->setEnabled(false);
    ui->closeBtn->setEnabled(false);
    ui->labelWait->setText(QStringLiteral("Wait for the network configurations to be updated..."));
    // Lets the wait text and the disabled buttons be painted first, since directly connected slots
    // run inside the emit below and hold up painting until they return.
    QCoreApplication::processEvents();
    emit signalApplyChanges();
}

// Ends the state that onApply began. The button has to be enabled before the note is updated,
// because updateRefusedNote returns early while it is disabled and the wait text would stay.
void NewNetwSettings::resumeEditing() {
    ui->applyBtn->setEnabled(true);
    ui->closeBtn->setEnabled(true);
    updateRefusedNote();
}

void NewNetwSettings::onClose() {
    if (discardAllowed())
        emit signalClose();
}

// Escape and the window's own close button come through here instead of onClose, so the same
// question is asked. If the user cancels, the base class is not called and the dialog stays open.
void NewNetwSettings::reject() {
    if (discardAllowed())
        QDialog::reject();
}

bool NewNetwSettings::discardAllowed() {
    // Once Apply has been pressed the edits are on their way.
    if (!ui->applyBtn->isEnabled())
        return true;
    // Counts rows, not cells: three edited cells of one device are "the changes to 1 device".
    const int edited = int(changedRows().size());
    if (edited == 0)
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    countOf(edited, "Discard the changes to 1 device?", "Discard the changes to %1 devices?"),
                    QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("Nothing has been sent to them. Cancel keeps the table open with your "
                                          "changes; Apply sends them."));
    // Enter and Escape both keep the edits; only a deliberate Discard drops them.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard;
}

// Writes all rows with the values the cells hold now, including edits that have not been sent.
QByteArray NewNetwSettings::exportedPlan() const {
    return netconfig::writeAddressPlan(readTable());
}

// Fills in the plan's values even where they are refused, so that the user sees them marked in the
// table and can correct them. The originals are not touched, so imported values count as edits and
// pass the same gates in onApply as typed ones.
NewNetwSettings::PlanImport NewNetwSettings::importPlan(const netconfig::AddressPlan& plan) {
    using netconfig::PlanProblem;
    // The devices as the table shows them: a row the plan leaves alone keeps the address it shows.
    QList<Device_t> devices;
    for (const QStringList& row : readTable()) {
        const Device_t* known = addresses::deviceWithMac(scanned, row.at(kMacColumn));
        // A device that the last scan did not find gets an otherwise default record, so that the
        // plan's row can still be matched by its MAC.
        Device_t device = known ? *known : Device_t();
        device.mac = row.at(kMacColumn);
        device.ip = row.at(kAddressColumn);
        devices.append(device);
    }
    // The check uses the devices as they were before the import, so it comes before the loop that
    // overwrites the cells.
    const netconfig::PlanCheck check = netconfig::checkAddressPlan(plan.rows, devices);

    QTableWidget* table = ui->tableNetwSet;
    // Sorting while filling would move the rows under the loop; the rows are marked once they are all filled.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    marking = true;
    PlanImport result;
    for (int row = 0; row < table->rowCount(); ++row) {
        bool filled = false;
        // The loop does not stop at the first match. If two plan rows name the same MAC, the later
        // one's values remain in the cells, and the table row still counts once in filledRows.
        for (const netconfig::PlanRow& planned : plan.rows) {
            if (!addresses::sameMac(table->item(row, kMacColumn)->text(), planned.values.at(kMacColumn)))
                continue;
            for (int column = kAddressColumn; column < kColumns; ++column)
                table->item(row, column)->setText(planned.values.at(column));
            filled = true;
        }
        result.filledRows += filled ? 1 : 0;
    }
    marking = false;
    // Runs after marking is cleared and before sorting returns. Switching sorting on reorders the
    // table at once, and the pass works by row number.
    markRows();
    table->setSortingEnabled(sorting);

    // A reference into the result: what the sections add is what the caller gets. An empty list
    // tells onImportPlan that there is nothing to report.
    QStringList& lines = result.problems;
    const auto section = [&lines](const QString& heading, const QList<PlanProblem>& problems) {
        if (problems.isEmpty())
            return;
        lines << heading;
        for (const PlanProblem& problem : problems)
            lines << QStringLiteral("  ") + problem.toString();
    };
    section(QStringLiteral("Rows that match no device of the table:"), check.unmatched);
    section(QStringLiteral("Values that cannot be sent (marked in the table):"), check.refused);
    section(QStringLiteral("Rows that conflict:"), check.conflicts);
    section(QStringLiteral("Unusual values (Apply asks before it sends them):"), check.questioned);
    // These come from reading the file, while the four sections above come from checking its rows
    // against the table.
    section(QStringLiteral("Lines that are no row of the plan:"), plan.problems);
    return result;
}

void NewNetwSettings::onExportPlan() {
    const QString proposed = proposedSavePath(stampedFileName(QStringLiteral("address_plan_%1.csv")));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Address Plan"), proposed, kPlanFilter);
    if (!path.isEmpty())
        saveWholeFile(this, QStringLiteral("Export Address Plan"), QStringLiteral("The address plan"), path,
                      exportedPlan());
}

void NewNetwSettings::onImportPlan() {
    const QString title = QStringLiteral("Import Address Plan");
    const QString path = QFileDialog::getOpenFileName(this, title, proposedSavePath(QString()), kPlanFilter);
    if (path.isEmpty())
        return;
    QString why;
    const std::optional<netconfig::AddressPlan> plan = netconfig::readAddressPlanFile(path, &why);
    if (!plan) {
        QMessageBox::warning(this, title, QStringLiteral("ERROR: %1 cannot be read: %2").arg(path, why),
                             QMessageBox::Ok);
        return;
    }
    // The cells are filled before any message appears, so the box below reports what has happened
    // and offers no way to take it back.
    const PlanImport imported = importPlan(*plan);
    // For 3 rows, countOf fills in %1 and leaves "3 rows of the table are filled in from %2."; the
    // arg() after it then puts in the file name. For 1 row %2 is the only placeholder, so the same
    // arg() fits both.
    const QString filled = countOf(imported.filledRows, "1 row of the table is filled in from %2.",
                                   "%1 rows of the table are filled in from %2.")
                               .arg(QFileInfo(path).fileName());
    const QString notSent = QStringLiteral("Nothing is sent before you press Apply.");
    if (imported.problems.isEmpty()) {
        QMessageBox::information(this, title, filled + QLatin1Char(' ') + notSent, QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::Ok, this);
    setListedText(box, QStringLiteral("Not all of the plan could be used:"), imported.problems);
    box.setInformativeText(filled + QLatin1Char(' ') + notSent);
    box.exec();
}

// The button key rule sees the event first. When it returns true the event stops here; otherwise
// the base class decides.
bool NewNetwSettings::eventFilter(QObject* watched, QEvent* event) {
    return applyButtonKeyRule(watched, event) || QDialog::eventFilter(watched, event);
}
