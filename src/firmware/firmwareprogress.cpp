#include "firmware/firmwareprogress.h"

int nextFirmwareProgress(int current, int value) {
    switch (value) {
    case 0:
    case 50:
    case 70:
    case 80:
    case 95:
    case 100:
        return value;
    default:
        return (current + value) % 101;
    }
}
