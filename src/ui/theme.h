#pragma once

#include <QString>

class QWidget;

// Registers the style sheet resources of this library; safe to call many times.
void initThemeResources();

// The whole text of a style sheet resource, decoded as Latin-1; empty when it cannot be read.
QString readStyleSheet(const QString& resourcePath);

inline const QString kApplicationStyleSheet = QStringLiteral(":/files/resources/style_sheet.qss");
inline const QString kSelectedButtonStyleSheet = QStringLiteral(":/files/resources/btn_selected.qss");

// The dynamic property that keeps a button's icon as it was before the first recolouring.
inline constexpr char kUntintedIconProperty[] = "iconaOriginaleNonTinta";

// Recolours the monochrome icons of all buttons below root to root's window-text colour; coloured icons stay.
void tintButtonIcons(QWidget* root);
