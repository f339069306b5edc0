/*
 * Registers the compiled-in resources once, even when several threads ask at the same time.
 */
#include "ui/uiresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function is static instead.
static void registerUiResources() {
    Q_INIT_RESOURCE(styles);
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(texts);
}

void initUiResources() {
    static std::once_flag once;
    std::call_once(once, registerUiResources);
}
