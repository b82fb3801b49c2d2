#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/converter.h"
#include "sim/form.h"
#include "sim/simulate.h"
#include "study/window.h"

namespace study {

// What each panel was set to.
struct PanelChoices {
  std::string spectrum_line;    // the key of the line analysed; empty: the output
  std::size_t thd_orders = 40;  // 0: every order up to half the sample rate
  bool log_scale = false;
  std::string characteristic_quantity;  // the key of the figure plotted; empty: the curve's
  bool whole_periods = false;           // statistics over whole periods
  std::set<std::string> open;           // "measure", "spectrum", "steady", "explore", ...
  bool operator==(const PanelChoices&) const = default;
};

// Cursors A and B, in seconds; none where not placed.
struct Cursors {
  std::optional<double> a, b;
  bool operator==(const Cursors&) const = default;
};

// One study: what the user set and what they saw. The form's texts as typed,
// the chosen converter, the runs (the last one SIMULATE stored and the one
// the figure shows, which PLOT makes the same; each shared, never changed
// once stored: a new run replaces it), the time span on show, the cursors and
// each panel's choices. The window shows it and edits it through its setters; whoever
// listens hears what changed. Saving and opening a study is saving and
// loading exactly this.
class Document {
 public:
  enum class Part { form, converter, run, shown, span, cursors, panels };
  using Listener = std::function<void(Part)>;

  Document();

  // The form's texts; the entry of that name (throws std::out_of_range for
  // a name the form does not have).
  const sim::FormTexts& form() const { return m_form; }
  std::string entry(std::string_view name) const;
  void setForm(const sim::FormTexts& form);
  void setEntry(std::string_view name, const std::string& text);
  void setSteady(bool on);

  // The converter chosen, one of sim::converters().
  const sim::ConverterSpec& converter() const { return *m_converter; }
  void setConverter(const sim::ConverterSpec& c);

  // The stored simulation, `simstate`: empty (s = none) before the first.
  const sim::SimState& simstate() const { return *m_run; }
  std::shared_ptr<const sim::SimState> run() const { return m_run; }
  void setRun(std::shared_ptr<const sim::SimState> run);

  // The run on the figure and its panels: empty before the first PLOT and
  // after a new study. The figure and every panel read this one.
  const sim::SimState& shown() const { return *m_shown; }
  std::shared_ptr<const sim::SimState> shownRun() const { return m_shown; }
  void setShown(std::shared_ptr<const sim::SimState> run);

  // The span on show; none for the run's whole span.
  const std::optional<Window>& span() const { return m_span; }
  void setSpan(std::optional<Window> span);

  const Cursors& cursors() const { return m_cursors; }
  void setCursors(const Cursors& cursors);

  const PanelChoices& panels() const { return m_panels; }
  void setPanels(const PanelChoices& panels);

  // Calls `listener` after each change, with the part that changed; a setter
  // that changes nothing calls no one.
  void listen(Listener listener) { m_listeners.push_back(std::move(listener)); }

 private:
  void changed(Part part);

  sim::FormTexts m_form;
  const sim::ConverterSpec* m_converter;
  std::shared_ptr<const sim::SimState> m_run;
  std::shared_ptr<const sim::SimState> m_shown;
  std::optional<Window> m_span;
  Cursors m_cursors;
  PanelChoices m_panels;
  std::vector<Listener> m_listeners;
};

}  // namespace study
