// The file dialogs of the main window, behind a small seam so that tests can
// supply file names without showing a dialog.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace quilmet {

// "desc|pattern|desc|pattern|..." (a trailing bar allowed, several patterns
// separated by ';') in the form Qt's dialogs take: "desc (pattern);;desc (pattern)".
QString ConvertDialogFilter(const QString& bar_filter);

// Picks an existing file to read.
class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  // The file picked, or nothing when cancelled. `filter` is in the bar form; its
  // first entry is selected.
  virtual std::optional<QString> Execute(QWidget* parent, const QString& filter) = 0;
};

// Picks a file name to write.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The name picked, or nothing when cancelled. An existing file is taken without
  // a question; `default_suffix` is added to a name typed without one.
  virtual std::optional<QString> Execute(QWidget* parent, const QString& filter,
                                         const QString& default_suffix) = 0;
};

// Qt's own dialogs (not the desktop's, so they behave alike everywhere).
class QtOpenFileDialog : public OpenFileDialog {
 public:
  std::optional<QString> Execute(QWidget* parent, const QString& filter) override;
};

class QtSaveFileDialog : public SaveFileDialog {
 public:
  std::optional<QString> Execute(QWidget* parent, const QString& filter,
                                 const QString& default_suffix) override;
};

}  // namespace quilmet
