// quilmet's application object: the window system's event loop, plus the box
// that reports an exception escaping an event handler, after which the window
// goes on.
#pragma once

#include <QApplication>
#include <functional>

namespace quilmet {

class QuilmetApplication : public QApplication {
 public:
  // Shows an exception's text (window's thread).
  using ExceptionReporter = std::function<void(const QString& text)>;

  QuilmetApplication(int& argc, char** argv);

  // Tests replace the box; an empty function restores it.
  void SetExceptionReporter(ExceptionReporter reporter) { reporter_ = std::move(reporter); }
  void ReportException(const QString& text);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  ExceptionReporter reporter_;
};

// The application's standard box for an exception: its text, the application's
// title, one OK button.
void ShowExceptionBox(const QString& text);

}  // namespace quilmet
