/*
 * Plays the instrument's side of two firmware dialogues without sockets: bytes go in, answers come
 * out, and the caller acts on the flags. Both receive methods buffer their input, since a command
 * may arrive in pieces. In the flash dialogue takeLine cuts the buffer, answerLine obeys commands
 * until "EPCSWR", and from then on answerRecord checks each line before it reaches the flash
 * memory. Sectors have to be erased before "EPCSWR", because the write phase has no way back to
 * the erase command. The counters kept on the way decide succeeded and fill the report.
 */
#include "simulator/firmwaredevice.h"

#include <QJsonArray>

namespace labsim {

namespace {

QByteArray withLineEnd(const QString& text) {
    return text.toLatin1() + "\r\n";
}

// The bytes of an S1/S2/S3 record, checksum verified; nullopt for anything else, with the reason.
struct DataRecord {
    quint32 address = 0;
    QByteArray data;
};

// The count field covers address, data and checksum. "S1050010ABCD72" has count 5: 2 address
// bytes, 2 data bytes and the checksum. 05+00+10+AB+CD+72 is 1FF, whose low byte FF passes.
std::optional<DataRecord> readDataRecord(const QByteArray& record, QByteArray* why) {
    *why = "record";
    int addressBytes = 0;
    switch (record.size() >= 2 ? record.at(1) : 0) {
    case '1':
        addressBytes = 2;
        break;
    case '2':
        addressBytes = 3;
        break;
    case '3':
        addressBytes = 4;
        break;
    default:
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(record.mid(2));
    // fromHex skips characters that are not hex digits, so the bytes are turned back into text and
    // compared; a stray character makes the two differ.
    if (record.size() % 2 != 0 || bytes.toHex().toUpper() != record.mid(2).toUpper() || bytes.isEmpty())
        return std::nullopt;
    const int count = quint8(bytes.at(0));
    // Without room for the address and the checksum, the data length below would be negative.
    if (count != bytes.size() - 1 || count < addressBytes + 1)
        return std::nullopt;
    quint8 sum = 0;
    for (char byte : bytes)
        sum += quint8(byte);
    if (sum != 0xFF) {
        *why = "checksum";
        return std::nullopt;
    }
    DataRecord result;
    for (int i = 0; i < addressBytes; ++i)
        result.address = (result.address << 8) | quint8(bytes.at(1 + i));
    result.data = bytes.mid(1 + addressBytes, count - addressBytes - 1);
    return result;
}

// Length of a whole record from its count field, or 0 while it cannot be told.
int recordLength(const QByteArray& buffer) {
    if (buffer.size() < 4 || buffer.at(0) != 'S')
        return 0;
    bool ok = false;
    const int count = buffer.mid(2, 2).toInt(&ok, 16);
    // "S105" gives 4 + 2 * 5 = 14 characters: type and count, then two digits for each counted
    // byte.
    return ok ? 4 + 2 * count : 0;
}

} // namespace

QByteArray versionReply(const LabDevice& device) {
    if (device.update && !device.update->versionReply.isEmpty())
        return withLineEnd(device.update->versionReply);
    return withLineEnd(device.description + QLatin1Char(' ') + device.firmware);
}

QList<QByteArray> PowerSupplyCommands::receive(const LabDevice& device, const QByteArray& bytes) {
    m_pending += bytes;
    QList<QByteArray> answers;
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        const FirmwareBehaviour behaviour = device.update.value_or(FirmwareBehaviour{});
        // A flooding device gets no answer from here; the flag leaves the flood to the caller.
        if ((line == "VER" || line == "MVER") && behaviour.versionFlood)
            m_floodRequested = true;
        else if (line == "VER" || line == "MVER")
            answers << versionReply(device);
        else if (line == "MST")
            answers << withLineEnd(QStringLiteral("#MST:") + behaviour.status);
        else if (line == "MRP")
            answers << withLineEnd(QStringLiteral("#MRP:") + behaviour.dcLink);
        else if (line == "MRG:83")
            answers << withLineEnd(QStringLiteral("#MRG:83:") + behaviour.dcLinkLimit);
        else if (line == "MREBOOT") {
            m_rebootRequested = true;
            answers << withLineEnd(behaviour.rebootReply);
        } else if (!line.isEmpty())
            answers << QByteArray("#NAK\r\n");
    }
    return answers;
}

void FlashMemory::erase(int sector) {
    m_sectors.insert(sector, QByteArray(kSectorBytes, char(0xFF)));
}

// Does not check the range: answerRecord has to refuse addresses beyond the flash first.
void FlashMemory::program(quint32 address, const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i) {
        const quint32 at = address + quint32(i);
        QByteArray& sector = m_sectors[int(at / kSectorBytes)];
        if (sector.isEmpty())
            sector = QByteArray(kSectorBytes, char(0xFF));
        // The AND keeps cleared bits cleared: 0x0F written over 0xF0 leaves 0x00, and only an
        // erase brings the ones back.
        sector[at % kSectorBytes] = char(sector.at(at % kSectorBytes) & bytes.at(i));
    }
}

