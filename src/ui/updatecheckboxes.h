#pragma once

class QWidget;
class Updates;

// Runs the check and shows how it ended in message boxes over `window`: the error or the information, or the
// question whether to upgrade, and then starts the updater if the user agrees.
void runUpdateCheck(QWidget* window, Updates* updates);
