#include "ui/window_fonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <algorithm>

namespace quilmet {

namespace {

QStringList& Families() {
  static QStringList families = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                 QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
  return families;
}

}  // namespace

QStringList WindowFontFamilies() {
  return Families();
}

void SetWindowFontFamilies(const QStringList& families) {
  Families() = families;
}

QFont WindowFont(int pixel_height, bool bold) {
  QFont font;
  font.setFamilies(Families());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}

int TextWidth(const QFontMetrics& metrics, const QString& text) {
  const QRect ink = metrics.boundingRect(text);
  return std::max(metrics.horizontalAdvance(text), ink.right() + 1);
}

QFont FitFont(QFont font, const QStringList& texts, int width) {
  constexpr int kSmallest = 6;
  if (font.pixelSize() <= kSmallest) return font;
  for (int size = font.pixelSize(); size > kSmallest; --size) {
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    if (std::all_of(texts.begin(), texts.end(),
                    [&](const QString& text) { return TextWidth(metrics, text) <= width; })) {
      return font;
    }
  }
  font.setPixelSize(kSmallest);
  return font;
}

void SizeToText(QLabel* label) {
  const QFontMetrics metrics(label->font());
  const int margins =
      2 * label->margin() + label->contentsMargins().left() + label->contentsMargins().right();
  label->resize(TextWidth(metrics, label->text()) + margins,
                metrics.height() + 2 * label->margin() + label->contentsMargins().top() +
                    label->contentsMargins().bottom());
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
  }
  widget->setPalette(palette);
}

}  // namespace quilmet
