// Every caption of both windows fits its control with the fonts a Linux desktop
// has: Liberation Sans (Arial's metrics, what ./run installs) and DejaVu Sans.
// Each font is loaded from its file, and the windows are made with it alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bootloader/simulated_channel.h"
#include "jobs/job_texts.h"
#include "link/bootloader_link.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/window_fonts.h"

namespace quilmet::testing {
namespace {

struct FontCase {
  const char* name;  // for the test's name
  const char* family;
  const char* regular_file;
  const char* bold_file;
  // The windows were drawn for this font's widths: every font keeps its size.
  bool designed_widths;
};

void PrintTo(const FontCase& font, std::ostream* out) {
  *out << font.family;
}

const FontCase kFonts[] = {
    {"Liberation", "Liberation Sans",
     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
     "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", true},
    {"DejaVu", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", false},
};

// The pixels a line of text covers: its advance, or its ink where that reaches
// further.
int LineWidth(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
}

class WindowTextFitTest : public ::testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override {
    for (const char* file : {GetParam().regular_file, GetParam().bold_file}) {
      const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
      ASSERT_NE(id, -1) << file << " is missing (./run installs it)";
      font_ids_.push_back(id);
      ASSERT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(family())) << file;
    }
    saved_families_ = WindowFontFamilies();
    SetWindowFontFamilies({family()});
    window_ = std::make_unique<TForm1>(link_);
    about_ = std::make_unique<TForm2>();
    window_->show();
    about_->ShowAbout();
    QApplication::processEvents();
  }

  void TearDown() override {
    about_.reset();
    window_.reset();
    SetWindowFontFamilies(saved_families_);
    for (int id : font_ids_) QFontDatabase::removeApplicationFont(id);
  }

  QString family() const { return QString::fromLatin1(GetParam().family); }

  // The text fits the label's box in both directions, in the font under test.
  void ExpectLabelFits(const QLabel* label) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(QFontInfo(label->font()).family(), family());
    const QRect box = label->contentsRect();
    EXPECT_LE(LineWidth(label->font(), label->text()), box.width()) << label->text().toStdString();
    EXPECT_LE(QFontMetrics(label->font()).height(), box.height()) << label->text().toStdString();
  }

  void ExpectCaptionFits(const QPushButton* button, const QString& caption) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(QFontInfo(button->font()).family(), family());
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = caption;
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    EXPECT_LE(LineWidth(button->font(), caption), room.width()) << caption.toStdString();
    EXPECT_LE(QFontMetrics(button->font()).height(), room.height()) << caption.toStdString();
  }

  bootloader_sim::SimulatedBootloaderBoard board_;
  BootloaderLink link_{board_.channel(), board_.clock()};
  std::unique_ptr<TForm1> window_;
  std::unique_ptr<TForm2> about_;

 private:
  std::vector<int> font_ids_;
  QStringList saved_families_;
};

TEST_P(WindowTextFitTest, EveryLabelOfBothWindowsHoldsItsText) {
  std::set<std::string> main_labels;
  for (const QLabel* label : window_->findChildren<QLabel*>()) {
    if (label == window_->Image1) continue;  // the picture
    ExpectLabelFits(label);
    main_labels.insert(label->objectName().toStdString());
  }
  EXPECT_EQ(main_labels, (std::set<std::string>{"Label1", "Label2", "Label3", "Label4", "Label5"}));
  std::set<std::string> about_labels;
  for (const QLabel* label : about_->findChildren<QLabel*>()) {
    ExpectLabelFits(label);
    about_labels.insert(label->objectName().toStdString());
  }
  EXPECT_EQ(about_labels, (std::set<std::string>{"Label1", "Label2"}));

  // The labels that size themselves keep their place; the others their box.
  EXPECT_EQ(window_->Label1->pos(), QPoint(12, 0));
  EXPECT_EQ(window_->Label5->pos(), QPoint(252, 148));
  EXPECT_EQ(about_->Label1->pos(), QPoint(128, 8));
  EXPECT_EQ(about_->Label2->pos(), QPoint(128, 48));
  EXPECT_EQ(window_->Label4->geometry(), QRect(256, 128, 29, 17));
  EXPECT_EQ(window_->Label2->geometry(), QRect(356, 208, 113, 17));
  EXPECT_EQ(window_->Label3->geometry(), QRect(355, 248, 113, 17));
  // "status:" ends before the status field begins.
  EXPECT_LT(window_->Label1->geometry().right(), window_->Edit1->x());
  EXPECT_LT(window_->Label5->geometry().right(), window_->Edit6->x());
  if (GetParam().designed_widths) {
    EXPECT_EQ(window_->Label2->font().pixelSize(), 13);
    EXPECT_EQ(window_->Label3->font().pixelSize(), 13);
    EXPECT_EQ(window_->Label4->font().pixelSize(), 11);
  }
}

TEST_P(WindowTextFitTest, EveryButtonHoldsEachOfItsCaptions) {
  for (const QPushButton* button : window_->findChildren<QPushButton*>()) {
    ExpectCaptionFits(button, button->text());
    if (GetParam().designed_widths && button->font().pixelSize() > 0) {
      EXPECT_GE(button->font().pixelSize(), 11) << button->objectName().toStdString();
    }
  }
  for (const char* caption :
       {job_texts::kCallCaption, job_texts::kCallCaptionAfterQuit, job_texts::kQuitCaption}) {
    ExpectCaptionFits(window_->Button2, QString::fromUtf8(caption));
  }
  if (GetParam().designed_widths) {
    EXPECT_EQ(window_->Button2->font().pixelSize(), 19);
  }
  ExpectCaptionFits(about_->Button1, about_->Button1->text());
}

TEST_P(WindowTextFitTest, EveryStatusTextFitsTheStatusField) {
  const QLineEdit* edit = window_->Edit1;
  EXPECT_EQ(QFontInfo(edit->font()).family(), family());
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  // The field's text area, less the two pixels a line edit keeps on each side.
  const int room =
      edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - 4;
  for (const char* text :
       {job_texts::kClosed, job_texts::kCalling, job_texts::kPortUnavailable, job_texts::kReady,
        job_texts::kNoAnswer, job_texts::kWritingProgram, job_texts::kWritingData,
        job_texts::kReading, job_texts::kBadRange, job_texts::kOutputWriteFailed}) {
    EXPECT_LE(LineWidth(edit->font(), QString::fromUtf8(text)), room) << text;
  }
}

TEST_P(WindowTextFitTest, TheUsageTextNeedsNoSidewaysScrolling) {
  QTextEdit* text = about_->RichEdit1;
  EXPECT_EQ(QFontInfo(text->font()).family(), family());
  EXPECT_TRUE(text->verticalScrollBar()->isVisible());
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(text->horizontalScrollBar()->isVisible());
  int widest = 0;
  for (const QString& line : UsageTextLines())
    widest = std::max(widest, LineWidth(text->font(), line));
  EXPECT_LE(widest, text->viewport()->width());
  if (GetParam().designed_widths) {
    EXPECT_EQ(text->font().pixelSize(), 16);
  }
  // A smaller font only where the lines need it, and not smaller than that.
  EXPECT_GE(text->font().pixelSize(), 12);
}

INSTANTIATE_TEST_SUITE_P(Fonts, WindowTextFitTest, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quilmet::testing
