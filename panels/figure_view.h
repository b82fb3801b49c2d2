#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/caption_label.h"
#include "panels/plot_names.h"
#include "plot/plot_canvas.h"
#include "sim/simulate.h"
#include "study/document.h"

class QAction;
class QDockWidget;
class QFrame;
class QWidget;

namespace panels {

class CharacteristicPanel;
class FigureSaves;
class JobRunner;
class MeasurementPanel;
class SpectrumPanel;
class SteadyStatePanel;

// The figure and everything that works on it, kept across PLOTs: the canvas,
// its toolbar and caption, and the panels (Measure, Spectrum, Steady state
// and the host's own), each a dock of one dock area: tabbed together at
// first, and as the user arranges them after that (side by side, tabbed or
// floating). The first simulation shown makes them; each later one goes into the
// same widgets, so open panels stay open, the spectrum keeps its chosen line
// where the new figure has it, and the cursors stay where they still fall.
// Where the widgets sit is the host's business (see created()). What the
// figure's tools and panels did goes out through status(), its one channel.
class FigureView : public QObject {
  Q_OBJECT

 public:
  enum class Tone { normal, warning, error };

  FigureView(QWidget* host, JobRunner* runner);
  ~FigureView() override;

  // Shows a run, which becomes the document's run on show: false when its
  // converter has no figure (nothing changes); throws std::runtime_error
  // when its waveforms do not fit its figure, leaving the figure and the
  // document as they were. With keep_view, a zoomed view stays (see
  // PlotCanvas::setSimulation).
  bool show(std::shared_ptr<const sim::SimState> run, bool keep_view = false);
  // Takes the figure off the window with its panels (a new study); the next
  // show() puts it back.
  void clear();
  bool shown() const { return m_canvas && !m_canvas->isHidden(); }
  // Opens (brings to the front) or closes a page of the host's in the panel
  // area; a page the user closes by its dock's button is reported by
  // pageClosed().
  void setPage(QWidget* page, const QString& title, bool on);
  // Whether a page (the host's or one of the figure's panels) is open.
  bool isOpen(QWidget* page) const;
  // The dock that holds a page, once it has been opened.
  QDockWidget* dockOf(QWidget* page) const;
  // The arrangement of the docks, to be given back to restoreArrangement()
  // at the next start; docks made later take their place from it as they
  // are made.
  QByteArray arrangement() const;
  // What the figure and its panels are set to, for the study's document:
  // the span on show (none at home), the cursors, and the choices of
  // Measure, Spectrum and Steady state (their open panels by name:
  // "measure", "spectrum", "steady").
  std::optional<study::Window> span() const;
  study::Cursors cursors() const;
  void addChoices(study::PanelChoices& choices) const;
  // Sets them, as far as the figure on show allows (a line it has, a span
  // and cursors inside its run).
  void apply(const std::optional<study::Window>& span, const study::Cursors& cursors,
             const study::PanelChoices& choices);
  void restoreArrangement(const QByteArray& state);
  // The study the figure shows: what the user sets on the figure and its
  // panels goes into it, and what it is given (a study opened) goes onto
  // them, as far as the figure on show allows. What could not be applied is
  // not kept.
  void setDocument(study::Document* document);
  // A page of the host's, opened and closed by `toggle` (and its dock's
  // close button, which unchecks it), kept in the study's open panels as
  // `name`.
  void addPage(QWidget* page, const std::string& name, const QString& title, QAction* toggle);

  PlotCanvas* canvas() const { return m_canvas; }
  NavigationToolbar* toolbar() const { return m_toolbar; }
  // The figure's files: what the toolbar's Save and CSV ask for.
  FigureSaves* saves() const { return m_saves; }
  QFrame* toolbarFrame() const { return m_toolbar_frame; }
  CaptionLabel* caption() const { return m_caption; }
  // The dock area: hidden while no panel is open.
  QMainWindow* panels() const { return m_panels; }
  MeasurementPanel* measurementPanel() const { return m_measurements; }
  SpectrumPanel* spectrumPanel() const { return m_spectrum; }
  SteadyStatePanel* steadyStatePanel() const { return m_steady; }
  // The control characteristic of the document's form: a page the host
  // opens (addPage), made with the others.
  CharacteristicPanel* characteristicPanel() const { return m_characteristic; }

 signals:
  // The widgets exist now: the host places canvas(), toolbarFrame() and
  // panels(), and adds its pages.
  void created();
  // The figure came back after clear() (true), or went (false).
  void figureShown(bool on);
  // The panel area opened, closed or changed size.
  void panelsChanged();
  // The span, a cursor or a panel's choice changed.
  void choicesChanged();
  // The user closed a page that setPage() opened.
  void pageClosed(QWidget* page);
  // What a tool did (normal), what the user should know (warning), or why
  // it failed (error).
  void status(const QString& text, panels::FigureView::Tone tone);

 private:
  void make(std::shared_ptr<const sim::SimState> run);
  void capture();
  void applyDocument();
  void panelToggled(QWidget* panel, const QString& title, bool on);
  // The steady state's tab opens with each figure that has a load to report
  // on, and goes with one that has none.
  void showSteadyState();

  QWidget* m_host;
  JobRunner* m_runner;
  QPointer<PlotCanvas> m_canvas;
  QPointer<QFrame> m_toolbar_frame;
  QPointer<QMainWindow> m_panels;
  QByteArray m_arrangement;  // to restore docks from as they are made
  NavigationToolbar* m_toolbar = nullptr;
  FigureSaves* m_saves = nullptr;
  CaptionLabel* m_caption = nullptr;
  MeasurementPanel* m_measurements = nullptr;
  SpectrumPanel* m_spectrum = nullptr;
  SteadyStatePanel* m_steady = nullptr;
  CharacteristicPanel* m_characteristic = nullptr;
  std::map<QWidget*, QDockWidget*> m_docks;
  bool m_showing = false;  // a run is going in
  study::Document* m_document = nullptr;
  bool m_capturing = false;  // the document is being set from the widgets
  struct Page {
    QWidget* page;
    std::string name;
    QAction* toggle;
  };
  std::vector<Page> m_pages;
};

}  // namespace panels
