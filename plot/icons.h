#pragma once

#include <QIcon>

namespace plot {

// The figure's icons, drawn for this program as vector paths, so they are
// crisp at any size and device pixel ratio.
enum class Icon {
  home,
  back,
  forward,
  pan,
  zoom,
  save,
  csv,
  measure,
  whole_periods,
  spectrum,
};

QIcon icon(Icon which);

}  // namespace plot
