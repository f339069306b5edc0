#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class Dialog;
}

// Read-only text window with the company logo beneath, used for the changelog, the about text and the
// supported-devices list.
class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    void setText(const QString& text);
    void setTitle(const QString& title);

private:
    Ui::Dialog* ui;
};

struct TextDialogSource {
    QString resource;
    QString title;
};

namespace TextDialogs {
inline const TextDialogSource changelog{QStringLiteral(":/otherFiles/changelog_public.md"),
                                        QStringLiteral("Changelog")};
inline const TextDialogSource about{QStringLiteral(":/files/resources/about"), QStringLiteral("About")};
inline const TextDialogSource supportedDevices{QStringLiteral(":/files/resources/supported_devices"),
                                               QStringLiteral("Supported Devices")};
} // namespace TextDialogs

// The whole resource decoded as Latin-1; empty when it cannot be read.
QString readTextResource(const QString& path);

// A new non-modal Dialog owned by parent showing the source's text as written; it is deleted when closed.
Dialog* showTextDialog(QWidget* parent, const TextDialogSource& source);
