#pragma once

#include <QObject>

class QWidget;

// Return and Enter click a focused push button once; Space is swallowed, because Space is the "New Scan"
// shortcut and must never press whatever button happens to hold the focus.
// Returns true when the event was consumed; call it from an eventFilter installed on the buttons.
bool applyButtonKeyRule(QObject* watched, QEvent* event);

// An event filter that applies the rule, for dialogs that have no eventFilter of their own.
class ButtonKeyRule : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs `filter` on every push button found anywhere below root.
void installButtonKeyRule(QWidget* root, QObject* filter);
