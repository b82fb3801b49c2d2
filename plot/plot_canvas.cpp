#include "plot/plot_canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/harmonics.h"
#include "analysis/statistics.h"
#include "plot/anchored_legend.h"
#include "plot/plot_export.h"
#include "plot/straight_line.h"

namespace plot {
namespace {

// The first colours of the usual cycle of scientific plots; each panel
// starts over, and none has more lines than this.
const QColor line_colours[] = {QColor("#1f77b4"), QColor("#ff7f0e"), QColor("#2ca02c"),
                               QColor("#d62728"), QColor("#9467bd")};

void styleAxis(QCPAxis* axis) {
  axis->grid()->setVisible(true);
  axis->grid()->setPen(QPen(QColor("#666666"), 0, Qt::DotLine));
  axis->grid()->setZeroLinePen(Qt::NoPen);
  axis->grid()->setSubGridVisible(false);
}

// Which of the figure's lines the run's converter draws for its settings,
// panel by panel.
std::vector<std::vector<bool>> drawn_lines(const sim::SimState& state, const FigureLayout& layout) {
  const sim::ConverterSpec* c = state.converter();
  std::vector<std::vector<bool>> out;
  for (const PanelSpec& panel : layout.panels) {
    std::vector<bool>& lines = out.emplace_back();
    for (const LineSpec& line : panel.lines) {
      lines.push_back(!c || !c->draws || c->draws(line.key, state.settings));
    }
  }
  return out;
}

// Whether the run has instants where its load's current died, to mark.
bool has_extinctions(const sim::SimState& state) {
  return state.load && !state.load->extinctions.empty();
}

QCPRange padded(double lo, double hi) {
  if (!(std::isfinite(lo) && std::isfinite(hi))) return {-1, 1};
  if (lo == hi) {
    const double d = lo == 0 ? 1 : std::fabs(lo) * 0.05;
    return {lo - d, hi + d};
  }
  const double m = (hi - lo) * 0.05;
  return {lo - m, hi + m};
}

}  // namespace

PlotCanvas* PlotCanvas::create(std::shared_ptr<const sim::SimState> run, QWidget* parent) {
  if (!run || !check(*run)) return nullptr;
  FigureLayout layout = figure_layout(*run);
  return new PlotCanvas(std::move(run), std::move(layout), parent);
}

bool PlotCanvas::check(const sim::SimState& state) {
  const FigureLayout layout = figure_layout(state);
  if (layout.panels.empty()) return false;
  if (!state.time) throw std::runtime_error("there is no time grid to plot against");
  const std::size_t n = state.time->size();
  for (const auto& p : layout.panels) {
    for (const auto& s : p.lines) {
      const sim::Series& values = state.amplitude(s.slot);
      const std::string what = "\"" + s.name + "\" (amplitude" + std::to_string(s.slot) + ")";
      if (!values) throw std::runtime_error(what + " has not been simulated");
      if (values->size() != n) {
        throw std::runtime_error(what + " holds " + std::to_string(values->size()) +
                                 " samples but the time grid has " + std::to_string(n));
      }
    }
  }
  return true;
}

PlotCanvas::PlotCanvas(std::shared_ptr<const sim::SimState> run, FigureLayout layout,
                       QWidget* parent)
    : QCustomPlot(parent) {
  setObjectName("canvas");
  // Tick labels take the widget's locale; every other number on the figure
  // (legends, the mean, the readout) is written with a point, and so are the
  // entries, so the ticks use the point too.
  setLocale(QLocale::c());
  setBackground(Qt::white);
  setAutoAddPlottableToLegend(false);
  setInteractions(QCP::iRangeZoom);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  build(std::move(run), std::move(layout));
  replot();
}

void PlotCanvas::setSimulation(std::shared_ptr<const sim::SimState> run, bool keep_view) {
  if (!run) throw std::runtime_error("there is no run to show");
  const sim::SimState& state = *run;
  if (!check(state)) throw std::runtime_error("there is no figure for this converter");
  const View before = view();
  const std::size_t panels_before = m_panels.size();
  const bool zoomed = keep_view && before != homeView();
  FigureLayout layout = figure_layout(state);
  if (refillable(state, layout)) {
    refill(std::move(run));
  } else {
    // Everything of the old figure goes: lines, items (mean line, cursors),
    // panels with their axes and legends; but a line over values the new
    // run shares with the old one (a live frame's supply) keeps its pyramid.
    Pyramids kept;
    auto in_new_run = [&](const sim::Series& values) {
      for (int k = 1; k <= state.slotCount(); ++k) {
        if (state.amplitude(k) == values) return true;
      }
      return false;
    };
    if (state.time == m_time) {
      for (const auto& panel : m_graphs) {
        for (WaveformGraph* g : panel) {
          if (in_new_run(g->series())) kept.emplace_back(g->series(), g->takePyramid());
        }
      }
    }
    clearItems();
    clearPlottables();
    plotLayout()->clear();
    delete m_margins;
    m_panels.clear();
    m_graphs.clear();
    m_title = nullptr;
    build(std::move(run), std::move(layout), std::move(kept));
  }
  if (zoomed && m_panels.size() == panels_before) {
    applyView(before);
    m_history.push(before);
  }
  // One render of the new figure, whatever view it takes; the tools then
  // draw on their own layers only.
  replot();
  emit viewChanged();
  emit figureChanged();
  emit historyChanged();
}

void PlotCanvas::take(std::shared_ptr<const sim::SimState> run) {
  m_run = std::move(run);
  m_time = m_run->time;
  const double f1 = std::fabs(m_run->f1);
  m_period = f1 > 0 && std::isfinite(f1) ? 1 / f1 : 0;
  m_mean_label = nullptr;
  m_mean = 0;
  m_last_was_wheel = false;
}

bool PlotCanvas::refillable(const sim::SimState& state, const FigureLayout& layout) const {
  // Marks are a graph of their own, made for the run they mark.
  const bool marked =
      has_extinctions(state) && std::any_of(layout.panels.begin(), layout.panels.end(),
                                            [](const PanelSpec& p) { return p.extinction_marks; });
  return !m_panels.empty() && !m_marks && !marked && layout == m_layout &&
         drawn_lines(state, layout) == m_drawn;
}

void PlotCanvas::refill(std::shared_ptr<const sim::SimState> run) {
  // Items (the mean lines, what the tools drew) are made for one run; the
  // tools draw theirs again when told the figure changed.
  clearItems();
  take(std::move(run));
  const sim::SimState& state = *m_run;
  const int written = sim::run_slots(state);
  for (std::size_t p = 0; p < m_layout.panels.size(); ++p) {
    const PanelSpec& panel_spec = m_layout.panels[p];
    for (std::size_t i = 0; i < panel_spec.lines.size(); ++i) {
      const int slot = panel_spec.lines[i].slot;
      m_graphs[p][i]->setSeries(state.time, state.amplitude(slot),
                                slot <= written ? state.repeats : 0);
    }
    if (panel_spec.mean_line && !m_graphs[p].empty()) {
      addMeanLine(m_panels[p], *m_graphs[p].front(), QString::fromStdString(panel_spec.y_unit));
    }
  }
  const View start = homeView();
  m_history.reset(start);
  applyView(start);
}

void PlotCanvas::build(std::shared_ptr<const sim::SimState> run, FigureLayout layout,
                       Pyramids kept) {
  take(std::move(run));
  const sim::SimState& state = *m_run;
  m_layout = std::move(layout);
  m_marks = false;
  plotLayout()->clear();
  plotLayout()->setRowSpacing(4);
  m_margins = new QCPMarginGroup(this);
  auto* margins = m_margins;

  // The slots the run wrote itself repeat as it says; others hold an earlier
  // run's values.
  const int written = sim::run_slots(state);
  m_drawn = drawn_lines(state, m_layout);

  int row = 0;
  for (std::size_t p = 0; p < m_layout.panels.size(); ++p) {
    const PanelSpec& panel_spec = m_layout.panels[p];
    if (!panel_spec.title.empty()) {
      auto* title = new QCPTextElement(this, QString::fromStdString(panel_spec.title),
                                       QFont(font().family(), 11));
      plotLayout()->addElement(row++, 0, title);
      if (!m_title) m_title = title;
    }
    auto* rect = new QCPAxisRect(this);
    plotLayout()->addElement(row++, 0, rect);
    rect->setupFullAxesBox(true);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    // Room on the right for the legend, which reaches beyond the plot area.
    rect->setMinimumMargins(QMargins(0, 0, 40, 0));
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    styleAxis(x);
    styleAxis(y);
    y->setLabel(QString::fromStdString(panel_spec.y_caption));
    rect->setRangeDragAxes(x, y);
    rect->setRangeZoomAxes(x, y);
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoom(Qt::Horizontal);

    std::vector<WaveformGraph*> graphs;
    for (std::size_t i = 0; i < panel_spec.lines.size(); ++i) {
      const sim::Series& values = state.amplitude(panel_spec.lines[i].slot);
      std::optional<MinMaxPyramid> pyramid;
      const auto same =
          std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == values; });
      if (same != kept.end()) {
        pyramid = std::move(same->second);
        kept.erase(same);
      }
      const int slot = panel_spec.lines[i].slot;
      auto* g = new WaveformGraph(x, y, state.time, values, ms_per_s, std::move(pyramid),
                                  slot <= written ? state.repeats : 0);
      g->setName(QString::fromStdString(panel_spec.lines[i].name));
      // A line with an earlier one's values is dashed over it, so both show.
      bool repeats = false;
      for (std::size_t k = 0; k < i; ++k)
        repeats |= panel_spec.lines[k].slot == panel_spec.lines[i].slot;
      g->setPen(QPen(line_colours[i % std::size(line_colours)], repeats ? 1.5 : 1,
                     repeats ? Qt::DashLine : Qt::SolidLine));
      g->setVisible(m_drawn[p][i]);
      graphs.push_back(g);
    }
    QCPGraph* marks = panel_spec.extinction_marks ? addExtinctionMarks(x, y) : nullptr;
    m_marks |= marks != nullptr;
    const auto listed = std::count(m_drawn[p].begin(), m_drawn[p].end(), true) + (marks ? 1 : 0);
    if (panel_spec.legend) {
      auto* panel_legend = new AnchoredLegend(rect, 1.05, 1);
      panel_legend->setBrush(QColor(255, 255, 255, 220));
      panel_legend->setBorderPen(QPen(QColor("#cccccc")));
      panel_legend->setFont(QFont(font().family(), 8));
      // More than three entries take a second column, so the legend stays
      // within its panel's height.
      if (listed > 3) {
        panel_legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
        panel_legend->setWrap(3);
      }
      for (auto* g : graphs) {
        if (g->visible()) g->addToLegend(panel_legend);
      }
      if (marks) marks->addToLegend(panel_legend);
    }
    if (panel_spec.mean_line && !graphs.empty())
      addMeanLine(rect, *graphs.front(), QString::fromStdString(panel_spec.y_unit));
    m_panels.push_back(rect);
    m_graphs.push_back(std::move(graphs));
  }
  m_panels.back()->axis(QCPAxis::atBottom)->setLabel(QString::fromStdString(m_layout.x_caption));

  // One time axis for the whole figure.
  for (auto* from : m_panels) {
    for (auto* to : m_panels) {
      if (from == to) continue;
      connect(from->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
              to->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));
    }
  }

  const View start = homeView();
  m_history.reset(start);
  applyView(start);
}

