#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (small replies like the test fixtures)."""
import os

here = os.path.dirname(os.path.abspath(__file__))


def binary(code, rest=None, size=248):
    data = bytearray(size)
    data[0:12] = b"MIRAvox Dev:"
    data[12:14] = code
    data[14:20] = bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55])
    data[20:24] = bytes([192, 168, 0, 10])
    data[24:28] = bytes([255, 255, 255, 0])
    data[28:32] = bytes([192, 168, 0, 1])
    for offset, value in (rest or {}).items():
        data[offset:offset + len(value)] = value
    return bytes(data)


seeds = {
    "fuzz_binary_reply": {
        "ps": binary(b"\x11\x00", {44: b"1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n1\r\n"}),
        "ps_short": binary(b"\x11\x00", {44: b"1.4.2\r\n21Y05W001\r\nM100"}),
        "zolq": binary(b"\x16\x00", {36: b"ZQ01", 44: b"\x01\x02\x00\x03\x00\x12\xd6\x87"}),
        "beamline_variant": binary(b"\x21\x45", {36: b"RX4A", 44: b"\x01\x02\x00\x03\x00\x01\xe2\x40"}),
        "ct": binary(b"\x31\x00", {44: b"\x02\x00\x01\x00\x12\x50\x21\x43", 52: b"AMPRYX-50"}),
        "tool": binary(b"\x61\x00", {44: b"\x01\x00\x00\x01\x12\x50\x21\x43", 52: b"PINWELL"}),
        "unknown": binary(b"\x77\x00"),
        "tiny": b"MIRAvox Dev:\x11",
    },
    "fuzz_json_reply": {
        "example": b'MIRAvox MS2:{"CODE":"1100","MAC":"00:11:22:33:44:55","TEMP":"30","DHCP":1}',
        "full": b'MIRAvox MS2:{"BRAND":"VORUNA","CODE":"1900","DEVICE":"x","FAMILY":"y","FW":"1.0","GATEWAY":'
                b'"10.0.0.1","ID":"M","IP":"10.0.0.5","MAC":"AA:BB:CC:DD:EE:FF","NETMASK":"255.0.0.0","SN":"1"}',
        "nul": b'MIRAvox MS2:{"CODE":"2100"}\x00garbage',
        "array": b"MIRAvox MS2:[1,2,{}]",
        "broken": b'MIRAvox MS2:{"CODE":',
    },
    "fuzz_bridge_reply": {
        "reply": bytes(range(24)) + bytes([0x00, 0x20, 0x4a, 0xab, 0xcd, 0xef]),
        "short": bytes(29),
        "long": bytes([192, 168, 0, 250, 0, 0, 0, 255]) + bytes(120),
    },
    "fuzz_reply_line": {
        "luma": b"\x40\x1b#MVER:LUMA-DRIVER:x:2.1.0\r\n",
        "split": b"\x40\x06#MVER:\x0bLUMA-DRIVE\x0aR:x:2.1.0\x02\r\n",
        "other": b"\x40\x13#MVER:OTHER:2.1.0\r\n",
        "lower": b"\x10\x14#mver:LUMA-DRIVER:x\r",
        "chatty": b"\x01" + b"\xff" + b"A" * 255,
    },
    "fuzz_srecord_scan": {
        "s2": b"S00F000068656C6C6F202020202000003C\nS214000000000102030405060708090A0B0C0D0E0FDE\nS804000000FB\n",
        "s1_s3": b"S1130000000102030405060708090A0B0C0D0E0F74\r\nS31500900000000102030405060708090A0B0C0D0E0F5A\r\n",
        "long_line": b"S2" + b"F" * 250 + b"\nS3FFFFFFFF\n\x00S1\x00",
        "signs": b"S1-123\nS2 0x10\nX3+7FFFFFFF\n",
    },
    "fuzz_install_progress": {
        "steps": b"$:20\n$:40\ninstalling\n$:60\n",
        "ack": b"$:100\n#ACK\r\n",
        "nak": b"#NAK:checksum mismatch\r\n",
        "status": b"#MST:0003\r\n",
        "dclink": b"#MRG:83:30.5\r\n:nan:inf",
    },
}

for target, files in seeds.items():
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
