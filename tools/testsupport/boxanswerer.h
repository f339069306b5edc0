#pragma once

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

// Answers the message boxes that open while it lives: the first with `reply`, any later one with OK (or its
// only button), and remembers what each of them said.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok)
        : answer(reply) {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            details << box->informativeText();
            detailedTexts << box->detailedText();
            icons << box->icon();
            selectable << box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            formats << (label ? label->textFormat() : Qt::AutoText);
            QAbstractButton* button = box->button(titles.size() == 1 ? answer : QMessageBox::Ok);
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().constFirst();
            if (button)
                button->click();
        });
        timer.start(20);
    }

    // The texts once `count` boxes have come, or those there are after `timeoutMs`. Compared with the boxes a test
    // expects, a wrong box fails it as soon as it has come, and a missing one when the wait is over.
    QStringList awaitTexts(int count, int timeoutMs) {
        // Whether they all came shows in the caller's comparison.
        static_cast<void>(QTest::qWaitFor([this, count] { return texts.size() >= count; }, timeoutMs));
        return texts;
    }

    QStringList titles;
    QStringList texts;
    QStringList details; // the informative texts
    QStringList detailedTexts;
    QList<QMessageBox::Icon> icons;
    QList<bool> selectable;
    // How each box's label shows its text, as it was shown.
    QList<Qt::TextFormat> formats;

private:
    QMessageBox::StandardButton answer;
    QTimer timer;
};
