#include "ui/devicepictures.h"

QPixmap DevicePictures::loadScaled(const QString& path) {
    QPixmap pixmap;
    if (path.isEmpty() || !pixmap.load(path))
        return {};
    return pixmap.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap DevicePictures::picture(const QString& path) {
    if (!caching)
        return loadScaled(path);
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return found.value();
    const QPixmap scaled = loadScaled(path);
    cache.insert(path, scaled);
    return scaled;
}

void DevicePictures::setCaching(bool enabled) {
    caching = enabled;
    if (!enabled)
        cache.clear();
}
