#pragma once

// Registers the resources compiled into the static libraries; safe to call many times and from any thread.
void initKelvoraResources();
