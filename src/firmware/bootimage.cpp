#include "firmware/bootimage.h"

#include "core/filereading.h"

#include <mutex>

static void registerBootImage() {
    Q_INIT_RESOURCE(bootimage);
}

namespace {

constexpr qint64 kMaxBootImageSize = 1024 * 1024; // the boot ROM loads into RAM; a larger file is no boot image

} // namespace

std::optional<QByteArray> readBootImage(const QString& path) {
    static std::once_flag once;
    std::call_once(once, registerBootImage);
    return readWholeFile(path.isEmpty() ? kBootImageResource : path, kMaxBootImageSize);
}
