/*
 * Settles in the constructor whether a file argument is used by its path or through an open
 * descriptor, and readable() then judges whichever was chosen. The descriptor is opened only for
 * bytes that are not valid UTF-8, and its /proc/self/fd path works only while the object lives.
 */
#include "cli/updatefile.h"

#include "cli/argumentbytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUtf8StringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UpdateFile::UpdateFile(const QString& argument)
    : m_shown(QFileInfo(argument).absoluteFilePath()) {
    // Decoding bad bytes leaves replacement characters, so a name without them needs no second
    // look.
    if (QFileInfo::exists(argument) || !argument.contains(QChar::ReplacementCharacter))
        return;
    QByteArray raw = argumentBytes(argument);
    if (QUtf8StringView(raw).isValidUtf8())
        return;
    if (!raw.startsWith('/'))
        raw = QFile::encodeName(QDir::currentPath()) + '/' + raw;
    m_shown = shownName(raw);
    // Not blocking on a pipe: it is refused below, as any file that is not a regular one.
    m_descriptor = ::open(raw.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_descriptor >= 0)
        m_source = QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
}

UpdateFile::~UpdateFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool UpdateFile::readable() const {
    if (m_descriptor >= 0) {
        struct stat status {};
        return ::fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode);
    }
    const QFileInfo file(m_shown);
    return file.isFile() && file.isReadable();
}
