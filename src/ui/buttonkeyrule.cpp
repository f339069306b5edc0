/*
 * Decides what a key press does to a push button, either called from an existing eventFilter or
 * through a ButtonKeyRule installed on the buttons.
 */
#include "ui/buttonkeyrule.h"

#include <QKeyEvent>
#include <QPushButton>

bool applyButtonKeyRule(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        // Consumed, so that neither the button nor its dialog acts on the same press again.
        return true;
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

bool ButtonKeyRule::eventFilter(QObject* watched, QEvent* event) {
    return applyButtonKeyRule(watched, event) || QObject::eventFilter(watched, event);
}

void installButtonKeyRule(QWidget* root, QObject* filter) {
    // Buttons created below root after this call do not get the filter.
    const QList<QPushButton*> buttons = root->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->installEventFilter(filter);
}
