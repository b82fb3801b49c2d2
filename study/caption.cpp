#include "study/caption.h"

#include "sim/converter.h"
#include "study/steady.h"

namespace study {

std::vector<std::string> differences(const sim::SimState& run, const sim::ConverterSpec& converter,
                                     const sim::FormTexts& form) {
  if (&converter != run.converter()) {
    return {"the chosen converter is now \u201c" + std::string(converter.label) + "\u201d"};
  }
  std::vector<std::string> changed;
  for (const auto& c : sim::changed_entries(run, form)) {
    changed.push_back("\u201c" + c + "\u201d has changed");
  }
  return changed;
}

Caption figure_caption(const sim::SimState& shown, const sim::SimState& stored,
                       const sim::ConverterSpec& converter, const sim::FormTexts& form) {
  std::string text = "Shown: " + sim::describe(shown) + ".";
  if (shown.load) text += " " + steady_summary(*shown.load, shown.description());
  // A figure that is not the form's says so first: a caption too long for
  // its lines loses its end.
  const std::vector<std::string> changed = differences(shown, converter, form);
  if (changed.empty()) return {text, false};
  // A run of the same type and length shares its grid with the run before.
  const bool newer = stored.converter() != shown.converter() ||
                     stored.settings.form != shown.settings.form || stored.time != shown.time;
  if (newer && differences(stored, converter, form).empty()) {
    return {"The form's simulation is computed but not shown: press PLOT to see it. " + text, true};
  }
  std::string list;
  for (const auto& c : changed) list += (list.empty() ? "" : ", ") + c;
  return {"Not what the form says now: " + list + ". Press SIMULATE, then PLOT, to see it. " + text,
          true};
}

}  // namespace study
