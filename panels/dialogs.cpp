#include "panels/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpinBox>

namespace panels {
namespace {

// "png" of "PNG image (*.png)".
QString suffixOf(const QString& filter) {
  const auto match = QRegularExpression(R"(\*\.(\w+))").match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The folder of the last file saved, for the next dialog to start in.
QString& last_folder() {
  static QString folder;
  return folder;
}

}  // namespace

void remember_save_folder(const QString& path) { last_folder() = QFileInfo(path).absolutePath(); }

void ask_save_path(QWidget* parent, const QString& title, const QString& name,
                   const QString& filters,
                   std::function<void(const QString& path, const QString& filter)> then) {
  auto* dialog = new QFileDialog(parent, title, name, filters);
  dialog->setObjectName("save_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setWindowModality(Qt::WindowModal);
  if (!last_folder().isEmpty()) dialog->setDirectory(last_folder());
  // A name typed without its suffix gets it before the dialog asks whether
  // to replace an existing file, so the question is about the file written.
  dialog->setDefaultSuffix(suffixOf(filters.section(";;", 0, 0)));
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                   [dialog](const QString& filter) { dialog->setDefaultSuffix(suffixOf(filter)); });
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                   [dialog, then = std::move(then)](const QString& path) {
                     if (!path.isEmpty()) then(path, dialog->selectedNameFilter());
                   });
  dialog->open();
}

void ask_figure_options(QWidget* parent, QSize size, bool offer_cursors,
                        std::function<void(QSize, bool)> then) {
  const bool png = !size.isEmpty();
  if (!png && !offer_cursors) return then(size, false);
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("png_size_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(png ? "PNG size" : "PDF");
  auto* form = new QFormLayout(dialog);
  auto* width = new QSpinBox(dialog);
  auto* height = new QSpinBox(dialog);
  for (auto* box : {width, height}) {
    box->setRange(16, largest_png_side);
    box->setSuffix(" px");
  }
  width->setValue(std::max(16, size.width()));
  height->setValue(std::max(16, size.height()));
  if (png) {
    form->addRow("Width", width);
    form->addRow("Height", height);
    // Drawn on the spot, a picture takes its time: the size is capped so
    // that the window never stalls for long, and the cap is said.
    auto* cap = new QLabel(QString("At most %1 px a side (%2 megapixels at most).")
                               .arg(largest_png_side)
                               .arg(largest_png_side * largest_png_side / 1000000),
                           dialog);
    cap->setObjectName("png_size_cap");
    form->addRow(cap);
  } else {
    width->hide();
    height->hide();
  }
  auto* cursors = new QCheckBox("Draw the cursors", dialog);
  cursors->setObjectName("draw_cursors");
  cursors->setChecked(false);
  if (offer_cursors) {
    form->addRow(cursors);
  } else {
    cursors->hide();
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(dialog, &QDialog::accepted, dialog, [=, then = std::move(then)] {
    then(png ? QSize(width->value(), height->value()) : QSize(), cursors->isChecked());
  });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

void show_warning(QWidget* parent, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // The keyboard goes to the box while it is open and back to the window
  // when it closes, with or without a window manager to see to it.
  if (parent) {
    QObject::connect(box, &QMessageBox::finished, parent, [parent] { parent->activateWindow(); });
  }
  box->open();
  box->activateWindow();
}

void save_as(QWidget* parent, const QString& title, const QString& name, const QString& filters,
             const QString& what, SaveFunction save,
             std::function<void(const QString& text, bool failed)> report) {
  ask_save_path(parent, title, name, filters,
                [parent, what, save = std::move(save), report = std::move(report)](
                    const QString& path, const QString&) {
                  QString error;
                  if (save(path, &error)) {
                    remember_save_folder(path);
                    report("Saved the " + what + ": " + path, false);
                    return;
                  }
                  const QString text = "Could not save the " + what + " to " + path + ": " + error;
                  report(text, true);
                  show_warning(parent, "Save", text);
                });
}

}  // namespace panels
