// quilmet's application object: the window system's event loop, Qt's own texts
// (dialogs, box buttons) in Czech like the windows, plus the box that reports an
// exception escaping an event handler, after which the window goes on.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <functional>

namespace quilmet {

// The application's title: the standard exception box carries it. It is not
// made the display name, which the window system would append to every window
// title.
inline constexpr char kApplicationTitle[] = "PIC16F876/PIC16F877 loader";

class QuilmetApplication : public QApplication {
 public:
  // Shows an exception's text (window's thread).
  using ExceptionReporter = std::function<void(const QString& text)>;

  QuilmetApplication(int& argc, char** argv);

  // Tests replace the box; an empty function restores it.
  void SetExceptionReporter(ExceptionReporter reporter) { reporter_ = std::move(reporter); }
  void ReportException(const QString& text);

  // Whether Qt's Czech translation was found and is in use.
  bool CzechQtTexts() const { return czech_qt_texts_; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  ExceptionReporter reporter_;
  QTranslator qt_translation_;
  bool czech_qt_texts_ = false;
};

// The application's standard box for an exception: its text, the application's
// title, one OK button.
void ShowExceptionBox(const QString& text);

}  // namespace quilmet
