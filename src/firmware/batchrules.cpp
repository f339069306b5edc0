/*
 * Decides which devices may share a firmware batch and words the refusal. batchProblem judges a
 * whole list, while joinRule judges one more device against a list that already passed.
 * joinProblem and mayJoin both rest on joinRule, so the text and the plain answer cannot disagree.
 */
#include "firmware/batchrules.h"

#include "discovery/catalog.h"

namespace firmware {

namespace {

QString named(const Device_t& device) {
    return QStringLiteral("%1 (%2, %3)").arg(device.mac, device.ip, device.code);
}

QString transducerProblem(const Device_t& device) {
    if (!isCurrentTransducerFamily(device.code))
        return {};
    return QStringLiteral("ERROR: Current Transdurers are not supported! %1 cannot be updated.").arg(named(device));
}

QString aloneProblem(const Device_t& bridge) {
    return QStringLiteral("A serial-bridge device is updated alone: %1 cannot share its batch.").arg(named(bridge));
}

QString modelProblem(const Device_t& first, const Device_t& other) {
    if (other.code == first.code)
        return {};
    return QStringLiteral("A batch holds devices of one model only: %1 and %2 differ.").arg(named(first), named(other));
}

} // namespace

QString batchProblem(const QList<Device_t>& devices) {
    // One pass per rule, so the order of the rules and not of the devices picks the message: a
    // transducer in last place is reported before a mix of models.
    for (const Device_t& device : devices) {
        if (const QString problem = transducerProblem(device); !problem.isEmpty())
            return problem;
    }
    for (const Device_t& device : devices) {
        // A bridge in a batch of its own passes.
        if (isSerialBridgeDevice(device.code) && devices.size() > 1)
            return aloneProblem(device);
    }
    for (const Device_t& device : devices) {
        // Comparing with the first device is enough, as all codes must be equal; the first one
        // compared with itself gives no problem.
        if (const QString problem = modelProblem(devices.constFirst(), device); !problem.isEmpty())
            return problem;
    }
    return {};
}

namespace {

// Which rule keeps `device` out of `batch`, without the text: the list asks this of every row at each tick.
enum class JoinRule { None, Transducer, FirstAlone, DeviceAlone, OtherModel };

JoinRule joinRule(const QList<Device_t>& batch, const Device_t& device) {
    // Tested before the empty batch, which would otherwise accept a transducer as its first
    // device.
    if (isCurrentTransducerFamily(device.code))
        return JoinRule::Transducer;
    if (batch.isEmpty())
        return JoinRule::None;
    // The first device speaks for the batch, because the devices in it already share one code.
    const Device_t& first = batch.constFirst();
    if (isSerialBridgeDevice(first.code))
        return JoinRule::FirstAlone;
    if (isSerialBridgeDevice(device.code))
        return JoinRule::DeviceAlone;
    return device.code == first.code ? JoinRule::None : JoinRule::OtherModel;
}

} // namespace

QString joinProblem(const QList<Device_t>& batch, const Device_t& device) {
    switch (joinRule(batch, device)) {
    case JoinRule::None:
        return {};
    case JoinRule::Transducer:
        return transducerProblem(device);
    case JoinRule::FirstAlone:
        return aloneProblem(batch.constFirst());
    case JoinRule::DeviceAlone:
        return aloneProblem(device);
    case JoinRule::OtherModel:
        return modelProblem(batch.constFirst(), device);
    }
    return {};
}

bool mayJoin(const QList<Device_t>& batch, const Device_t& device) {
    return joinRule(batch, device) == JoinRule::None;
}

} // namespace firmware