QCPGraph* PlotCanvas::addExtinctionMarks(QCPAxis* x, QCPAxis* y) {
  if (!has_extinctions(*m_run)) return nullptr;
  const auto& at = m_run->load->extinctions;
  auto* marks = new QCPGraph(x, y);
  marks->setName("\u03b2: CURRENT DIES");
  marks->setLineStyle(QCPGraph::lsNone);
  marks->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssDiamond, QPen(QColor("#d62728"), 0), Qt::white, 6));
  marks->setSelectable(QCP::stNone);
  QVector<double> keys(static_cast<qsizetype>(at.size())), values(keys.size(), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) keys[static_cast<qsizetype>(i)] = to_ms(at[i]);
  marks->setData(keys, values, true);
  return marks;
}

void PlotCanvas::addMeanLine(QCPAxisRect* rect, const WaveformGraph& g, const QString& unit) {
  const auto& t = g.time();
  if (t.empty()) return;
  // Over whole periods the mean of a periodic waveform is exact.
  const analysis::WholePeriods w =
      m_period > 0 ? analysis::whole_periods_in(t.size(), m_run->step, 1 / m_period)
                   : analysis::WholePeriods{};
  const std::size_t last = w.periods > 0 ? w.samples : t.size();
  const double mean = analysis::series_stats(g.values(), 0, last).mean;
  QCPAxis* x = rect->axis(QCPAxis::atBottom);
  QCPAxis* y = rect->axis(QCPAxis::atLeft);
  auto* line = straight_line(rect, QPen(QColor("#d62728"), 1, Qt::DashLine));
  line->point1->setCoords(0, mean);
  line->point2->setCoords(1, mean);
  auto* label = new QCPItemText(this);
  label->setClipAxisRect(rect);
  label->setSelectable(false);
  label->position->setAxisRect(rect);
  label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
  label->position->setTypeY(QCPItemPosition::ptPlotCoords);
  label->position->setAxes(x, y);
  label->position->setCoords(0.01, mean);
  label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
  label->setColor(QColor("#d62728"));
  label->setBrush(QColor(255, 255, 255, 200));
  label->setFont(QFont(font().family(), 8));
  label->setText(QString("MEAN %1 %2").arg(QString::number(mean, 'g', 5), unit).trimmed());
  m_mean_label = label;
  m_mean = mean;
}

