#include "plot/navigation_toolbar.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "plot/csv_export.h"
#include "plot/plot_canvas.h"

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

}  // namespace

NavigationToolbar::NavigationToolbar(PlotCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_bar(new QToolBar(this)) {
  setObjectName("toolbar");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(m_bar);
  m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_bar->setIconSize(QSize(16, 16));

  QToolBar* target = m_bar;
  auto add = [&](QStyle::StandardPixmap icon, const QString& text, const QString& tip,
                 QList<QKeySequence> keys) {
    QAction* a = target->addAction(style()->standardIcon(icon), text);
    a->setShortcuts(keys);
    // Keys act while the figure (or this toolbar) has the focus, so they
    // never take letters typed into the form.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_canvas->addAction(a);
    QStringList names;
    for (const auto& k : keys) names << k.toString(QKeySequence::NativeText);
    a->setToolTip(QString("%1 (%2)").arg(tip, names.join(", ")));
    return a;
  };
  m_home = add(QStyle::SP_DirHomeIcon, "Home", "Back to the first view",
               {QKeySequence(Qt::Key_H), QKeySequence(Qt::Key_Home)});
  m_back = add(QStyle::SP_ArrowBack, "Back", "Back to the previous view",
               {QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Backspace),
                QKeySequence(Qt::ALT | Qt::Key_Left)});
  m_forward = add(QStyle::SP_ArrowForward, "Forward", "Forward to the next view",
                  {QKeySequence(Qt::Key_V), QKeySequence(Qt::ALT | Qt::Key_Right)});
  m_bar->addSeparator();
  m_pan = add(QStyle::SP_ArrowUp, "Pan",
              "Pan: drag to move the view; the wheel zooms time, Shift+wheel the values",
              {QKeySequence(Qt::Key_P)});
  m_zoom = add(QStyle::SP_FileDialogContentsView, "Zoom",
               "Zoom to rectangle: drag a rectangle to zoom into", {QKeySequence(Qt::Key_O)});
  m_pan->setCheckable(true);
  m_zoom->setCheckable(true);
  m_bar->addSeparator();
  QAction* save = add(QStyle::SP_DialogSaveButton, "Save", "Save the figure as PNG or PDF",
                      {QKeySequence(QKeySequence::Save)});
  QAction* csv =
      add(QStyle::SP_FileIcon, "CSV", "Save the waveforms in the visible time window as CSV",
          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
  // Second row: measurements and the readout under the pointer.
  auto* measure_bar = new QToolBar(this);
  measure_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  measure_bar->setIconSize(QSize(16, 16));
  rows->addWidget(measure_bar);
  target = measure_bar;
  m_measure = add(QStyle::SP_FileDialogDetailedView, "Measure",
                  "Measure: click for cursor A, Shift+click or right-click for cursor B, arrow "
                  "keys step A (Shift: B); statistics of the visible window",
                  {QKeySequence(Qt::Key_M)});
  m_measure->setCheckable(true);
  m_whole = add(QStyle::SP_BrowserReload, "Whole periods",
                "Cut the statistics window to a whole number of supply periods",
                {QKeySequence(Qt::Key_W)});
  m_whole->setCheckable(true);
  m_whole->setEnabled(false);
  measure_bar->addSeparator();
  m_readout = new QLabel(this);
  m_readout->setObjectName("readout");
  m_readout->setContentsMargins(6, 0, 6, 0);
  measure_bar->addWidget(m_readout);

  connect(m_home, &QAction::triggered, m_canvas, &PlotCanvas::home);
  connect(m_back, &QAction::triggered, m_canvas, &PlotCanvas::back);
  connect(m_forward, &QAction::triggered, m_canvas, &PlotCanvas::forward);
  connect(m_pan, &QAction::triggered, this, [this] { choose(m_pan); });
  connect(m_zoom, &QAction::triggered, this, [this] { choose(m_zoom); });
  connect(save, &QAction::triggered, this, &NavigationToolbar::saveFigure);
  connect(csv, &QAction::triggered, this, &NavigationToolbar::saveWaveforms);
  connect(m_measure, &QAction::toggled, m_whole, &QAction::setEnabled);
  connect(m_canvas, &PlotCanvas::historyChanged, this, &NavigationToolbar::refresh);
  connect(m_canvas, &PlotCanvas::pointerMoved, m_readout, &QLabel::setText);
  refresh();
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
    if (!m_canvas->savePdfFile(path)) report(path, "the figure");
    return;
  }
  if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
  QSize size = m_canvas->size();
  if (!askPngSize(this, size)) return;
  if (!m_canvas->savePngFile(path, size.width(), size.height())) report(path, "the figure");
}

void NavigationToolbar::saveWaveforms() {
  QString path = QFileDialog::getSaveFileName(this, "Save the visible waveforms", "waveforms.csv",
                                              "CSV file (*.csv)");
  if (path.isEmpty()) return;
  if (!path.endsWith(".csv", Qt::CaseInsensitive)) path += ".csv";
  QString error;
  if (!save_visible_csv(*m_canvas, path, &error)) report(path + ": " + error, "the waveforms");
}

void NavigationToolbar::report(const QString& path, const QString& what) {
  QMessageBox::warning(this, "Save", QString("Could not save %1 to\n%2").arg(what, path));
}

}  // namespace plot
