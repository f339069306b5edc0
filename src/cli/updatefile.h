#pragma once

#include <QByteArray>
#include <QString>

// The firmware file named on the command line. A name that is not UTF-8 cannot be opened as text: it is found in
// the program's own arguments as the system gave them, opened by its bytes and read through /proc/self/fd for as
// long as this object lives. Such a name is shown as shownName shows it.
class UpdateFile {
public:
    explicit UpdateFile(const QString& argument);
    ~UpdateFile();

    UpdateFile(const UpdateFile&) = delete;
    UpdateFile& operator=(const UpdateFile&) = delete;

    // The absolute path as the log and the messages show it.
    const QString& shown() const { return m_shown; }
    // Where it is read; empty when that is the shown path.
    const QString& source() const { return m_source; }
    // A regular file that can be read.
    bool readable() const;

private:
    QString m_shown;
    QString m_source;
    int m_descriptor = -1;
};