View PlotCanvas::homeView() const {
  View v;
  bool any = false;
  double lo = 0, hi = 0;
  for (const auto& graphs : m_graphs) {
    for (const auto* g : graphs) {
      bool found = false;
      const QCPRange r = g->getKeyRange(found);
      if (!found) continue;
      lo = any ? std::min(lo, r.lower) : r.lower;
      hi = any ? std::max(hi, r.upper) : r.upper;
      any = true;
    }
  }
  const QCPRange x = any && lo < hi ? QCPRange(lo, hi) : any ? padded(lo, hi) : QCPRange(0, 1);
  v.x_lower = x.lower;
  v.x_upper = x.upper;
  for (std::size_t p = 0; p < m_graphs.size(); ++p) {
    const auto& graphs = m_graphs[p];
    if (const auto& fixed = m_layout.panels[p].y_range) {
      v.y.push_back(*fixed);
      continue;
    }
    double ylo = INFINITY, yhi = -INFINITY;
    for (const auto* g : graphs) {
      bool found = false;
      const QCPRange r = g->getValueRange(found);
      if (!found) continue;
      ylo = std::min(ylo, r.lower);
      yhi = std::max(yhi, r.upper);
    }
    const QCPRange y = padded(ylo, yhi);
    v.y.emplace_back(y.lower, y.upper);
  }
  return v;
}

