#include "bootimage.h"

#include "appresources.h"

#include <QFile>

namespace {

constexpr qint64 kMaxBootImageSize = 1024 * 1024; // the boot ROM loads into RAM; a larger file is no boot image

} // namespace

std::optional<QByteArray> readBootImage(const QString& path) {
    initKelvoraResources();
    QFile file(path.isEmpty() ? kBootImageResource : path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBootImageSize)
        return std::nullopt;
    QByteArray image = file.read(kMaxBootImageSize + 1);
    if (file.error() != QFileDevice::NoError || image.size() > kMaxBootImageSize)
        return std::nullopt;
    return image;
}
