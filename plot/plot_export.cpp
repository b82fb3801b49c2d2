#include "plot/plot_export.h"

#include <qcustomplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageWriter>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTableWidget>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim/memory.h"

namespace plot {

bool save_png(QCustomPlot& plot, const QString& path, QSize size, QString* error) {
  // The picture is held three times while it is made (the drawing, the
  // image, the encoded file at worst): it must fit in what can be spared.
  const double needed = 3.0 * 4.0 * size.width() * size.height();
  if (const auto available = sim::available_memory()) {
    const double spare =
        static_cast<double>(*available) - sim::memory_margin(static_cast<double>(*available));
    if (needed > spare) {
      if (error) {
        *error = QString(
                     "a %1 \u00d7 %2 PNG needs %3 GB of memory while it is made, but only "
                     "%4 GB can be spared; choose a smaller size")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(needed / 1e9, 0, 'f', 1)
                     .arg(std::max(0.0, spare) / 1e9, 0, 'f', 1);
      }
      return false;
    }
  }
  // Laid out at the size asked, its text at the screen's size: a larger
  // picture shows more room, not bigger letters.
  QImage image = plot.toPixmap(size.width(), size.height(), 1.0).toImage();
  if (image.isNull()) {
    if (error) {
      *error = QString("not enough memory for a %1 \u00d7 %2 picture")
                   .arg(size.width())
                   .arg(size.height());
    }
    return false;
  }
  // Encoded in memory, then written: the encoder cannot say why a file
  // failed, and checks no short write.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
      if (error) *error = "the PNG could not be encoded: " + writer.errorString();
      return false;
    }
  }
  return save_bytes(path, bytes, error);
}

QByteArray pdf_bytes(QCustomPlot& plot, QSize size) {
  if (!size.isValid()) size = plot.size();
  const int w = std::max(1, size.width()), h = std::max(1, size.height());
  // The page is laid out at the screen's resolution, one device pixel to one
  // pixel of the figure: fonts given in points then take the same share of
  // the page as of the window. (At the writer's default 1200 dpi a 9 pt
  // label became 150 pixels tall in a 600-pixel-wide figure.)
  const int dpi = std::max(1, plot.logicalDpiX());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator("convsim");
    writer.setResolution(dpi);
    const QSizeF points(w * 72.0 / dpi, h * 72.0 / dpi);
    QPageLayout page(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    page.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(page);
    QCPPainter painter;
    if (!painter.begin(&writer)) return {};
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setWindow(0, 0, w, h);
    plot.toPainter(&painter, w, h);
    painter.end();
  }
  return bytes;
}

bool save_pdf(QCustomPlot& plot, const QString& path, QString* error, QSize size) {
  // Rendered in memory first: the PDF writer cannot say why a file failed.
  const QByteArray bytes = pdf_bytes(plot, size);
  if (bytes.isEmpty()) {
    if (error) *error = "the PDF could not be rendered";
    return false;
  }
  return save_bytes(path, bytes, error);
}

bool save_titled_chart(QCustomPlot& chart, const QStringList& title, const QFont& font,
                       const QString& path, QString* error, const std::function<void()>& relayout) {
  auto* element = new QCPTextElement(&chart, title.join('\n'), font);
  chart.plotLayout()->insertRow(0);
  chart.plotLayout()->addElement(0, 0, element);
  // Wide enough for the whole title, whose lines do not wrap.
  const QFontMetrics metrics(font);
  int title_width = 0;
  for (const QString& line : title)
    title_width = std::max(title_width, metrics.horizontalAdvance(line));
  const QSize size = chart.size().expandedTo(QSize(std::max(800, title_width + 40), 500));
  auto lay_out = [&] { relayout ? relayout() : chart.replot(); };
  const QSize old = chart.size();
  chart.resize(size);
  lay_out();
  // At that size whether or not the panel's layout let the chart take it.
  const bool ok = path.endsWith(".pdf", Qt::CaseInsensitive) ? save_pdf(chart, path, error, size)
                                                             : save_png(chart, path, size, error);
  chart.plotLayout()->remove(element);
  chart.plotLayout()->simplify();
  chart.resize(old);
  lay_out();
  return ok;
}

void fit_height(QTableWidget& table, int least_rows) {
  table.resizeRowsToContents();
  int height = table.horizontalHeader()->sizeHint().height() + 2 * table.frameWidth() + 2;
  int least = height;
  for (int i = 0; i < table.rowCount(); ++i) {
    height += table.rowHeight(i);
    if (i < least_rows) least = height;
  }
  table.setMinimumHeight(least);
  table.setMaximumHeight(height);
}

}  // namespace plot