View PlotCanvas::view() const {
  View v;
  const QCPRange x = m_panels.front()->axis(QCPAxis::atBottom)->range();
  v.x_lower = x.lower;
  v.x_upper = x.upper;
  for (auto* rect : m_panels) {
    const QCPRange y = rect->axis(QCPAxis::atLeft)->range();
    v.y.emplace_back(y.lower, y.upper);
  }
  return v;
}

void PlotCanvas::applyView(const View& v) {
  for (std::size_t i = 0; i < m_panels.size(); ++i) {
    m_panels[i]->axis(QCPAxis::atBottom)->setRange(v.x_lower, v.x_upper);
    if (i < v.y.size()) m_panels[i]->axis(QCPAxis::atLeft)->setRange(v.y[i].first, v.y[i].second);
  }
}

void PlotCanvas::setView(const View& v) {
  applyView(v);
  replot();
  emit viewChanged();
}

void PlotCanvas::setMode(Mode mode) {
  m_mode = mode;
  setInteraction(QCP::iRangeDrag, mode == Mode::pan);
  setSelectionRectMode(mode == Mode::zoom ? QCP::srmZoom : QCP::srmNone);
  setCursor(mode == Mode::pan    ? Qt::OpenHandCursor
            : mode == Mode::zoom ? Qt::CrossCursor
                                 : Qt::ArrowCursor);
}

void PlotCanvas::record(bool amend) {
  if (amend) {
    m_history.amend(view());
  } else {
    m_history.push(view());
  }
  // Home, Back and Forward go through setView, which says so itself; an
  // interaction ends here.
  emit viewChanged();
  emit historyChanged();
}

void PlotCanvas::home() {
  setView(m_history.home());
  emit historyChanged();
}

void PlotCanvas::back() {
  setView(m_history.back());
  emit historyChanged();
}

void PlotCanvas::forward() {
  setView(m_history.forward());
  emit historyChanged();
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* event) {
  QCustomPlot::mouseMoveEvent(event);
  emit pointerMoved(readout(event->position()));
}

void PlotCanvas::leaveEvent(QEvent* event) {
  QCustomPlot::leaveEvent(event);
  emit pointerMoved(QString());
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent* event) {
  QCustomPlot::mouseReleaseEvent(event);
  m_last_was_wheel = false;
  if (m_mode != Mode::none) record(false);
}

void PlotCanvas::wheelEvent(QWheelEvent* event) {
  // The wheel zooms time about the pointer; with Shift it zooms the values.
  const Qt::Orientations o = event->modifiers() & Qt::ShiftModifier ? Qt::Vertical : Qt::Horizontal;
  for (auto* rect : m_panels) rect->setRangeZoom(o);
  QCustomPlot::wheelEvent(event);
  // Steps of one turn of the wheel make one entry in the history.
  record(m_last_was_wheel);
  m_last_was_wheel = true;
}

