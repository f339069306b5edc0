/*
 * Turns the "update" object of a lab device into the firmware behaviour the simulator plays, or
 * into an error text. Unknown keys are refused first, then each value is read over its default,
 * and last a new version is tried out in the device's reply. Problems are gathered in one reader
 * that keeps the first message, so the parser reads on and asks once at the end whether it failed.
 */
#include "simulator/firmwarelab.h"

#include "discovery/catalog.h"
#include "simulator/labmodel.h"
#include "simulator/replyencoder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace labsim {

namespace {

// A key read below has to be listed here too, or a lab that uses it is refused as having an
// unknown key.
const QSet<QString> kUpdateKeys{
    QStringLiteral("procedure"),
    QStringLiteral("versionReply"),
    QStringLiteral("versionAfter"),
    QStringLiteral("status"),
    QStringLiteral("dcLink"),
    QStringLiteral("dcLinkLimit"),
    QStringLiteral("rebootReply"),
    QStringLiteral("quietMs"),
    QStringLiteral("installSteps"),
    QStringLiteral("installStepMs"),
    QStringLiteral("installSilent"),
    QStringLiteral("nak"),
    QStringLiteral("dropUploadAfter"),
    QStringLiteral("uploadBytesPerSecond"),
    QStringLiteral("silentAtLine"),
    QStringLiteral("versionFlood"),
    QStringLiteral("replyBytesPerSecond"),
    QStringLiteral("noAnswerAfter"),
};

// Reads optional values: an absent key leaves the target at its default. A value of the wrong type
// still overwrites the target, so the result is usable only while failed() is false. The reader
// keeps a reference to the object, which must outlive it.
class UpdateReader {
public:
    UpdateReader(const QJsonObject& object, QString* error)
        : m_object(object)
        , m_error(error) {}

    bool failed() const { return m_failed; }
    // Only the first problem writes its text; later ones would hide it. The failure is noted even
    // when the caller passed no error string.
    void fail(const QString& text) {
        if (!m_failed && m_error)
            *m_error = QStringLiteral("\"update\": ") + text;
        m_failed = true;
    }

    void text(const QString& key, QString* target) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return;
        if (!value.isString())
            fail(QStringLiteral("\"%1\" must be a string").arg(key));
        *target = value.toString();
    }

    void flag(const QString& key, bool* target) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return;
        if (!value.isBool())
            fail(QStringLiteral("\"%1\" must be true or false").arg(key));
        *target = value.toBool();
    }

    template <typename Number> void number(const QString& key, Number* target) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return;
        // Anything but a number reads as -1. The cast then catches fractions: 2.5 becomes 2 and
        // differs, while 250 passes.
        const double read = value.toDouble(-1);
        if (!value.isDouble() || read < 0 || read != qint64(read))
            fail(QStringLiteral("\"%1\" must be a whole number of 0 or more").arg(key));
        *target = Number(read);
    }

private:
    const QJsonObject& m_object;
    QString* m_error;
    bool m_failed = false;
};

} // namespace

std::optional<FirmwareBehaviour> parseFirmwareBehaviour(const QJsonValue& value, const LabDevice& device,
                                                        QString* error) {
    auto failWith = [error](const QString& text) {
        if (error)
            *error = QStringLiteral("\"update\": ") + text;
        return std::nullopt;
    };
    if (!value.isObject())
        return failWith(QStringLiteral("must be an object"));
    if (device.behindBridge)
        return failWith(QStringLiteral("serial bridges are not updated this way"));
    const QJsonObject object = value.toObject();
    UpdateReader reader(object, error);
    // Runs before the values are read, so a misspelt key is reported ahead of a bad value.
    for (const QString& key : object.keys()) {
        if (!kUpdateKeys.contains(key))
            reader.fail(QStringLiteral("unknown key \"%1\"").arg(key));
    }

    FirmwareBehaviour behaviour;
    // The device code only picks the default; a "procedure" in the lab overrides it. An empty text
    // counts as not given.
    const bool flashByCode = isBeamlineFamily(device.code) || isZolq(device.code);
    behaviour.procedure = flashByCode ? UpdateProcedure::Flash : UpdateProcedure::PowerSupply;
    QString procedure;
    reader.text(QStringLiteral("procedure"), &procedure);
    if (procedure == QStringLiteral("flash"))
        behaviour.procedure = UpdateProcedure::Flash;
    else if (procedure == QStringLiteral("powerSupply"))
        behaviour.procedure = UpdateProcedure::PowerSupply;
    else if (!procedure.isEmpty())
        reader.fail(QStringLiteral("\"procedure\" is \"flash\" or \"powerSupply\", not \"%1\"").arg(procedure));

    reader.text(QStringLiteral("versionReply"), &behaviour.versionReply);
    reader.text(QStringLiteral("versionAfter"), &behaviour.versionAfter);
    reader.text(QStringLiteral("status"), &behaviour.status);
    reader.text(QStringLiteral("dcLink"), &behaviour.dcLink);
    reader.text(QStringLiteral("dcLinkLimit"), &behaviour.dcLinkLimit);
    reader.text(QStringLiteral("rebootReply"), &behaviour.rebootReply);
    reader.number(QStringLiteral("quietMs"), &behaviour.quietMs);
    reader.number(QStringLiteral("installStepMs"), &behaviour.installStepMs);
    reader.flag(QStringLiteral("installSilent"), &behaviour.installSilent);
    // The presence of the key matters here, not its text: an empty reason is still assigned, and
    // without the key nak is left alone.
    if (object.contains(QStringLiteral("nak"))) {
        QString reason;
        reader.text(QStringLiteral("nak"), &reason);
        behaviour.nak = reason;
    }
    reader.number(QStringLiteral("dropUploadAfter"), &behaviour.dropUploadAfter);
    reader.number(QStringLiteral("uploadBytesPerSecond"), &behaviour.uploadBytesPerSecond);
    reader.number(QStringLiteral("silentAtLine"), &behaviour.silentAtLine);
    reader.flag(QStringLiteral("noAnswerAfter"), &behaviour.noAnswerAfter);
    reader.flag(QStringLiteral("versionFlood"), &behaviour.versionFlood);
    reader.number(QStringLiteral("replyBytesPerSecond"), &behaviour.replyBytesPerSecond);
    const QJsonValue steps = object.value(QStringLiteral("installSteps"));
    if (!steps.isUndefined()) {
        // Given steps replace the default ones instead of following them, so an empty array leaves
        // no steps.
        behaviour.installSteps.clear();
        if (!steps.isArray())
            reader.fail(QStringLiteral("\"installSteps\" must be an array of percentages"));
        // For a value that is no array, toArray is empty and the loop does nothing.
        for (const QJsonValue& step : steps.toArray()) {
            if (!step.isDouble())
                reader.fail(QStringLiteral("\"installSteps\" must be an array of percentages"));
            behaviour.installSteps.append(step.toInt());
        }
    }
    // Has to come before the trial below, which would otherwise use values already refused and
    // could overwrite the first message.
    if (reader.failed())
        return std::nullopt;

    // Encodes a trial reply with the new version, so that one the binary form cannot carry is
    // refused while the lab is read and not after an update. The trial works on a copy; the device
    // keeps its present firmware. Other reply forms are not tried.
    if (!behaviour.versionAfter.isEmpty() && device.reply == ReplyForm::Binary) {
        LabDevice updated = device;
        updated.firmware = behaviour.versionAfter;
        QString why;
        if (encodeBinaryReply(updated, &why).isEmpty())
            return failWith(QStringLiteral("\"versionAfter\": ") + why);
    }
    return behaviour;
}

} // namespace labsim
