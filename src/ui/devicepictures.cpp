/*
 * Loads pictures and scales them to the current size, keeping each result by its path while
 * caching is on.
 */
#include "ui/devicepictures.h"

#include <QGuiApplication>

QPixmap DevicePictures::loadScaled(const QString& path, const QSize& size, qreal pixelRatio) {
    QPixmap pixmap;
    if (path.isEmpty() || !pixmap.load(path))
        return {};
    // As many pixels as the screen shows in that room, so a scaled screen gets no blurred picture.
    QPixmap scaled = pixmap.scaled(size * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // At a ratio of 2, a 44 by 44 room gets up to 88 by 88 pixels; this makes them still take up
    // 44 by 44.
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}

QPixmap DevicePictures::picture(const QString& path) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    if (!caching)
        return loadScaled(path, size, ratio);
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return found.value();
    const QPixmap scaled = loadScaled(path, size, ratio);
    // A null pixmap is kept too, so a path that fails to load is not tried again until the cache
    // is cleared.
    cache.insert(path, scaled);
    return scaled;
}

void DevicePictures::setPictureSize(const QSize& pictureSize) {
    if (pictureSize == size)
        return;
    size = pictureSize;
    // The key is the path alone, so old entries would be returned in the wrong size.
    cache.clear();
}

void DevicePictures::setCaching(bool enabled) {
    caching = enabled;
    if (!enabled)
        cache.clear();
}
