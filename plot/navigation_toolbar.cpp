#include "plot/navigation_toolbar.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "plot/csv_export.h"
#include "plot/dialogs.h"
#include "plot/format.h"
#include "plot/icons.h"
#include "plot/job.h"
#include "plot/plot_canvas.h"

namespace plot {
namespace {

QString megabytes(std::uint64_t bytes) {
  return QString::number(static_cast<double>(bytes) / 1e6, 'f', bytes < 10'000'000 ? 2 : 0) + " MB";
}

}  // namespace

NavigationToolbar::NavigationToolbar(PlotCanvas* canvas, QWidget* parent, JobRunner* runner)
    : QWidget(parent),
      m_canvas(canvas),
      m_runner(runner ? runner : new JobRunner(this)),
      m_bar(new QToolBar(this)) {
  setObjectName("toolbar");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(m_bar);
  // Icons, with the name and key in each tooltip, so that one row holds
  // every tool at the figure's width.
  m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_bar->setIconSize(QSize(18, 18));

  auto make = [&](Icon which, const QString& text) { return new QAction(icon(which), text, this); };
  m_home = add(make(Icon::home, "Home"), "Home: back to the first view",
               {QKeySequence(Qt::Key_H), QKeySequence(Qt::Key_Home)});
  m_back = add(make(Icon::back, "Back"), "Back to the previous view",
               {QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Backspace),
                QKeySequence(Qt::ALT | Qt::Key_Left)});
  m_forward = add(make(Icon::forward, "Forward"), "Forward to the next view",
                  {QKeySequence(Qt::Key_V), QKeySequence(Qt::ALT | Qt::Key_Right)});
  m_bar->addSeparator();
  m_pan = add(make(Icon::pan, "Pan"),
              "Pan: drag to move the view; the wheel zooms time, Shift+wheel the values",
              {QKeySequence(Qt::Key_P)});
  m_zoom = add(make(Icon::zoom, "Zoom"), "Zoom to rectangle: drag a rectangle to zoom into",
               {QKeySequence(Qt::Key_O)});
  m_pan->setCheckable(true);
  m_zoom->setCheckable(true);
  m_bar->addSeparator();
  // Their keys belong to the window (File menu), so they work wherever the
  // focus is.
  m_save = add(make(Icon::save, "Save"), "Save the figure as PNG or PDF (Ctrl+Alt+S)", {});
  m_csv = add(make(Icon::csv, "CSV"),
              "CSV: save the samples in the visible time window (Ctrl+Alt+E)", {});
  m_bar->addSeparator();
  m_measure = add(make(Icon::measure, "Measure"),
                  "Measure: click for cursor A, Shift+click or right-click for cursor B, arrow "
                  "keys step A (Shift: B); statistics of the visible window",
                  {QKeySequence(Qt::Key_M)});
  m_measure->setCheckable(true);
  m_whole = add(make(Icon::whole_periods, "Whole periods"),
                "Whole periods: cut the statistics window to a whole number of periods",
                {QKeySequence(Qt::Key_W)});
  m_whole->setCheckable(true);
  m_whole->setEnabled(false);
  m_spectrum = add(make(Icon::spectrum, "Spectrum"),
                   "Spectrum: harmonics, THD and figures of merit of the visible whole periods",
                   {QKeySequence(Qt::Key_F)});
  m_spectrum->setCheckable(true);
  m_tools_end = m_bar->addSeparator();
  m_readout = new QLabel(this);
  m_readout->setObjectName("readout");
  m_readout->setContentsMargins(6, 0, 6, 0);
  m_readout->setMinimumWidth(
      m_readout->fontMetrics().horizontalAdvance("t = -00.0000 ms   y = -000.00 V"));
  m_bar->addWidget(m_readout);

