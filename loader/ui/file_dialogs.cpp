#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace quilmet {

QString ConvertDialogFilter(const QString& bar_filter) {
  const QStringList parts = bar_filter.split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i];
    QString patterns = parts[i + 1];
    if (description.isEmpty() && patterns.isEmpty()) continue;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the last parenthesised group of an entry; a
    // description that already ends with them is used as it stands.
    const QString tail = QLatin1Char('(') + patterns + QLatin1Char(')');
    if (description.endsWith(tail)) {
      entries << description;
    } else {
      entries << description + QLatin1Char(' ') + tail;
    }
  }
  return entries.join(QStringLiteral(";;"));
}

namespace {

std::optional<QString> RunDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

void PrepareDialog(QFileDialog& dialog, const QString& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  const QStringList filters = ConvertDialogFilter(filter).split(QStringLiteral(";;"));
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
}

}  // namespace

std::optional<QString> QtOpenFileDialog::Execute(QWidget* parent, const QString& filter) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  PrepareDialog(dialog, filter);
  return RunDialog(dialog);
}

std::optional<QString> QtSaveFileDialog::Execute(QWidget* parent, const QString& filter,
                                                 const QString& default_suffix) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDefaultSuffix(default_suffix);
  PrepareDialog(dialog, filter);
  return RunDialog(dialog);
}

}  // namespace quilmet
