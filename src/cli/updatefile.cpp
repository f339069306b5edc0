#include "cli/updatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUtf8StringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of the argument that reads as `decoded`, as the system passed them; empty when none does.
QByteArray rawArgument(const QString& decoded) {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QByteArray optionPrefix = "--file=";
    for (QByteArray raw : cmdline.readAll().split('\0')) {
        if (raw.startsWith(optionPrefix))
            raw = raw.mid(optionPrefix.size());
        if (!QUtf8StringView(raw).isValidUtf8() && QString::fromLocal8Bit(raw) == decoded)
            return raw;
    }
    return {};
}

int sequenceLength(uchar lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

QString UpdateFile::escapedName(const QByteArray& bytes) {
    QString text;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = sequenceLength(uchar(bytes.at(at)));
        const QByteArray sequence = bytes.mid(at, length);
        if (length > 0 && sequence.size() == length && QUtf8StringView(sequence).isValidUtf8()) {
            text += QString::fromUtf8(sequence);
            at += length;
        } else {
            text += QStringLiteral("\\x") +
                    QString::number(uchar(bytes.at(at)), 16).rightJustified(2, QLatin1Char('0')).toUpper();
            ++at;
        }
    }
    return text;
}

UpdateFile::UpdateFile(const QString& argument)
    : m_shown(QFileInfo(argument).absoluteFilePath()) {
    if (QFileInfo::exists(argument) || !argument.contains(QChar::ReplacementCharacter))
        return;
    QByteArray raw = rawArgument(argument);
    if (raw.isEmpty())
        return;
    if (!raw.startsWith('/'))
        raw = QFile::encodeName(QDir::currentPath()) + '/' + raw;
    m_shown = escapedName(raw);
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
