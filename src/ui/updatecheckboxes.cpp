/*
 * Turns the results of an update check into modal message boxes. The check reports through a
 * signal, whose result is shown according to its kind; agreeing to an upgrade starts the updater,
 * and that outcome goes through the same path again.
 */
#include "ui/updatecheckboxes.h"

#include "updates/updates.h"

#include <QMessageBox>

namespace {

const QString kTitle = QStringLiteral("Updates");

void showBox(QWidget* window, QMessageBox::Icon icon, const UpdateCheckResult& result) {
    QMessageBox box(icon, kTitle, QString(), QMessageBox::Ok, window);
    // The format is set before the text, so the text is never interpreted under another one.
    box.setTextFormat(result.richText ? Qt::RichText : Qt::PlainText);
    box.setText(result.text);
    box.exec();
}

bool userAgrees(QWidget* window, const QString& question) {
    QMessageBox box(QMessageBox::Question, kTitle, question, QMessageBox::Yes | QMessageBox::No, window);
    box.setTextFormat(Qt::PlainText);
    // Enter, Escape and closing the box all mean No; an upgrade needs a deliberate Yes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Calls itself with the result of startUpdater(), so a failed start shows the error box and a
// successful one shows nothing.
void present(QWidget* window, Updates* updates, const UpdateCheckResult& result) {
    switch (result.kind) {
    case UpdateCheckResult::Kind::Failed:
        showBox(window, QMessageBox::Critical, result);
        return;
    case UpdateCheckResult::Kind::NoUpdates:
        showBox(window, QMessageBox::Information, result);
        return;
    case UpdateCheckResult::Kind::UpdatesAvailable:
        if (userAgrees(window, result.text))
            present(window, updates, updates->startUpdater());
        return;
    case UpdateCheckResult::Kind::UpdaterStarted:
        return;
    }
}

} // namespace

void runUpdateCheck(QWidget* window, Updates* updates) {
    // Connected before the check starts, so even an immediate result is caught; with the window as
    // context, the connection ends when the window is destroyed.
    QObject::connect(updates, &Updates::signalCheckFinished, window,
                     [window, updates](const UpdateCheckResult& result) { present(window, updates, result); });
    updates->checkForUpdates();
}
