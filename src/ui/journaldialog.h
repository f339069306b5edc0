#pragma once

#include "core/journal.h"

#include <QDialog>
#include <QList>

namespace Ui {
class JournalDialog;
}

// The journal of changes and updates, read-only: newest first, searched as the device list is, and exported as
// CSV. It shows the journal as it was when the dialog opened.
class JournalDialog : public QDialog {
    Q_OBJECT

public:
    explicit JournalDialog(const journal::Options& options, QWidget* parent = nullptr);
    ~JournalDialog() override;

    // The entries the search leaves, in the order shown.
    QList<journal::Entry> shownEntries() const;
    // True when the search text is empty or found, ignoring case, in one of the entry's texts (a MAC also without
    // its separators).
    static bool matchesSearch(const journal::Entry& entry, const QString& text);

private slots:
    void onSearch();
    void onExport();

private:
    void fillTable();
    void showCount();

    Ui::JournalDialog* ui;
    QList<journal::Entry> entries;
    QString readingNote;
};
