#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include "panels/plot_names.h"

class QWidget;

namespace plot {}  // namespace plot

namespace panels {

class JobRunner;

// The figure's files: what its toolbar's Save and CSV ask for. The figure as
// PNG or PDF, and the visible samples as CSV, written by a job of the
// window's runner (progress and Cancel once it takes long). What a save did,
// or why it failed, goes out through status().
class FigureSaves : public QObject {
  Q_OBJECT

 public:
  // Dialogs open over `parent`; with no runner, it keeps one of its own.
  FigureSaves(PlotCanvas* canvas, NavigationToolbar* toolbar, JobRunner* runner, QWidget* parent);

  // The figure as a PNG of the given size (laid out at it) or, for
  // a path ending in .pdf, as PDF. False when nothing was written.
  bool saveFigureTo(const QString& path, QSize png_size = {}, bool cursors = false);
  // The visible samples as CSV, by a job; status() says how it ended. False
  // when the job could not start because another runs.
  bool saveWaveformsTo(const QString& path);
  JobRunner* runner() const { return m_runner; }

 public slots:
  // Open the save dialogs, as the toolbar's buttons do.
  void saveFigure();
  void saveWaveforms();

 signals:
  void status(const QString& text, bool failed);

 private:
  PlotCanvas* m_canvas;
  NavigationToolbar* m_toolbar;
  JobRunner* m_runner;
  QWidget* m_parent;
};

}  // namespace panels
