#pragma once

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

// Device pictures for the table, decoded and scaled once per resource path and reused by every later scan.
class DevicePictures {
public:
    // The list's pictures: small ones keep its rows at 48 px, large ones are the View menu's choice.
    static constexpr QSize kSmallPictureSize{44, 44};
    static constexpr QSize kLargePictureSize{90, 90};

    explicit DevicePictures(bool cacheEnabled = true)
        : caching(cacheEnabled) {}

    // The picture at path scaled to fit pictureSize(), aspect kept, smooth, sharp at the screen's pixel ratio; a
    // null pixmap when it does not load.
    QPixmap picture(const QString& path);
    static QPixmap loadScaled(const QString& path, const QSize& size, qreal pixelRatio = 1);

    // Pictures of another size from now on; the cached ones are dropped.
    void setPictureSize(const QSize& size);
    QSize pictureSize() const { return size; }

    void setCaching(bool enabled);
    int cachedCount() const { return cache.size(); }

private:
    bool caching;
    QSize size = kSmallPictureSize;
    QHash<QString, QPixmap> cache;
};
