#pragma once

#include <QPalette>
#include <QString>

class QWidget;

// The whole text of a style sheet resource, decoded as Latin-1; empty when it cannot be read.
QString readStyleSheet(const QString& resourcePath);

inline const QString kApplicationStyleSheet = QStringLiteral(":/files/resources/style_sheet.qss");
inline const QString kSelectedButtonStyleSheet = QStringLiteral(":/files/resources/btn_selected.qss");

// The dynamic property that keeps a button's icon as it was before the first recolouring.
inline constexpr char kUntintedIconProperty[] = "iconaOriginaleNonTinta";

// Recolours the monochrome icons of all buttons below root to root's window-text colour; coloured icons stay.
// The disabled form of a recoloured icon is the same shape, faded, so a disabled button reads as disabled.
void tintButtonIcons(QWidget* root);

// The palettes of the View menu's "Light" and "Dark" themes.
QPalette lightPalette();
QPalette darkPalette();

// The background of a value that cannot be used: the palette's base colour with a red cast, so that the text
// colour still reads on it in light and dark palettes alike.
QColor refusedBackground(const QPalette& palette);
// The background of a value the user changed and has not sent yet: the palette's highlight cast over its base.
QColor editedBackground(const QPalette& palette);

// The text of a failure line ("ERROR: ", "CRITICAL: ") and of a warning line ("WARNING: "): the palette's text colour
// with a red or an amber cast, so that it stands out and still reads on the base colour of light and dark palettes.
QColor failureTextColour(const QPalette& palette);
QColor warningTextColour(const QPalette& palette);

// A progress bar with this property set to true shows a failed run: its groove takes the refused background and a
// failure-coloured outline, whatever its value.
inline constexpr char kFailedProgressProperty[] = "failed";

// Puts one of the theme names ("System", "Light", "Dark") into effect for the whole application. "System"
// hands the palette back to the desktop; any other name counts as "System".
void applyTheme(const QString& theme);

// Makes check boxes draw their indicator, and edit fields their outline, from the palette's text, base and
// highlight roles, so that they stay visible on dark palettes too; and makes every label and message box that was
// not told otherwise show its text as plain text, never as markup. Installed once for the application; later
// calls do nothing.
void installReadableStyle();
