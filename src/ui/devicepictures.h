#pragma once

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

// Device pictures for the table, decoded and scaled once per resource path and reused by every later scan.
class DevicePictures {
public:
    static constexpr QSize kPictureSize{90, 90};

    explicit DevicePictures(bool cacheEnabled = true)
        : caching(cacheEnabled) {}

    // The picture at path scaled to fit kPictureSize, aspect kept, smooth; a null pixmap when it does not load.
    QPixmap picture(const QString& path);
    static QPixmap loadScaled(const QString& path);

    void setCaching(bool enabled);
    int cachedCount() const { return cache.size(); }

private:
    bool caching;
    QHash<QString, QPixmap> cache;
};
