// Fonts and text colours of the windows: the classic 16-colour names, a sans
// font at a pixel height, and captions that fit their controls whatever sans
// font the desktop has.
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

class QFontMetrics;
class QLabel;
class QWidget;

namespace quilmet {

inline const QColor kGreen{0x00, 0x80, 0x00};
inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kPurple{0x80, 0x00, 0x80};
inline const QColor kTeal{0x00, 0x80, 0x80};
inline const QColor kRed{0xFF, 0x00, 0x00};
inline const QColor kBlack{0x00, 0x00, 0x00};

// The families the windows ask for, the first one present is used: Liberation
// Sans (Arial's metrics, close to the narrow face the windows were laid out
// for), then DejaVu Sans and the desktop's sans. Tests set one family to check
// the windows with it; windows made afterwards use it.
QStringList WindowFontFamilies();
void SetWindowFontFamilies(const QStringList& families);

// A sans font whose characters are `pixel_height` pixels high.
QFont WindowFont(int pixel_height, bool bold);

// Pixels the text takes on a line: its advance, or its ink where that reaches
// further.
int TextWidth(const QFontMetrics& metrics, const QString& text);

// `font`, or the same font a pixel smaller at a time (down to 6 px), until each
// of `texts` fits `width` pixels.
QFont FitFont(QFont font, const QStringList& texts, int width);

// A label that sizes itself to its text, from its top-left corner (call again
// after changing its text or font).
void SizeToText(QLabel* label);

// Sets the colour of the widget's text (labels, edits, buttons, combo boxes).
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace quilmet
