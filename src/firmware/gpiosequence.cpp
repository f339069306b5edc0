/*
 * Builds the pin commands for the bridge and the answer expected to each. The fixed steps
 * configure the pins and reset them, then the target step sets their final states.
 */
#include "firmware/gpiosequence.h"

#include <QtEndian>

namespace gpio {

// For example, code 0x1B, mask 7 and value 5 give 1B 07 00 00 00 05 00 00 00.
QByteArray command(quint8 code, quint32 mask, quint32 value) {
    QByteArray bytes(9, '\0');
    bytes[0] = char(code);
    qToLittleEndian(mask, bytes.data() + 1);
    qToLittleEndian(value, bytes.data() + 5);
    return bytes;
}

QByteArray answer(quint8 code, quint32 value) {
    QByteArray bytes(5, '\0');
    bytes[0] = char(code);
    qToLittleEndian(value, bytes.data() + 1);
    return bytes;
}

const QList<Step>& fixedSteps() {
    // Built once and never changed: every update thread may read it.
    static const QList<Step> steps{
        {command(kSetDirections, kProgrammingPins, kProgrammingPins), answer(kSetDirections, kProgrammingPins)},
        {command(kSetActiveLevels, kProgrammingPins, 0), answer(kSetActiveLevels, 0)},
        {command(kSetStates, kProgrammingPins, 0), answer(kSetStates, 0)},
    };
    return steps;
}

std::optional<Step> targetStep(int target) {
    quint32 states = 0;
    switch (target) {
    case kNormalOperation:
        states = 0b111;
        break;
    case kCommunicationDsp:
        // Pin 1 stays low while pins 0 and 2 go high; the Control DSP has pin 0 low instead.
        states = 0b101;
        break;
    case kControlDsp:
        states = 0b110;
        break;
    default:
        return std::nullopt;
    }
    return Step{command(kSetStates, kProgrammingPins, states), answer(kSetStates, states)};
}

Step unsetTargetStep() {
    return {QByteArray(9, '\0'), QByteArray(5, '\0')};
}

} // namespace gpio
