#include "ui/dialog.h"
#include "ui_dialog.h"

#include "ui/theme.h"
#include "ui/uiresources.h"

Dialog::Dialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog) {
    initUiResources();
    ui->setupUi(this);
    ui->textEdit->viewport()->setCursor(Qt::ArrowCursor);
    // A closed text window is not shown again: each menu use opens a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
}

Dialog::~Dialog() {
    delete ui;
}

void Dialog::setText(const QString& text) {
    ui->textEdit->setPlainText(text);
}

void Dialog::setTitle(const QString& title) {
    setWindowTitle(title);
}

QString readTextResource(const QString& path) {
    initUiResources();
    // The texts are read like the style sheets: whole, as Latin-1, empty when missing.
    return readStyleSheet(path);
}

Dialog* showTextDialog(QWidget* parent, const TextDialogSource& source) {
    const QString text = readTextResource(source.resource);
    auto* dialog = new Dialog(parent);
    dialog->setText(text);
    dialog->setTitle(source.title);
    dialog->setModal(false);
    dialog->show();
    return dialog;
}
