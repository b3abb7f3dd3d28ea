#include "ui/application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <exception>

#include "ui/chip_picture.h"

namespace quilmet {

QuilmetApplication::QuilmetApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("quilmet"));
  setWindowIcon(MakeWindowIcon());
  // Qt's file dialogs and standard buttons speak the windows' language whatever
  // the desktop's locale. Without the translation (not installed) they stay in
  // Qt's English.
  czech_qt_texts_ = qt_translation_.load(QStringLiteral("qtbase_cs"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                    installTranslator(&qt_translation_);
}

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
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text,
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace quilmet
