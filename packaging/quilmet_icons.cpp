// Renders quilmet's icons for the hicolor theme from the window's own pictures:
//   quilmet-icons <output dir>
// writes <output dir>/<N>x<N>/apps/quilmet.png for every size the theme's
// menus and panels ask for. Up to 32 pixels it is the window icon (drawn for
// 32 x 32 pixels, so it stays sharp in a panel); from 48 pixels up it is the
// chip picture beside the job buttons, on a white tile.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "ui/chip_picture.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kWindowIconSize = 32;
constexpr int kPictureWidth = 108;
constexpr int kPictureHeight = 147;

QImage WindowIconAt(int size) {
  const QImage icon = quilmet::MakeWindowIcon().pixmap(kWindowIconSize, kWindowIconSize).toImage();
  if (size == kWindowIconSize) return icon;
  return icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ChipPictureAt(int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The tile: white with a grey rim, so that the icon shows on dark panels too.
  const double margin = size / 32.0;
  const QRectF tile(margin, margin, size - 2 * margin, size - 2 * margin);
  QPainterPath outline;
  outline.addRoundedRect(tile, size / 8.0, size / 8.0);
  painter.setPen(QPen(QColor(150, 150, 156), size / 64.0));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawPath(outline);
  // The picture, centred in the tile at the largest scale that fits it.
  const double scale = (tile.height() - 2 * margin) / kPictureHeight;
  painter.translate(size / 2.0 - scale * kPictureWidth / 2,
                    size / 2.0 - scale * kPictureHeight / 2);
  painter.scale(scale, scale);
  quilmet::DrawChipPicture(painter);
  painter.end();
  return icon.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quilmet-icons <output dir>\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (const int size : kSizes) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + QStringLiteral("/quilmet.png");
    const QImage icon = size <= kWindowIconSize ? WindowIconAt(size) : ChipPictureAt(size);
    if (!QDir().mkpath(folder) || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "quilmet-icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
