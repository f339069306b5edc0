#pragma once

class QEvent;
class QObject;
class QWidget;

// Return and Enter click the push button that has the focus; Space is swallowed because it is the scan
// shortcut. Returns true when the event was consumed.
bool applyButtonKeyRule(QObject* watched, QEvent* event);

// Installs filter on every push button below root.
void installButtonKeyRule(QWidget* root, QObject* filter);
