#include "ui/application.h"

#include <QMessageBox>
#include <exception>

namespace quilmet {

QuilmetApplication::QuilmetApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void QuilmetApplication::ReportException(const QString& text) {
  if (reporter_) {
    reporter_(text);
  } else {
    ShowExceptionBox(text);
  }
}

bool QuilmetApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ReportException(QStringLiteral("Unknown exception"));
  }
  return false;
}

void ShowExceptionBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace quilmet
