/*
 * Keeps the study's state behind setters that compare, store and then call changed() with the part
 * that differs. Listeners run inside the setter, once the new value is in place, so they can read
 * it back through the getters. Both run pointers stay non-null, which simstate() and shown() need
 * to dereference them.
 */
#include "study/document.h"

#include <stdexcept>

#include "sim/converter.h"

namespace study {

// Both pointers start on one empty run; m_shown copies m_run, so m_run must stay declared first.
Document::Document()
    : m_converter(sim::converters().front()),
      m_run(std::make_shared<sim::SimState>()),
      m_shown(m_run) {}

namespace {

const sim::Entry& known_entry(std::string_view name) {
  const sim::Entry* e = sim::form_entry(name);
  if (!e) throw std::out_of_range("no form entry " + std::string(name));
  return *e;
}

}  // namespace

std::string Document::entry(std::string_view name) const {
  return sim::text_of(m_form, known_entry(name));
}

void Document::setForm(const sim::FormTexts& form) {
  if (form == m_form) return;
  m_form = form;
  changed(Part::form);
}

void Document::setEntry(std::string_view name, const std::string& text) {
  const sim::Entry& e = known_entry(name);
  if (sim::text_of(m_form, e) == text) return;
  sim::set_text(m_form, e, text);
  changed(Part::form);
}

void Document::setSteady(bool on) {
  if (m_form.steady == on) return;
  m_form.steady = on;
  changed(Part::form);
}

void Document::setConverter(const sim::ConverterSpec& c) {
  if (&c == m_converter) return;
  m_converter = &c;
  changed(Part::converter);
}

void Document::setRun(std::shared_ptr<const sim::SimState> run) {
  // Runs are compared by pointer, so a second null, replaced by another new empty run, still
  // notifies.
  if (!run) run = std::make_shared<sim::SimState>();
  if (run == m_run) return;
  m_run = std::move(run);
  changed(Part::run);
}

void Document::setShown(std::shared_ptr<const sim::SimState> run) {
  if (!run) run = std::make_shared<sim::SimState>();
  if (run == m_shown) return;
  m_shown = std::move(run);
  changed(Part::shown);
}

void Document::setSpan(std::optional<Window> span) {
  if (span == m_span) return;
  m_span = span;
  changed(Part::span);
}

void Document::setCursors(const Cursors& cursors) {
  if (cursors == m_cursors) return;
  m_cursors = cursors;
  changed(Part::cursors);
}

void Document::setPanels(const PanelChoices& panels) {
  if (panels == m_panels) return;
  m_panels = panels;
  changed(Part::panels);
}

void Document::changed(Part part) {
  // A listener must not call listen() from here: push_back may reallocate the vector being walked.
  for (const Listener& l : m_listeners) l(part);
}

}  // namespace study
