#pragma once

#include <QString>

namespace firmware {

// Text a device sent, fit for the log, a terminal and a saved log: every control character is shown as "?", except
// the line ends (LF, CR LF, and a CR that ends the text) and tabs.
QString shownDeviceText(const QString& text);

} // namespace firmware
