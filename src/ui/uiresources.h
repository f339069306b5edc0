#pragma once

// Registers the pictures, icons, texts and style sheets compiled into the user interface; safe to call many times
// and from any thread.
void initUiResources();
