#!/usr/bin/env python3
"""Writes sample firmware files for the demo lab into a folder, one of each kind the firmware page offers:

    power-supply.updt                      raw image for the power supplies (uploaded as it is)
    beamline.flash                         Motorola S-records for the beamline instruments and the ZOLQ
    Luma_Driver_Communication_DSP.hex      Intel HEX (word addresses) for each DSP of a bridge-attached
    Luma_Driver_Control_DSP.hex            power supply; the page picks the DSP from the file name

The contents are a pattern, not program code: only the simulated instruments take them.

    tools/make-demo-firmware.py FOLDER
"""
import os
import sys

POWER_SUPPLY_BYTES = 64 * 1024
FLASH_BYTES = 64 * 1024  # one 64 KiB sector
FLASH_RECORD_BYTES = 32
DSP_FIRST_WORD = 0x3E8000  # the start of the DSPs' programmable flash
DSP_BYTES = 2048
HEX_RECORD_BYTES = 32


def pattern(size, seed):
    return bytes((seed * 71 + i * 13 + i // 256) & 0xFF for i in range(size))


def srecord(kind, address, data):
    address_bytes = {"0": 2, "2": 3, "8": 3}[kind]
    body = bytes([address_bytes + len(data) + 1]) + address.to_bytes(address_bytes, "big") + data
    checksum = ~sum(body) & 0xFF
    return "S" + kind + (body + bytes([checksum])).hex().upper() + "\n"


def flash_file(data):
    lines = [srecord("0", 0, b"kelvora demo")]
    for offset in range(0, len(data), FLASH_RECORD_BYTES):
        lines.append(srecord("2", offset, data[offset:offset + FLASH_RECORD_BYTES]))
    lines.append(srecord("8", 0, b""))
    return "".join(lines)


def hex_record(kind, address, data):
    body = bytes([len(data)]) + address.to_bytes(2, "big") + bytes([kind]) + data
    checksum = -sum(body) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def dsp_hex_file(first_word, data):
    """Records of HEX_RECORD_BYTES bytes whose address fields count words, as the DSP files hold them."""
    lines = []
    upper = None
    for offset in range(0, len(data), HEX_RECORD_BYTES):
        word = first_word + offset // 2
        if word >> 16 != upper:
            upper = word >> 16
            lines.append(hex_record(4, 0, upper.to_bytes(2, "big")))
        lines.append(hex_record(0, word & 0xFFFF, data[offset:offset + HEX_RECORD_BYTES]))
    lines.append(hex_record(1, 0, b""))
    return "".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-demo-firmware.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "power-supply.updt": pattern(POWER_SUPPLY_BYTES, 1),
        "beamline.flash": flash_file(pattern(FLASH_BYTES, 2)).encode("ascii"),
        "Luma_Driver_Communication_DSP.hex": dsp_hex_file(DSP_FIRST_WORD, pattern(DSP_BYTES, 3)).encode("ascii"),
        "Luma_Driver_Control_DSP.hex": dsp_hex_file(DSP_FIRST_WORD, pattern(DSP_BYTES, 4)).encode("ascii"),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
