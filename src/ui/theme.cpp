#include "theme.h"

#include <QAbstractButton>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <mutex>

static void registerStyleSheets() {
    Q_INIT_RESOURCE(styles);
}

void initThemeResources() {
    static std::once_flag once;
    std::call_once(once, registerStyleSheets);
}

QString readStyleSheet(const QString& resourcePath) {
    initThemeResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

namespace {

bool isMonochrome(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) == 0)
                continue;
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                return false;
        }
    }
    return true;
}

void tintButton(QAbstractButton* button, const QColor& colour) {
    if (!button->property(kUntintedIconProperty).isValid()) {
        if (button->icon().isNull())
            return;
        button->setProperty(kUntintedIconProperty, button->icon());
    }
    const QIcon original = button->property(kUntintedIconProperty).value<QIcon>();
    if (original.isNull())
        return;
    const QList<QSize> sizes = original.availableSizes(QIcon::Normal, QIcon::Off);
    const QSize size = sizes.isEmpty() ? button->iconSize() : sizes.first();
    if (!size.isValid())
        return;
    QPixmap pixmap = original.pixmap(size, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull() || !isMonochrome(pixmap))
        return;

    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
    painter.end();
    button->setIcon(QIcon(pixmap));
}

} // namespace

void tintButtonIcons(QWidget* root) {
    if (!root)
        return;
    const QColor colour = root->palette().brush(root->palette().currentColorGroup(), QPalette::WindowText).color();
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons)
        tintButton(button, colour);
}
