#pragma once

#include "simulator/labmodel.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>

// The firmware side of the simulated instruments, without sockets: the power supply's command channel and the
// serial configuration flash of the beamline instruments with its programming dialogue.
namespace labsim {

// The answer to "VER" / "MVER": the lab's text, or the device's description and firmware; CR LF ended.
QByteArray versionReply(const LabDevice& device);

// The power supply's command channel: one answer per line. Unknown commands get "#NAK".
class PowerSupplyCommands {
public:
    QList<QByteArray> receive(const LabDevice& device, const QByteArray& bytes);
    bool rebootRequested() const { return m_rebootRequested; }
    // A version query came from a device whose answer to it never ends.
    bool floodRequested() const { return m_floodRequested; }

private:
    QByteArray m_pending;
    bool m_rebootRequested = false;
    bool m_floodRequested = false;
};

// A 16 MiB serial configuration flash in 64 KiB sectors; what was never erased nor written reads 0xFF.
class FlashMemory {
public:
    static constexpr int kSectorBytes = 65536;
    static constexpr int kSectors = 256;

    void erase(int sector);
    // Programming clears bits only, as on the real part.
    void program(quint32 address, const QByteArray& bytes);
    // Sector 0 up to the end of the highest sector ever touched.
    QByteArray image() const;

private:
    QHash<int, QByteArray> m_sectors;
};

// One connection's programming dialogue: "EPCSER:n\r" erases, "EPCSWR\r" starts the write phase, then one
// S-record a line, "E\r\n" restarts. Every command and line is answered: "OK", "ERR:<why>" or, for an unknown
// command, "#NAK". A record is refused for a wrong checksum, a malformed line, an address beyond the flash and a
// write to a sector not erased in this session; the report lists each refused line with the reason.
class FlashSession {
public:
    FlashSession(FlashMemory& memory, int silentAtLine)
        : m_memory(memory)
        , m_silentAtLine(silentAtLine) {}

    QList<QByteArray> receive(const LabDevice& device, const QByteArray& bytes);

    bool finished() const { return m_finished; }
    // Restarted after a write phase in which every record was taken.
    bool succeeded() const;
    QJsonObject report() const;

private:
    QByteArray answerLine(const LabDevice& device, const QByteArray& line);
    QByteArray answerRecord(const QByteArray& record);
    // The next line or record of the buffer, or nothing while it is incomplete.
    std::optional<QByteArray> takeLine();

    FlashMemory& m_memory;
    int m_silentAtLine = 0;
    QByteArray m_buffer;
    bool m_writing = false;
    bool m_finished = false;
    bool m_silent = false;
    bool m_skipLineEnd = false;
    QList<int> m_erased;
    int m_linesWritten = 0;
    int m_records = 0;
    int m_refused = 0;
    int m_invalid = 0;
    QList<QPair<int, QByteArray>> m_refusedLines; // line of the write phase, reason
};

} // namespace labsim
