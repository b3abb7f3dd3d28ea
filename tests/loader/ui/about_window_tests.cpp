// The About window and the window's pictures.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <set>
#include <stdexcept>

#include "ui/about_window.h"
#include "ui/application.h"
#include "ui/chip_picture.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

TEST(UsageText, HasItsSixtyOneLinesExactly) {
  const QStringList lines = UsageTextLines();
  ASSERT_EQ(lines.size(), 61);
  EXPECT_EQ(lines[0], QStringLiteral("Tento program je určen pro nekomerční účely a "));
  EXPECT_EQ(lines[6], QString(38, QLatin1Char('_')));
  EXPECT_EQ(lines[46], QString(41, QLatin1Char('_')));
  EXPECT_EQ(lines[21], QStringLiteral("\"číst  DATA\" - čtení z mikrokontroléru. Výstupem je "));
  EXPECT_EQ(lines[10], QStringLiteral("\"volat ZAVADĚČ\" / \"Ukončit ZAVADĚČ\" - Přihlášení "));
  EXPECT_EQ(lines[60], QStringLiteral("při špatném spojení."));
  // The lines that end with one blank, and only those.
  const std::set<int> with_blank = {1,  2,  3,  4,  5,  11, 12, 13, 16, 19, 22, 23, 24, 29,
                                    30, 31, 32, 34, 35, 36, 39, 42, 52, 56, 57, 58, 59, 60};
  for (int n = 1; n <= 61; ++n) {
    const QString& line = lines[n - 1];
    EXPECT_EQ(line.endsWith(QLatin1Char(' ')), with_blank.count(n) == 1) << "line " << n;
    EXPECT_FALSE(line.endsWith(QStringLiteral("  "))) << "line " << n;
  }
  for (int empty : {8, 10, 15, 18, 21, 26, 28, 38, 41, 44, 46, 48, 50, 54}) {
    EXPECT_TRUE(lines[empty - 1].isEmpty()) << "line " << empty;
  }
}

TEST(AboutWindow, ShowsTheTextCentredReadOnlyAndHidesOnZavrit) {
  TForm2 about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("Form2"));
  EXPECT_EQ(about.size(), QSize(427, 400));
  EXPECT_FALSE(about.isVisible());
  EXPECT_FALSE(about.isModal());
  EXPECT_EQ(about.Label1->text(), QStringLiteral("VELMOR 16"));
  EXPECT_EQ(about.Label1->font().pixelSize(), 32);
  EXPECT_FALSE(about.Label2->text().isEmpty());
  EXPECT_EQ(about.Button1->text(), QStringLiteral("Zavřít"));
  EXPECT_EQ(about.RichEdit1->geometry(), QRect(8, 72, 409, 273));
  EXPECT_TRUE(about.RichEdit1->isReadOnly());
  EXPECT_EQ(about.RichEdit1->toPlainText(), UsageTextLines().join(QLatin1Char('\n')));
  const QTextDocument* document = about.RichEdit1->document();
  EXPECT_EQ(document->blockCount(), 61);
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }

  about.ShowAbout();
  EXPECT_TRUE(about.isVisible());
  EXPECT_TRUE(about.isEnabled());
  about.Button1->click();
  EXPECT_FALSE(about.isVisible());
  EXPECT_FALSE(about.isEnabled());
  about.ShowAbout();
  EXPECT_TRUE(about.isVisible());
  EXPECT_TRUE(about.isEnabled());
}

using AboutFromMenuTest = WindowTest;

TEST_F(AboutFromMenuTest, OProgramuShowsTheWindowWithoutBlockingTheMainWindow) {
  TForm2 about;
  window->SetAboutWindow(&about);
  window->About1->trigger();
  EXPECT_TRUE(about.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(window->Button2->isEnabled());
}

TEST(ChipPicture, IsTheGivenSizeWithItsBackgroundTransparent) {
  const QImage picture = PaintChipPicture();
  EXPECT_EQ(picture.size(), QSize(108, 147));
  EXPECT_FALSE(picture.hasAlphaChannel());
  const QPixmap shown = TransparentFromBottomLeft(picture);
  const QImage mask = shown.mask().toImage();
  ASSERT_FALSE(mask.isNull());
  // The corner is see-through, the middle of the chip is not.
  const QImage shown_image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(shown_image.pixel(0, 146)), 0);
  EXPECT_EQ(qAlpha(shown_image.pixel(54, 73)), 255);
  // Some red arrow pixels.
  int red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  EXPECT_GT(red, 30);
  EXPECT_FALSE(MakeWindowIcon().pixmap(32, 32).isNull());
}

// An event handler that throws.
class ThrowingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
    return QObject::event(event);
  }
};

TEST(Application, ExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
  auto* application = dynamic_cast<QuilmetApplication*>(QCoreApplication::instance());
  ASSERT_NE(application, nullptr);
  std::vector<QString> reported;
  application->SetExceptionReporter([&](const QString& text) { reported.push_back(text); });
  ThrowingObject target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  application->SetExceptionReporter({});
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], QStringLiteral("handler failed"));
}

}  // namespace
}  // namespace quilmet::testing
