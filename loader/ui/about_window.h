// The About window: title, author line and the usage text of the main window.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTextEdit;

namespace quilmet {

// The usage text, one entry per line (61 lines, trailing blanks kept).
QStringList UsageTextLines();

}  // namespace quilmet

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the window without making it modal (the main window's "O programu").
  void ShowAbout();

  QTextEdit* RichEdit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

 public slots:
  // "Zavřít": hide, then disable.
  void Button1Click();
};

// The one About window of the program (created hidden at start).
extern TForm2* Form2;
