/*
 * Registers four Qt resource collections at most once per process.
 */
#include "appresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE does not work inside a namespace.
static void registerFiles() {
    Q_INIT_RESOURCE(files);
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(texts);
}

void initKelvoraResources() {
    static std::once_flag once;
    std::call_once(once, registerFiles);
}
