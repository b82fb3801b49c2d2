#include "plot/csv_export.h"

#include <QSaveFile>
#include <QStringList>
#include <charconv>
#include <string>
#include <vector>

#include "plot/plot_canvas.h"
#include "sim/vector_state.h"

namespace plot {
namespace {

QString csvField(const QString& s) {
  if (!s.contains(',') && !s.contains('"') && !s.contains('\n')) return s;
  QString quoted = s;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

void appendNumber(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest exact form
  out.append(buf, r.ptr);
}

}  // namespace

bool save_visible_csv(const PlotCanvas& canvas, const QString& path, QString* error) {
  QSaveFile file(path);
  auto fail = [&] {
    if (error) *error = file.errorString();
    return false;
  };
  if (!file.open(QIODevice::WriteOnly)) return fail();

  std::vector<const WaveformGraph*> columns;
  QStringList header{"Time in s"};
  for (int p = 0; p < canvas.panelCount(); ++p) {
    for (const auto* g : canvas.graphs(p)) {
      columns.push_back(g);
      header << csvField(g->name());
    }
  }
  std::string out = header.join(',').toStdString() + "\n";
  if (!columns.empty()) {
    const View v = canvas.view();
    const WaveformGraph* g0 = columns.front();
    const std::size_t first = g0->lowerIndex(v.x_lower), last = g0->upperIndex(v.x_upper);
    sim::clean_vector_state();
    for (std::size_t i = first; i < last; ++i) {
      appendNumber(out, g0->time()[i]);
      for (const auto* g : columns) {
        out += ',';
        appendNumber(out, g->values()[i]);
      }
      out += '\n';
      if (out.size() > (1 << 20)) {
        if (file.write(out.data(), static_cast<qint64>(out.size())) < 0) return fail();
        out.clear();
      }
    }
  }
  if (file.write(out.data(), static_cast<qint64>(out.size())) < 0) return fail();
  if (!file.commit()) return fail();
  return true;
}

}  // namespace plot
