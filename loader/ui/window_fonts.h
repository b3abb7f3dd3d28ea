// Fonts and text colours of the windows: the classic 16-colour names and a sans
// font at a pixel height.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace quilmet {

inline const QColor kGreen{0x00, 0x80, 0x00};
inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kPurple{0x80, 0x00, 0x80};
inline const QColor kTeal{0x00, 0x80, 0x80};
inline const QColor kRed{0xFF, 0x00, 0x00};
inline const QColor kBlack{0x00, 0x00, 0x00};

// A sans font whose characters are `pixel_height` pixels high.
QFont WindowFont(int pixel_height, bool bold);

// Sets the colour of the widget's text (labels, edits, buttons, combo boxes).
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace quilmet
