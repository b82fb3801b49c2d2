#pragma once

// The figure's names the panels use, as their own: the panels work on the
// figure (plot/) and the run's lines (sim/, study/).

#include "plot/figure_layout.h"
#include "plot/icons.h"
#include "plot/plot_canvas.h"
#include "plot/plot_export.h"
#include "plot/view_history.h"

namespace plot {
class CursorTool;
class NavigationToolbar;
class PlotCanvas;
class WaveformGraph;
}  // namespace plot

namespace panels {

using plot::analysable;
using plot::CursorTool;
using plot::dc_side;
using plot::figure_height;
using plot::figure_width;
using plot::FigureLayout;
using plot::fit_height;
using plot::Icon;
using plot::icon;
using plot::is_output;
using plot::LineSpec;
using plot::ms_per_s;
using plot::NavigationToolbar;
using plot::PanelSpec;
using plot::pdf_bytes;
using plot::PlotCanvas;
using plot::Role;
using plot::save_bytes;
using plot::save_file;
using plot::save_pdf;
using plot::save_png;
using plot::save_titled_chart;
using plot::to_ms;
using plot::to_s;
using plot::unsuitable_target;
using plot::unwritable_reason;
using plot::View;
using plot::VisibleSamples;
using plot::WaveformGraph;
using plot::write_all;

}  // namespace panels