VisibleSamples PlotCanvas::visibleSamples(bool whole_periods) const {
  const View v = view();
  return study::samples_in(*m_run, {to_s(v.x_lower), to_s(v.x_upper)}, whole_periods);
}

int PlotCanvas::panelAt(const QPointF& pos) const {
  for (std::size_t i = 0; i < m_panels.size(); ++i) {
    if (m_panels[i]->rect().contains(pos.toPoint())) return static_cast<int>(i);
  }
  return -1;
}

QString PlotCanvas::readout(const QPointF& pos) const {
  const int i = panelAt(pos);
  if (i < 0) return {};
  QCPAxisRect* rect = m_panels[i];
  const double t = rect->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
  const double y = rect->axis(QCPAxis::atLeft)->pixelToCoord(pos.y());
  const QString unit = QString::fromStdString(m_layout.panels[i].y_unit);
  return QString("t = %1 ms   y = %2%3%4")
      .arg(QString::number(t, 'g', 6), QString::number(y, 'g', 5),
           unit.startsWith(QChar(0x00b0)) ? "" : " ", unit);
}

namespace {

// `text` broken after its commas and semicolons into lines no wider than
// `width` pixels, so a long settings line is not clipped at a narrow
// figure's edges. A single part wider than that keeps its own line.
QString wrapped(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) <= width) return text;
  QStringList parts;
  qsizetype from = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if ((text[i] == ',' || text[i] == ';') && i + 1 < text.size() && text[i + 1] == ' ') {
      parts << text.mid(from, i + 1 - from);
      from = i + 2;
    }
  }
  parts << text.mid(from);
  QStringList lines;
  for (const QString& part : parts) {
    if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + ' ' + part) <= width) {
      lines.back() += ' ' + part;
    } else {
      lines << part;
    }
  }
  return lines.join('\n');
}

// A figure dressed for a file while it lives: the settings under its title,
// the cursors hidden unless they are wanted.
class FileDress {
 public:
  FileDress(PlotCanvas& canvas, QCPTextElement* title, bool cursors) : m_canvas(canvas) {
    const QString about = QString::fromStdString(sim::describe(canvas.simulation()));
    if (!about.isEmpty()) {
      int row = 0;
      for (int r = 0; r < canvas.plotLayout()->rowCount(); ++r) {
        if (title && canvas.plotLayout()->element(r, 0) == title) row = r + 1;
      }
      canvas.plotLayout()->insertRow(row);
      const QFont font(canvas.font().family(), 8);
      m_line = new QCPTextElement(&canvas, wrapped(about, font, canvas.width() - 20), font);
      m_line->setTextColor(QColor("#333333"));
      canvas.plotLayout()->addElement(row, 0, m_line);
    }
    m_cursors = canvas.layer("cursors");
    if (m_cursors && !cursors && m_cursors->visible()) {
      m_cursors->setVisible(false);
    } else {
      m_cursors = nullptr;
    }
  }
  ~FileDress() {
    if (m_line) {
      m_canvas.plotLayout()->remove(m_line);
      m_canvas.plotLayout()->simplify();
    }
    if (m_cursors) m_cursors->setVisible(true);
    m_canvas.replot();
  }
  FileDress(const FileDress&) = delete;
  FileDress& operator=(const FileDress&) = delete;

 private:
  PlotCanvas& m_canvas;
  QCPTextElement* m_line = nullptr;
  QCPLayer* m_cursors = nullptr;
};

}  // namespace

bool PlotCanvas::savePngFile(const QString& path, QSize size, QString* error, bool cursors) {
  const FileDress dress(*this, m_title, cursors);
  return save_png(*this, path, size, error);
}

bool PlotCanvas::savePdfFile(const QString& path, QString* error, bool cursors) {
  const FileDress dress(*this, m_title, cursors);
  // At least the figure's own size: a canvas squeezed by the panels would
  // crowd its ticks and legends on the page.
  return save_pdf(*this, path, error, size().expandedTo(QSize(figure_width, figure_height)));
}

void PlotCanvas::paintEvent(QPaintEvent* event) {
  QCustomPlot::paintEvent(event);
  if (!hasFocus()) return;
  // A focus frame, so the keyboard user sees where the figure's keys go.
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight), 2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void PlotCanvas::focusInEvent(QFocusEvent* event) {
  QCustomPlot::focusInEvent(event);
  update();
}

void PlotCanvas::focusOutEvent(QFocusEvent* event) {
  QCustomPlot::focusOutEvent(event);
  update();
}

}  // namespace plot
