#include "ui/chip_picture.h"

#include <QBitmap>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace quilmet {

namespace {

// Geometry of the chip in the 108 x 147 picture.
constexpr int kBodyLeft = 36;
constexpr int kBodyRight = 72;
constexpr int kBodyTop = 6;
constexpr int kBodyBottom = 140;
constexpr int kPinsPerSide = 14;
constexpr int kPinLength = 6;
constexpr int kPinWidth = 4;

const QColor kBackground(255, 255, 255);
const QColor kBody(40, 40, 44);
const QColor kPin(176, 176, 184);
const QColor kArrow(220, 0, 0);

// Vertical centre of the pin at `row` (0 = top) on either side.
int PinCentreY(int row) {
  const double pitch = double(kBodyBottom - kBodyTop) / kPinsPerSide;
  return kBodyTop + int(pitch * (row + 0.5));
}

// A red arrow whose tip is at (tip_x, y), pointing left (towards smaller x) when
// `points_left`.
void DrawArrow(QPainter& painter, int tip_x, int y, bool points_left) {
  const int direction = points_left ? 1 : -1;  // from the tip towards the tail
  const int head = 7;
  const int tail = 22;
  painter.setPen(QPen(kArrow, 2));
  painter.drawLine(tip_x + direction * head, y, tip_x + direction * tail, y);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kArrow);
  QPolygon triangle;
  triangle << QPoint(tip_x, y) << QPoint(tip_x + direction * head, y - 4)
           << QPoint(tip_x + direction * head, y + 4);
  painter.drawPolygon(triangle);
}

}  // namespace

void DrawChipPicture(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);

  // Pins: 1..14 down the left side, 15..28 up the right side.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kPin);
  for (int row = 0; row < kPinsPerSide; ++row) {
    const int y = PinCentreY(row) - kPinWidth / 2;
    painter.drawRect(kBodyLeft - kPinLength, y, kPinLength, kPinWidth);
    painter.drawRect(kBodyRight, y, kPinLength, kPinWidth);
  }

  // Body with the notch at the top and the pin-1 dot.
  painter.setBrush(kBody);
  painter.drawRoundedRect(
      QRect(kBodyLeft, kBodyTop, kBodyRight - kBodyLeft, kBodyBottom - kBodyTop), 2, 2);
  painter.setBrush(kBackground);
  const int middle = (kBodyLeft + kBodyRight) / 2;
  painter.drawEllipse(QPoint(middle, kBodyTop), 5, 5);
  painter.setBrush(QColor(120, 120, 128));
  painter.drawEllipse(QPoint(kBodyLeft + 6, kBodyTop + 12), 2, 2);

  // The type name along the body.
  painter.save();
  painter.setPen(QColor(230, 230, 230));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(9);
  font.setBold(true);
  painter.setFont(font);
  painter.translate(middle, (kBodyTop + kBodyBottom) / 2);
  painter.rotate(90);
  painter.drawText(QRect(-60, -7, 120, 14), Qt::AlignCenter, QStringLiteral("PIC16F876"));
  painter.restore();

  // MCLR (pin 1, top left), TX and RX (pins 17 and 18: third and fourth from the
  // bottom on the right).
  DrawArrow(painter, kBodyLeft - kPinLength - 1, PinCentreY(0), false);
  DrawArrow(painter, kBodyRight + kPinLength + 1, PinCentreY(kPinsPerSide - 3), true);
  DrawArrow(painter, kBodyRight + kPinLength + 1, PinCentreY(kPinsPerSide - 4), true);
}

QImage PaintChipPicture() {
  // 24-bit colour in the painter's native layout (no conversion on the way).
  QImage picture(108, 147, QImage::Format_RGB32);
  picture.fill(kBackground);
  QPainter painter(&picture);
  DrawChipPicture(painter);
  painter.end();
  return picture;
}

QPixmap TransparentFromBottomLeft(const QImage& picture) {
  QPixmap pixmap = QPixmap::fromImage(picture);
  if (picture.isNull()) return pixmap;
  const QColor key = picture.pixelColor(0, picture.height() - 1);
  pixmap.setMask(QBitmap::fromImage(picture.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
  return pixmap;
}

QIcon MakeWindowIcon() {
  // Only colours of the 16-colour palette: black, grey, silver, white, red.
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(192, 192, 192));
  for (int row = 0; row < 5; ++row) {
    painter.drawRect(6, 5 + row * 5, 3, 2);
    painter.drawRect(21, 5 + row * 5, 3, 2);
  }
  painter.setBrush(QColor(0, 0, 0));
  painter.drawRect(9, 2, 12, 28);
  painter.setBrush(QColor(128, 128, 128));
  painter.drawRect(11, 4, 2, 2);
  painter.setBrush(QColor(255, 0, 0));
  QPolygon arrow;
  arrow << QPoint(24, 11) << QPoint(29, 6) << QPoint(29, 16);
  painter.drawPolygon(arrow);
  painter.drawRect(29, 10, 3, 3);
  painter.end();
  return QIcon(QPixmap::fromImage(icon));
}

}  // namespace quilmet