// With only sector 2 touched the image has 3 * 65536 = 196608 bytes, sectors 0 and 1 reading 0xFF.
// With no sector touched, last stays -1 and the image is empty.
QByteArray FlashMemory::image() const {
    int last = -1;
    for (auto it = m_sectors.begin(); it != m_sectors.end(); ++it)
        last = std::max(last, it.key());
    QByteArray image(qsizetype(last + 1) * kSectorBytes, char(0xFF));
    for (auto it = m_sectors.begin(); it != m_sectors.end(); ++it)
        image.replace(qsizetype(it.key()) * kSectorBytes, kSectorBytes, it.value());
    return image;
}

std::optional<QByteArray> FlashSession::takeLine() {
    if (m_skipLineEnd) {
        // The line end of a record that was already answered by its length.
        while (m_buffer.startsWith('\r'))
            m_buffer.remove(0, 1);
        if (m_buffer.startsWith('\n'))
            m_buffer.remove(0, 1);
        // The flag stays set until something else follows, because CR and LF may arrive in
        // separate calls. A late LF would otherwise pass for a blank line and get an "OK" of its
        // own.
        if (m_buffer.isEmpty())
            return std::nullopt;
        m_skipLineEnd = false;
    }
    // Commands end in CR; records and "E" in LF (or CR LF).
    const qsizetype newline = m_buffer.indexOf('\n');
    // In the write phase CR ends nothing, or a record ended by CR LF would be followed by an empty
    // line that is answered too.
    const qsizetype carriage = m_writing ? -1 : m_buffer.indexOf('\r');
    qsizetype end = newline;
    if (carriage >= 0 && (end < 0 || carriage < end))
        end = carriage;
    if (end >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        while (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    // A last record without a line end is complete by its count.
    const int length = recordLength(m_buffer);
    // Reached only without an LF in the buffer, so a record whose count is too large still ends at
    // its line end and does not swallow the next one.
    if (m_writing && length > 0 && m_buffer.size() >= length) {
        QByteArray record = m_buffer.left(length);
        m_buffer.remove(0, length);
        m_skipLineEnd = true;
        return record;
    }
    return std::nullopt;
}

QList<QByteArray> FlashSession::receive(const LabDevice& device, const QByteArray& bytes) {
    m_buffer += bytes;
    QList<QByteArray> answers;
    while (!m_silent) {
        const std::optional<QByteArray> line = takeLine();
        if (!line)
            break;
        // With m_silentAtLine 3, two lines are answered and the third (2 + 1 >= 3) silences the
        // session for good. 0 turns this off, and "E" is not counted as a line.
        if (m_writing && line != "E" && m_silentAtLine > 0 && m_linesWritten + 1 >= m_silentAtLine) {
            m_silent = true;
            break;
        }
        // Between commands, the LF of a CR LF is no line of its own.
        if (m_writing || !line->isEmpty())
            answers << answerLine(device, *line);
    }
    // Later input is dropped as well, so an "E" goes unheard and the session never finishes.
    if (m_silent)
        m_buffer.clear();
    return answers;
}

QByteArray FlashSession::answerLine(const LabDevice& device, const QByteArray& line) {
    // Tested ahead of the write phase, so "E" ends the session in either phase and is never taken
    // for a record.
    if (line == "E") {
        m_finished = true;
        return "OK\r\n";
    }
    if (m_writing) {
        ++m_linesWritten;
        return answerRecord(line);
    }
    if (line == "VER")
        return versionReply(device);
    if (line == "EPCSWR") {
        m_writing = true;
        return "OK\r\n";
    }
    if (line.startsWith("EPCSER:")) {
        bool ok = false;
        const int sector = line.mid(7).toInt(&ok);
        if (!ok || sector < 0 || sector >= FlashMemory::kSectors)
            return "ERR:sector\r\n";
        m_memory.erase(sector);
        m_erased.append(sector);
        return "OK\r\n";
    }
    return "#NAK\r\n";
}

QByteArray FlashSession::answerRecord(const QByteArray& record) {
    if (record.trimmed().isEmpty())
        return "OK\r\n";
    // Header, count and termination records carry nothing to program.
    const char type = record.size() >= 2 ? record.at(1) : 0;
    // Such a record is taken without a look at its checksum and is not counted in m_records, so a
    // write phase with nothing else does not succeed.
    if (record.at(0) == 'S' && type != '1' && type != '2' && type != '3')
        return "OK\r\n";
    QByteArray why;
    const std::optional<DataRecord> data = readDataRecord(record, &why);
    if (!data) {
        ++m_invalid;
        m_refusedLines.append({m_linesWritten, why});
        return "ERR:" + why + "\r\n";
    }
    // 64 bits keep the sum from wrapping for an S3 address near 0xFFFFFFFF. The flash ends at 256
    // * 65536 = 0x1000000, so 16 bytes at 0xFFFFF0 just fit.
    const quint64 end = quint64(data->address) + data->data.size();
    if (end > quint64(FlashMemory::kSectors) * FlashMemory::kSectorBytes) {
        ++m_refused;
        m_refusedLines.append({m_linesWritten, "address"});
        return "ERR:address\r\n";
    }
    // Steps from sector to sector, before anything is programmed, so a refused record changes
    // nothing. 16 bytes at 0x1FFF8 check sector 1, step 8 bytes to 0x20000 and check sector 2.
    for (quint64 at = data->address; at < end; at += FlashMemory::kSectorBytes - at % FlashMemory::kSectorBytes) {
        if (!m_erased.contains(int(at / FlashMemory::kSectorBytes))) {
            ++m_refused;
            m_refusedLines.append({m_linesWritten, "not erased"});
            return "ERR:not erased\r\n";
        }
    }
    m_memory.program(data->address, data->data);
    ++m_records;
    return "OK\r\n";
}

// A refused or invalid line counts for the whole session; sending it again correctly does not make
// up for it.
bool FlashSession::succeeded() const {
    return m_finished && m_writing && m_records > 0 && m_refused == 0 && m_invalid == 0;
}

QJsonObject FlashSession::report() const {
    QJsonArray erased;
    for (int sector : m_erased)
        erased.append(sector);
    QJsonArray refusedLines;
    for (const auto& [line, why] : m_refusedLines)
        refusedLines.append(
            QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("why"), QString::fromLatin1(why)}});
    return {{QStringLiteral("erased"), erased},
            {QStringLiteral("records"), m_records},
            {QStringLiteral("refused"), m_refused},
            {QStringLiteral("invalid"), m_invalid},
            {QStringLiteral("refusedLines"), refusedLines},
            {QStringLiteral("restarted"), m_finished},
            {QStringLiteral("succeeded"), succeeded()}};
}

} // namespace labsim
