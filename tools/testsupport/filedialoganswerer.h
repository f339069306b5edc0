#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

// Runs `open`, which opens a modal file dialog, and answers that dialog with `path`; true when it was answered.
// For widget tests on the offscreen platform, where Qt's own dialog is used.
inline bool answerFileDialog(const QString& path, const std::function<void()>& open) {
    bool answered = false;
    QTimer::singleShot(100, qApp, [&answered, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
        answered = true;
    });
    open();
    return answered;
}
