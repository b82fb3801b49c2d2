#include "plot/navigation_toolbar.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "plot/csv_export.h"
#include "plot/format.h"
#include "plot/plot_canvas.h"
#include "plot/progress.h"

namespace plot {
namespace {

// Asks for the size of a PNG, starting from the figure's own.
bool askPngSize(QWidget* parent, QSize& size) {
  QDialog dialog(parent);
  dialog.setWindowTitle("PNG size");
  auto* form = new QFormLayout(&dialog);
  auto* width = new QSpinBox(&dialog);
  auto* height = new QSpinBox(&dialog);
  for (auto* box : {width, height}) {
    box->setRange(16, 16000);
    box->setSuffix(" px");
  }
  width->setValue(size.width());
  height->setValue(size.height());
  form->addRow("Width", width);
  form->addRow("Height", height);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  size = QSize(width->value(), height->value());
  return true;
}

QString megabytes(std::uint64_t bytes) {
  return QString::number(static_cast<double>(bytes) / 1e6, 'f', bytes < 10'000'000 ? 2 : 0) +
         " MB";
}

}  // namespace

NavigationToolbar::NavigationToolbar(PlotCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_bar(new QToolBar(this)) {
  setObjectName("toolbar");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(m_bar);
  // Icons, with the name and key in each tooltip, so that one row holds
  // every tool at the figure's width.
  m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_bar->setIconSize(QSize(18, 18));

  auto make = [&](QStyle::StandardPixmap icon, const QString& text) {
    return new QAction(style()->standardIcon(icon), text, this);
  };
  m_home = add(make(QStyle::SP_DirHomeIcon, "Home"), "Home: back to the first view",
               {QKeySequence(Qt::Key_H), QKeySequence(Qt::Key_Home)});
  m_back = add(make(QStyle::SP_ArrowBack, "Back"), "Back to the previous view",
               {QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Backspace),
                QKeySequence(Qt::ALT | Qt::Key_Left)});
  m_forward = add(make(QStyle::SP_ArrowForward, "Forward"), "Forward to the next view",
                  {QKeySequence(Qt::Key_V), QKeySequence(Qt::ALT | Qt::Key_Right)});
  m_bar->addSeparator();
  m_pan = add(make(QStyle::SP_ArrowUp, "Pan"),
              "Pan: drag to move the view; the wheel zooms time, Shift+wheel the values",
              {QKeySequence(Qt::Key_P)});
  m_zoom = add(make(QStyle::SP_FileDialogContentsView, "Zoom"),
               "Zoom to rectangle: drag a rectangle to zoom into", {QKeySequence(Qt::Key_O)});
  m_pan->setCheckable(true);
  m_zoom->setCheckable(true);
  m_bar->addSeparator();
  m_save = add(make(QStyle::SP_DialogSaveButton, "Save"), "Save the figure as PNG or PDF",
               {QKeySequence(QKeySequence::Save)});
  m_csv = add(make(QStyle::SP_FileIcon, "CSV"),
              "CSV: save the samples in the visible time window",
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
  m_bar->addSeparator();
  m_measure = add(make(QStyle::SP_FileDialogDetailedView, "Measure"),
                  "Measure: click for cursor A, Shift+click or right-click for cursor B, arrow "
                  "keys step A (Shift: B); statistics of the visible window",
                  {QKeySequence(Qt::Key_M)});
  m_measure->setCheckable(true);
  m_whole = add(make(QStyle::SP_BrowserReload, "Whole periods"),
                "Whole periods: cut the statistics window to a whole number of periods",
                {QKeySequence(Qt::Key_W)});
  m_whole->setCheckable(true);
  m_whole->setEnabled(false);
  m_spectrum = add(make(QStyle::SP_MediaVolume, "Spectrum"),
                   "Spectrum: harmonics, THD and figures of merit of the visible whole periods",
                   {QKeySequence(Qt::Key_F)});
  m_spectrum->setCheckable(true);
  m_tools_end = m_bar->addSeparator();
  m_readout = new QLabel(this);
  m_readout->setObjectName("readout");
  m_readout->setContentsMargins(6, 0, 6, 0);
  m_readout->setMinimumWidth(m_readout->fontMetrics().horizontalAdvance(
      "t = -00.0000 ms   y = -000.00 V"));
  m_bar->addWidget(m_readout);

  connect(m_home, &QAction::triggered, m_canvas, &PlotCanvas::home);
  connect(m_back, &QAction::triggered, m_canvas, &PlotCanvas::back);
  connect(m_forward, &QAction::triggered, m_canvas, &PlotCanvas::forward);
  connect(m_pan, &QAction::triggered, this, [this] { choose(m_pan); });
  connect(m_zoom, &QAction::triggered, this, [this] { choose(m_zoom); });
  connect(m_save, &QAction::triggered, this, &NavigationToolbar::saveFigure);
  connect(m_csv, &QAction::triggered, this, &NavigationToolbar::saveWaveforms);
  connect(m_measure, &QAction::toggled, m_whole, &QAction::setEnabled);
  connect(m_canvas, &PlotCanvas::historyChanged, this, &NavigationToolbar::refresh);
  connect(m_canvas, &PlotCanvas::pointerMoved, m_readout, &QLabel::setText);
  refresh();
}

QAction* NavigationToolbar::add(QAction* a, const QString& tip, const QList<QKeySequence>& keys) {
  a->setShortcuts(keys);
  // Keys act while the figure (or this toolbar) has the focus, so they
  // never take letters typed into the form.
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_canvas->addAction(a);
  QStringList names;
  for (const auto& k : keys) names << k.toString(QKeySequence::NativeText);
  a->setToolTip(QString("%1 (%2)").arg(tip, names.join(", ")));
  m_bar->insertAction(m_tools_end ? m_tools_end : nullptr, a);
  if (auto* button = m_bar->widgetForAction(a)) {
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(a->text());
  }
  return a;
}

QAction* NavigationToolbar::addTool(QAction* action) {
  const QString tip = action->toolTip();
  return add(action, tip, action->shortcuts());
}

void NavigationToolbar::refresh() {
  m_back->setEnabled(m_canvas->history().canBack());
  m_forward->setEnabled(m_canvas->history().canForward());
}

void NavigationToolbar::choose(QAction* mode) {
  // Pan and Zoom exclude each other; pressing the active one turns it off.
  QAction* other = mode == m_pan ? m_zoom : m_pan;
  if (mode->isChecked()) other->setChecked(false);
  m_canvas->setMode(m_pan->isChecked()    ? PlotCanvas::Mode::pan
                    : m_zoom->isChecked() ? PlotCanvas::Mode::zoom
                                          : PlotCanvas::Mode::none);
}

void NavigationToolbar::saveFigure() {
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, "Save the figure", "figure.png",
                                              "PNG image (*.png);;PDF document (*.pdf)", &filter);
  if (path.isEmpty()) return;
  const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive) ||
                   (!path.endsWith(".png", Qt::CaseInsensitive) && filter.startsWith("PDF"));
  if (pdf) {
    if (!path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
    saveFigureTo(path);
    return;
  }
  if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
  QSize size = m_canvas->size();
  if (!askPngSize(this, size)) return;
  saveFigureTo(path, size);
}

bool NavigationToolbar::saveFigureTo(const QString& path, QSize png_size) {
  QString error;
  const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive);
  if (png_size.isEmpty()) png_size = m_canvas->size();
  const bool ok =
      pdf ? m_canvas->savePdfFile(path, &error) : m_canvas->savePngFile(path, png_size, &error);
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  if (!ok) {
    const QString text = QString("Could not save the figure to %1: %2").arg(where, error);
    emit status(text, true);
    QMessageBox::warning(this, "Save", text);
    return false;
  }
  emit status(pdf ? QString("Saved the figure as PDF: %1").arg(where)
                  : QString("Saved the figure, %1 \u00d7 %2 px: %3")
                        .arg(png_size.width())
                        .arg(png_size.height())
                        .arg(where),
              false);
  return true;
}

void NavigationToolbar::saveWaveforms() {
  QString path = QFileDialog::getSaveFileName(this, "Save the visible waveforms", "waveforms.csv",
                                              "CSV file (*.csv)");
  if (path.isEmpty()) return;
  if (!path.endsWith(".csv", Qt::CaseInsensitive)) path += ".csv";
  saveWaveformsTo(path);
}

bool NavigationToolbar::saveWaveformsTo(const QString& path) {
  const CsvTable table = visible_table(*m_canvas);
  QString error;
  CsvResult result;
  bool ok = false;
  run_with_progress(window(), "Writing the CSV file\u2026", [&](const std::atomic<bool>& cancel) {
    ok = write_csv(table, path, &error, &result, &cancel);
  });
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  if (!ok && error == "cancelled") {
    emit status("CSV cancelled; no file was written.", false);
    return false;
  }
  if (!ok) {
    const QString text = QString("Could not save the waveforms to %1: %2").arg(where, error);
    emit status(text, true);
    QMessageBox::warning(this, "Save", text);
    return false;
  }
  emit status(QString("Saved %1 rows (%2) of the visible samples as CSV: %3")
                  .arg(grouped(result.rows),
                       megabytes(result.bytes), where),
              false);
  return true;
}

}  // namespace plot
