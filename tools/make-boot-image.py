#!/usr/bin/env python3
"""Writes resources/luma_driver_bootloader.hex, the stand-in DSP boot image that Kelvora ships.

The instrument maker's bootloader is not ours to ship. This stand-in has only the form of an 8-bit SCI boot
stream for the DSPs' boot ROM (words low byte first, 32-bit values high word first):

    AA 08                   key 0x08AA
    00 00 x 8               eight reserved words, all zero
    00 00 00 80             entry point 0x00008000
    size, 00 00 00 80, ...  one block of `size` words at 0x00008000: the ASCII text MARKER below, padded with
                            NUL to whole words; text, not program code
    00 00                   a block of size 0: end of the stream

A real DSP that receives it runs no bootloader (the block is text, not program code), so nothing answers the
erase packet: the update stops at "ERROR: Flash Erase failed!" before anything is erased, and the DSP needs a
reset. The simulator's boot ROM accepts it. To program real DSPs, set "DSP boot image" in the settings to the
maker's boot image file.
"""
import os
import struct

MARKER = b"Kelvora stand-in boot image: no bootloader. Set the maker's boot image in the settings."
ENTRY = 0x00008000


def long_word(value):
    return struct.pack("<HH", value >> 16, value & 0xFFFF)


def boot_stream():
    data = MARKER + b"\0" * (len(MARKER) % 2)
    stream = struct.pack("<H", 0x08AA) + b"\0\0" * 8 + long_word(ENTRY)
    stream += struct.pack("<H", len(data) // 2) + long_word(ENTRY) + data
    return stream + struct.pack("<H", 0)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "resources", "luma_driver_bootloader.hex")
    with open(path, "wb") as out:
        out.write(boot_stream())
