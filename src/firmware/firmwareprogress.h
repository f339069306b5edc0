#pragma once

// The firmware progress bar: 0, 50, 70, 80, 95 and 100 set it; any other value is added, modulo 101.
int nextFirmwareProgress(int current, int value);
