#pragma once

#include <QByteArray>
#include <QMap>

// Binary discovery replies for the tests: the fixed part filled, family data placed at given offsets.
inline QByteArray binaryReply(quint8 code0, quint8 code1, const QMap<int, QByteArray>& data = {}, int size = 248) {
    QByteArray reply(size, '\0');
    reply.replace(0, 12, "MIRAvox Dev:");
    reply[12] = char(code0);
    reply[13] = char(code1);
    reply.replace(14, 6, QByteArray::fromHex("0011223344ab"));
    reply.replace(20, 4, QByteArray::fromHex("c0a8000a")); // 192.168.0.10
    reply.replace(24, 4, QByteArray::fromHex("ffffff00"));
    reply.replace(28, 4, QByteArray::fromHex("c0a80001"));
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        reply.replace(it.key(), it.value().size(), it.value());
    return reply.left(size);
}
