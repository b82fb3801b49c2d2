/*
 * Turns the toolbar's two save actions into files: a dialog gives the path, the suffix is settled,
 * and a second method writes and reports through status(), with a warning box if writing failed.
 * The figure is drawn and written before its method returns, so its result is final. The waveforms
 * go to the job runner instead, and how they ended is known only in the callback passed to run().
 * Both writing methods take a plain path, so they also work without the dialogs.
 */
#include "panels/figure_saves.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <memory>

#include "panels/csv_export.h"
#include "panels/dialogs.h"
#include "panels/format.h"
#include "panels/job.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

namespace panels {
namespace {

// Decimal megabytes, with two places below 10 MB: 1,234,567 bytes give "1.23 MB", 12,345,678 give
// "12 MB".
QString megabytes(std::uint64_t bytes) {
  return QString::number(static_cast<double>(bytes) / 1e6, 'f', bytes < 10'000'000 ? 2 : 0) + " MB";
}

}  // namespace

FigureSaves::FigureSaves(PlotCanvas* canvas, NavigationToolbar* toolbar, JobRunner* runner,
                         QWidget* parent)
    : QObject(parent), m_canvas(canvas), m_toolbar(toolbar), m_runner(runner), m_parent(parent) {
  if (!m_runner) {
    // Its dialog over the window, and gone with this.
    m_runner = new JobRunner(parent);
    m_runner->setParent(this);
  }
  connect(toolbar->saveAction(), &QAction::triggered, this, &FigureSaves::saveFigure);
  connect(toolbar->csvAction(), &QAction::triggered, this, &FigureSaves::saveWaveforms);
}

void FigureSaves::saveFigure() {
  ask_save_path(
      m_parent, "Save the figure", "figure.png", "PNG image (*.png);;PDF document (*.pdf)",
      [this](QString path, const QString& filter) {
        // A suffix in the path outranks the filter: "a.pdf" is a PDF even under the PNG filter.
        // The filter decides for any other ending, so "a.svg" under the PDF filter becomes
        // "a.svg.pdf".
        const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive) ||
                         (!path.endsWith(".png", Qt::CaseInsensitive) && filter.startsWith("PDF"));
        if (pdf && !path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
        if (!pdf && !path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
        // An empty size marks a PDF; if no cursors are placed either, there is nothing to ask and
        // the save follows at once.
        ask_figure_options(
            m_parent, pdf ? QSize() : m_canvas->size(), m_toolbar->cursorsPlaced(),
            [this, path](QSize size, bool cursors) { saveFigureTo(path, size, cursors); });
      });
}

bool FigureSaves::saveFigureTo(const QString& path, QSize png_size, bool cursors) {
  QString error;
  const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive);
  // Callers may leave the size out: a PNG then takes the canvas's own. A PDF is saved without
  // using it.
  if (png_size.isEmpty()) png_size = m_canvas->size();
  const bool ok = pdf ? m_canvas->savePdfFile(path, &error, cursors)
                      : m_canvas->savePngFile(path, png_size, &error, cursors);
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  if (!ok) {
    const QString text = QString("Could not save the figure to %1: %2").arg(where, error);
    emit status(text, true);
    show_warning(m_parent, "Save", text);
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

void FigureSaves::saveWaveforms() {
  ask_save_path(m_parent, "Save the visible waveforms", "waveforms.csv", "CSV file (*.csv)",
                [this](QString path, const QString&) {
                  if (!path.endsWith(".csv", Qt::CaseInsensitive)) path += ".csv";
                  saveWaveformsTo(path);
                });
}

// True means only that the job was handed over; a write that fails later shows up in status().
bool FigureSaves::saveWaveformsTo(const QString& path) {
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
  // Shared by both lambdas, so the outcome lives until the later one is gone, even if this object
  // goes first.
  auto out = std::make_shared<Outcome>();
  // Built here and not in the job, since visible_table has to run on the GUI thread.
  const CsvTable table = visible_table(*m_canvas);
  const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  m_runner->run(
      "Writing the CSV file",
      [out, table, path](const base::Control& control) {
        out->ok = write_csv(table, path, &out->error, &out->result, control);
      },
      [this, guard = QPointer(this), out, where](const Job& job) {
        if (!guard) return;
        // An error of the job itself is folded into the outcome, so the checks below handle it
        // like a failed write.
        if (job.error()) {
          out->ok = false;
          out->error = failure_in_words(job, "the CSV file");
        }
        // Tested before the general failure, so that a cancel brings no warning box. It matches
        // the exact text "cancelled"; any other wording would be reported as a failure.
        if (!out->ok && out->error == "cancelled") {
          emit status("CSV cancelled; no file was written.", false);
          return;
        }
        if (!out->ok) {
          const QString text =
              QString("Could not save the waveforms to %1: %2").arg(where, out->error);
          emit status(text, true);
          show_warning(m_parent, "Save", text);
          return;
        }
        remember_save_folder(where);
        emit status(QString("Saved %1 (%2) of the visible samples as CSV: %3")
                        .arg(counted(out->result.rows, "row"), megabytes(out->result.bytes), where),
                    false);
      });
  return true;
}

}  // namespace panels
