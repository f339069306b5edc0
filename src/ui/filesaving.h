#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QWidget;

// The pattern with %1 replaced by the local date and time "yyyy_MM_dd_HH_mm": update_log_2024_03_05_14_07.txt.
QString stampedFileName(const QString& pattern, const QDateTime& when = QDateTime::currentDateTime());

// Where a file the user saves is proposed: the Downloads folder of the home folder, or the home folder itself when
// it has none.
QString proposedSavePath(const QString& fileName);

// Writes the file whole or not at all, never losing it silently: a failure is told in a warning box,
// "ERROR: <what> could not be saved to <path>: <reason>". True when it was saved.
bool saveWholeFile(QWidget* parent, const QString& title, const QString& what, const QString& path,
                   const QByteArray& content);
