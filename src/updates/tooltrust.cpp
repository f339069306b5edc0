/*
 * Turns the owner and the write permissions of a file, and of the folder that holds it, into a
 * clause fit for a message, empty when both pass. File and folder go through the same checks in
 * the same order: existence, owner, write bits. The file comes first and its problem is returned
 * at once, so the folder is looked at only when the file passes.
 */
#include "updates/tooltrust.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

bool trustedOwner(uint id) {
    return id == 0 || id == uint(geteuid());
}

QString ownerText(const QFileInfo& info) {
    const QString name = info.owner();
    return name.isEmpty() ? QStringLiteral("user %1").arg(info.ownerId())
                          : QStringLiteral("%1 (user %2)").arg(name).arg(info.ownerId());
}

// What `what` ("it", "its folder /opt") is open to, or empty when it is safe.
QString problemOf(const QFileInfo& info, const QString& what) {
    if (!info.exists())
        return QStringLiteral("%1 cannot be examined").arg(what);
    if (!trustedOwner(info.ownerId()))
        return QStringLiteral("%1 belongs to %2, neither to root nor to you").arg(what, ownerText(info));
    // Only the write bits of group and others count: mode 0755 passes, 0775 reads "its group",
    // 0777 names both.
    const QFileDevice::Permissions mode = info.permissions();
    const bool group = mode.testFlag(QFileDevice::WriteGroup);
    const bool others = mode.testFlag(QFileDevice::WriteOther);
    if (!group && !others)
        return {};
    const QString writers = group && others ? QStringLiteral("its group and by others")
                            : group         ? QStringLiteral("its group")
                                            : QStringLiteral("others");
    return QStringLiteral("%1 can be written by %2").arg(what, writers);
}

} // namespace

QString toolTrustProblem(const QString& path) {
    const QFileInfo file(path);
    const QString fileProblem = problemOf(file, QStringLiteral("it"));
    if (!fileProblem.isEmpty())
        return fileProblem;
    const QString folder = file.absolutePath();
    return problemOf(QFileInfo(folder), QStringLiteral("its folder ") + folder);
}
