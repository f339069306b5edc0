#pragma once

#include "firmware/bootloaderpackets.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Whether a DSP firmware file can be programmed as it stands, decided before anything goes to the bridge: read as
// the serial-bridge procedure reads it, every data word inside the DSP's flash, every page the bootloader would be
// sent inside its programmable range, and no two records that give one word different values.
namespace firmware {

// The DSP's flash in word addresses: the bootloader takes pages of 256 words that start from 3E8000 to 3F8F00, so
// the last word it can write is 3F8FFF (the simulated DSP's flash is the same).
inline constexpr quint32 kDspFlashFirstWord = bootloader::kFirstProgramAddress;
inline constexpr quint32 kDspFlashLastWord = bootloader::kLastProgramAddress + bootloader::kPageBytes / 2 - 1;

// Where a DSP image fails: the line, from 1 (0: the file as a whole), and what is wrong there.
struct HexDefect {
    int line = 0;
    QString what;
    bool operator==(const HexDefect& other) const { return line == other.line && what == other.what; }
};

// The content of a DSP HEX file; nullopt when the procedure can program it.
std::optional<HexDefect> dspHexDefect(QByteArrayView content);
// The same for a file, which must be a regular file no larger than the parser reads.
std::optional<HexDefect> dspHexFileDefect(const QString& path);
// The refusal of a DSP file, naming it as `shownName`, the line and what the device takes.
QString dspHexProblem(const QString& shownName, const HexDefect& defect);
// Why the file at `path` cannot be programmed into a LUMA-DRIVER's DSP, named as `shownName`; empty when it can.
QString dspHexFileProblem(const QString& shownName, const QString& path);

} // namespace firmware
