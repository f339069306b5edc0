// Built against each widget-free library: it must not compile, since no widget header is reachable there.
#include <QWidget>

int main() {
    QWidget window;
    return 0;
}
