#include "bootimage.h"

#include "appresources.h"
#include "filereading.h"

namespace {

constexpr qint64 kMaxBootImageSize = 1024 * 1024; // the boot ROM loads into RAM; a larger file is no boot image

} // namespace

std::optional<QByteArray> readBootImage(const QString& path) {
    initKelvoraResources();
    return readWholeFile(path.isEmpty() ? kBootImageResource : path, kMaxBootImageSize);
}
