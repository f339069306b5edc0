/*
 * Function statics make the first call build the journal and set its warning once, before any
 * caller can use it.
 */
#include "cli/commandjournal.h"

#include "cli/command.h"
#include "core/journal.h"

journal::Journal& commandJournal() {
    static journal::Journal journal(QStringLiteral("kelvora-cli"));
    static const bool warningSet = [] {
        journal.setWarning(
            [](const QString& text) { standardError() << "kelvora-cli: warning: " << text << Qt::endl; });
        return true;
    }();
    Q_UNUSED(warningSet)
    return journal;
}
