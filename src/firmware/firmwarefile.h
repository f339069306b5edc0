#pragma once

#include "core/records.h"

#include <QString>

#include <optional>

class QIODevice;

// Whether a firmware file suits the procedure that would send it, checked before anything goes to the device.
namespace firmware {

// What each procedure takes.
enum class FirmwareKind {
    None,             // the device takes no update
    PowerSupplyImage, // an image sent unchanged, which must be none of the text forms the other procedures take
    SRecords,         // Motorola S-records, the whole file
    IntelHex,         // the Intel HEX image of one DSP
};

FirmwareKind firmwareKindOf(const QString& code);

// Where a file fails its kind: the line (0: the file as a whole) and what is wrong there.
struct FileDefect {
    int line = 0;
    QString what;
};

// The flash files: every non-empty line a well-formed record of a known type with a correct checksum, at least
// one data record, every byte of data below 16 MiB. Lines are read as the procedure sends them, up to a line feed.
std::optional<FileDefect> srecordDefect(QIODevice& file);
// The power-supply images: not empty, and not beginning with an S-record or an Intel HEX record.
std::optional<FileDefect> powerSupplyImageDefect(QIODevice& file);
// The DSP images: read as the serial-bridge procedure reads them.
std::optional<FileDefect> dspImageDefect(const QString& path);

// Why the file cannot be sent to the device: the file as `shownName`, the line and what the device takes; empty
// when it suits. `path` is where it is read. A device given by its address alone is a power supply.
QString firmwareFileProblem(const QString& shownName, const QString& path, const Device_t& device);

} // namespace firmware
