/*
 * Reads the journal once, when the dialog is built, and shows it as a table that can be sorted,
 * searched and exported. The entries stay in one list in reading order, while the table holds only
 * their texts and, in each item, the index of its entry. Searching hides rows instead of removing
 * them, so the count and the export both work from the rows still visible. Every refill or search
 * ends by refreshing the count, which also enables or disables the export button.
 */
#include "ui/journaldialog.h"
#include "ui_journaldialog.h"

#include "ui/filesaving.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidgetItem>

namespace {

// Holds an entry's index in the list; a row number stops matching it once the table is sorted.
constexpr int kEntryRole = Qt::UserRole;

// The order here must match the header labels set in the constructor, and the number of texts its
// column count. The search goes through these same texts, so it finds what the table shows.
QStringList cells(const journal::Entry& entry) {
    QString file = entry.file.name;
    // A negative size leaves the name alone; 0 still counts as a size and gives "(0 bytes)".
    if (entry.file.size >= 0)
        file += QStringLiteral(" (%1 bytes)").arg(entry.file.size);
    return {entry.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            entry.user,
            entry.host,
            entry.program + QLatin1Char(' ') + entry.version,
            journal::actionName(entry.action),
            entry.mac,
            entry.model,
            entry.serialNumber,
            journal::valuesText(entry.before),
            journal::valuesText(entry.after),
            file,
            journal::resultName(entry.result),
            entry.reason};
}

} // namespace

JournalDialog::JournalDialog(const journal::Options& options, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::JournalDialog) {
    ui->setupUi(this);
    const journal::Reading reading = journal::read(options);
    entries = reading.entries;
    const QString path = QDir::toNativeSeparators(QDir(options.folder).filePath(QLatin1String(journal::kFileName)));
    ui->labelJournalPath->setText(path);
    // The note must be set before the table is filled, since filling ends in the count label that
    // shows it. A reading error takes precedence over the skipped lines.
    if (!reading.error.isEmpty())
        readingNote = reading.error;
    else if (reading.unreadableLines > 0)
        readingNote = QStringLiteral("%1 line(s) that are no entry were skipped.").arg(reading.unreadableLines);

    ui->tableJournal->setColumnCount(13);
    ui->tableJournal->setHorizontalHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("User"), QStringLiteral("Host"), QStringLiteral("Program"),
         QStringLiteral("Action"), QStringLiteral("MAC Address"), QStringLiteral("Model"),
         QStringLiteral("Serial Number"), QStringLiteral("Before"), QStringLiteral("After"), QStringLiteral("File"),
         QStringLiteral("Result"), QStringLiteral("Reason")});
    fillTable();

    connect(ui->lineEditJournalSearch, &QLineEdit::textChanged, this, &JournalDialog::onSearch);
    connect(ui->exportBtn, &QPushButton::released, this, &JournalDialog::onExport);
    connect(ui->closeBtn, &QPushButton::released, this, &QDialog::reject);
}

JournalDialog::~JournalDialog() {
    // Frees only the form's structure; the widgets are children of the dialog and go with it.
    delete ui;
}

void JournalDialog::fillTable() {
    QTableWidget* table = ui->tableJournal;
    // With sorting on, setting an item in the sorted column could move its row at once, and the
    // row's remaining texts would land in another row.
    table->setSortingEnabled(false);
    table->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const QStringList texts = cells(entries.at(row));
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            item->setData(kEntryRole, row);
            item->setToolTip(texts.at(column));
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    table->setSortingEnabled(true);
    // Newest first: the time column's text sorts as the times do.
    table->sortByColumn(0, Qt::DescendingOrder);
    showCount();
}

bool JournalDialog::matchesSearch(const journal::Entry& entry, const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return true;
    for (const QString& cell : cells(entry)) {
        if (cell.contains(wanted, Qt::CaseInsensitive))
            return true;
    }
    static const QRegularExpression separators(QStringLiteral("[:-]"));
    // Lets a MAC be found however it is separated: "22-aa" becomes "22aa", which is in
    // "001122AABBCC", from 00:11:22:AA:BB:CC.
    const QString bareWanted = QString(wanted).remove(separators);
    // A search such as "--" leaves nothing once stripped, and an empty text is contained in every
    // MAC, so it must not count as found.
    return !bareWanted.isEmpty() && QString(entry.mac).remove(separators).contains(bareWanted, Qt::CaseInsensitive);
}

void JournalDialog::onSearch() {
    QTableWidget* table = ui->tableJournal;
    const QString text = ui->lineEditJournalSearch->text();
    for (int row = 0; row < table->rowCount(); ++row) {
        const int index = table->item(row, 0)->data(kEntryRole).toInt();
        table->setRowHidden(row, !matchesSearch(entries.at(index), text));
    }
    showCount();
}

QList<journal::Entry> JournalDialog::shownEntries() const {
    QList<journal::Entry> shown;
    const QTableWidget* table = ui->tableJournal;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Walking the table's rows, not the list, gives the export the order on screen.
        if (!table->isRowHidden(row))
            shown.append(entries.at(table->item(row, 0)->data(kEntryRole).toInt()));
    }
    return shown;
}

void JournalDialog::showCount() {
    const qsizetype shown = shownEntries().size();
    QString text = shown == entries.size() ? QStringLiteral("%1 entries").arg(entries.size())
                                           : QStringLiteral("%1 of %2 entries shown").arg(shown).arg(entries.size());
    if (!readingNote.isEmpty())
        text += QStringLiteral(". ") + readingNote;
    ui->labelJournalCount->setText(text);
    ui->exportBtn->setEnabled(shown > 0);
}

void JournalDialog::onExport() {
    const QList<journal::Entry> shown = shownEntries();
    if (shown.isEmpty())
        return;
    const QString title = QStringLiteral("Export Journal");
    const QString proposed = proposedSavePath(stampedFileName(QStringLiteral("journal_%1.csv")));
    const QString path =
        QFileDialog::getSaveFileName(this, title, proposed, QStringLiteral("CSV files (*.csv);;All files (*)"));
    // The path is empty when the user cancels the file dialog.
    if (!path.isEmpty())
        saveWholeFile(this, title, QStringLiteral("The journal"), path, journal::toCsv(shown));
}
