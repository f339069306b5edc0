#pragma once

#include <QFile>
#include <QString>

// The thread's firmware file, open for one procedure and closed again on every way out of it.
class OpenFile {
public:
    OpenFile(QFile& file, const QString& path)
        : m_file(file) {
        m_file.setFileName(path);
        m_opened = m_file.open(QIODevice::ReadOnly);
    }
    ~OpenFile() { m_file.close(); }

    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    explicit operator bool() const { return m_opened; }

private:
    QFile& m_file;
    bool m_opened = false;
};
