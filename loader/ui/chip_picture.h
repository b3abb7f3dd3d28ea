// The window's pictures, drawn by code: the 28-pin chip beside the job buttons
// and the window icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

class QPainter;

namespace quilmet {

// A 108 x 147 picture in 24-bit colour of a 28-pin DIL chip with red arrows at MCLR (pin
// 1) and at the serial pins TX and RX (pins 17, 18), on a plain background.
QImage PaintChipPicture();

// Draws that picture, background excepted, with `painter` in the picture's own
// 108 x 147 coordinates; scaled, it makes the program's icons at any size.
void DrawChipPicture(QPainter& painter);

// The picture with every pixel of its bottom-left pixel's colour made transparent.
QPixmap TransparentFromBottomLeft(const QImage& picture);

// A 32 x 32 icon in the 16 colours of the classic palette: a chip with an arrow.
QIcon MakeWindowIcon();

}  // namespace quilmet
