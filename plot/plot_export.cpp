#include "plot/plot_export.h"

#include <qcustomplot.h>

#include <QHeaderView>
#include <QImageWriter>
#include <QTableWidget>
#include <cmath>

namespace plot {

bool save_png(QCustomPlot& plot, const QString& path, QSize size, QString* error) {
  const double scale = plot.width() > 0 ? static_cast<double>(size.width()) / plot.width() : 1.0;
  const int w = std::max(1, static_cast<int>(std::lround(size.width() / scale)));
  const int h = std::max(1, static_cast<int>(std::lround(size.height() / scale)));
  QImage image = plot.toPixmap(w, h, scale).toImage();
  if (image.size() != size) {
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QImageWriter writer(path, "png");
  if (writer.write(image)) return true;
  if (error) *error = writer.errorString();
  return false;
}

bool save_pdf(QCustomPlot& plot, const QString& path, QString* error) {
  // Ask the file system first: the PDF writer says only that it failed.
  QFile probe(path);
  const bool existed = probe.exists();
  if (!probe.open(QIODevice::WriteOnly)) {
    if (error) *error = probe.errorString();
    return false;
  }
  probe.close();
  if (plot.savePdf(path)) return true;
  if (!existed) probe.remove();
  if (error) *error = "the PDF writer failed";
  return false;
}

void fit_height(QTableWidget& table) {
  table.resizeRowsToContents();
  int height = table.horizontalHeader()->sizeHint().height() + 2 * table.frameWidth() + 2;
  for (int i = 0; i < table.rowCount(); ++i) height += table.rowHeight(i);
  table.setFixedHeight(height);
}

}  // namespace plot