  connect(m_home, &QAction::triggered, m_canvas, &PlotCanvas::home);
  connect(m_back, &QAction::triggered, m_canvas, &PlotCanvas::back);
  connect(m_forward, &QAction::triggered, m_canvas, &PlotCanvas::forward);
  connect(m_pan, &QAction::triggered, this, [this] { choose(m_pan); });
  connect(m_zoom, &QAction::triggered, this, [this] { choose(m_zoom); });
  connect(m_save, &QAction::triggered, this, &NavigationToolbar::saveFigure);
  connect(m_csv, &QAction::triggered, this, &NavigationToolbar::saveWaveforms);
  connect(m_measure, &QAction::toggled, m_whole, &QAction::setEnabled);
  connect(m_measure, &QAction::toggled, this, [this](bool on) {
    if (!on || (!m_pan->isChecked() && !m_zoom->isChecked())) return;
    m_pan->setChecked(false);
    m_zoom->setChecked(false);
    m_canvas->setMode(PlotCanvas::Mode::none);
    emit status("Measure: click a panel for cursor A, Shift+click for B; pan and zoom are off.",
                false);
  });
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
  // Pan, Zoom and Measure's clicks exclude each other; pressing the active
  // one turns it off.
  QAction* other = mode == m_pan ? m_zoom : m_pan;
  if (mode->isChecked()) {
    other->setChecked(false);
    m_measure->setChecked(false);
  }
  m_canvas->setMode(m_pan->isChecked()    ? PlotCanvas::Mode::pan
                    : m_zoom->isChecked() ? PlotCanvas::Mode::zoom
                                          : PlotCanvas::Mode::none);
  // The status line follows the mode.
  emit status(m_pan->isChecked() ? QString("Pan: drag a panel to move the view; P turns it off.")
              : m_zoom->isChecked()
                  ? QString("Zoom: drag a rectangle on a panel to zoom into it; O turns it off.")
                  : QString("Pan and zoom are off: the wheel still zooms about the pointer."),
              false);
}

void NavigationToolbar::saveFigure() {
  ask_save_path(
      this, "Save the figure", "figure.png", "PNG image (*.png);;PDF document (*.pdf)",
      [this](QString path, const QString& filter) {
        const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive) ||
                         (!path.endsWith(".png", Qt::CaseInsensitive) && filter.startsWith("PDF"));
        if (pdf && !path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
        if (!pdf && !path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
        ask_figure_options(
            this, pdf ? QSize() : m_canvas->size(), cursorsPlaced(),
            [this, path](QSize size, bool cursors) { saveFigureTo(path, size, cursors); });
      });
}

bool NavigationToolbar::cursorsPlaced() const {
  const QCPLayer* layer = m_canvas->layer("cursors");
  if (!layer || !layer->visible()) return false;
  for (const QCPLayerable* item : layer->children()) {
    if (item->visible()) return true;
  }
  return false;
}

bool NavigationToolbar::saveFigureTo(const QString& path, QSize png_size, bool cursors) {
  QString error;
  const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive);
  if (png_size.isEmpty()) png_size = m_canvas->size();
  const bool ok = pdf ? m_canvas->savePdfFile(path, &error, cursors)
                      : m_canvas->savePngFile(path, png_size, &error, cursors);
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  if (!ok) {
    const QString text = QString("Could not save the figure to %1: %2").arg(where, error);
    emit status(text, true);
    show_warning(this, "Save", text);
    return false;
  }
  remember_save_folder(path);
  emit status(pdf ? QString("Saved the figure as PDF: %1").arg(where)
                  : QString("Saved the figure, %1 \u00d7 %2 px: %3")
                        .arg(png_size.width())
                        .arg(png_size.height())
                        .arg(where),
              false);
  return true;
}

void NavigationToolbar::saveWaveforms() {
  ask_save_path(this, "Save the visible waveforms", "waveforms.csv", "CSV file (*.csv)",
                [this](QString path, const QString&) {
                  if (!path.endsWith(".csv", Qt::CaseInsensitive)) path += ".csv";
                  saveWaveformsTo(path);
                });
}

bool NavigationToolbar::saveWaveformsTo(const QString& path) {
  if (m_runner->busy()) {
    emit status(QString("CSV refused: %1 is under way; try again when it has finished.")
                    .arg(m_runner->what().toLower()),
                true);
    return false;
  }
  // The job owns what it reads: the table shares the waveforms.
  struct Outcome {
    QString error;
    CsvResult result;
    bool ok = false;
  };
  auto out = std::make_shared<Outcome>();
  const CsvTable table = visible_table(*m_canvas);
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  m_runner->run(
      "Writing the CSV file",
      [out, table, path](const base::Control& control) {
        out->ok = write_csv(table, path, &out->error, &out->result, control);
      },
      [this, guard = QPointer(this), out, where](const Job& job) {
        if (!guard) return;
        if (job.error()) {
          out->ok = false;
          try {
            std::rethrow_exception(job.error());
          } catch (const std::exception& e) {
            out->error = in_words(e, "the CSV file");
          } catch (...) {
            out->error = "unknown failure";
          }
        }
        if (!out->ok && out->error == "cancelled") {
          emit status("CSV cancelled; no file was written.", false);
          return;
        }
        if (!out->ok) {
          const QString text =
              QString("Could not save the waveforms to %1: %2").arg(where, out->error);
          emit status(text, true);
          show_warning(this, "Save", text);
          return;
        }
        remember_save_folder(where);
        emit status(QString("Saved %1 (%2) of the visible samples as CSV: %3")
                        .arg(counted(out->result.rows, "row"), megabytes(out->result.bytes), where),
                    false);
      });
  return true;
}

}  // namespace plot
