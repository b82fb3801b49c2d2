#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

#include "plot/figure_layout.h"
#include "plot/measurement_panel.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

namespace app {
namespace {

QFont verdanaBold() { return QFont("Verdana", 10, QFont::Bold); }

// Restores the normal cursor however the action ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Simulation of Power Converters");
  m_grid = new QGridLayout(this);
  // Cells keep 8 px left and right and 4 px above and below their widgets.
  m_grid->setContentsMargins(8, 4, 8, 4);
  m_grid->setHorizontalSpacing(16);
  m_grid->setVerticalSpacing(8);

  auto* a_title = new QLabel("SIMULATION OF POWER CONVERTERS", this);
  a_title->setObjectName("a_title");
  a_title->setFont(QFont("Helvetica", 16, QFont::Bold, true));
  a_title->setStyleSheet("color: blue; background-color: yellow;");
  m_grid->addWidget(a_title, 0, 0, 1, 3, Qt::AlignCenter);

  auto* mighty = new QGroupBox("Simulation Parameters", this);
  mighty->setObjectName("mighty");
  m_grid->addWidget(mighty, 1, 0, Qt::AlignCenter);
  auto* contypes = new QGroupBox("Types of Converters (Select One, Simulate and Plot)", this);
  contypes->setObjectName("contypes");
  m_grid->addWidget(contypes, 1, 1, Qt::AlignCenter);
  auto* res = new QGroupBox("Plot Area", this);
  res->setObjectName("res");
  // Empty until a plot covers it; it keeps the figure's size so the window
  // does not jump when the first plot arrives.
  res->setMinimumSize(plot::figure_width, plot::figure_height);
  // The frame's cell is the one the canvas takes later, so the canvas covers
  // it exactly.
  m_grid->addWidget(res, 1, 2);

  auto* form = new QGridLayout(mighty);
  m_peamp = addEntry(form, 2, "RMS Value of Sine Wave", "red", "peamp", "230");
  m_freq = addEntry(form, 3, "Supply Frequency in Hz", "red", "freq", "50");
  m_simtime = addEntry(form, 6, "Simulation Time in secs", "red", "simtime", "0.06");

  auto* choices = new QGridLayout(contypes);
  m_selected = new QButtonGroup(this);
  m_selected->setObjectName("selected");
  const char* labels[] = {"Half Wave Controlled Rectifier", "Full Wave Controlled Rectifier",
                          "Sin PWM Single Phase Inverter", "Single Phase Voltage Regulator",
                          "DC Chopper"};
  QRadioButton* radios[5];
  for (int i = 0; i < 5; ++i) {
    auto* rad = new QRadioButton(labels[i], contypes);
    rad->setObjectName(QString("rad%1").arg(i + 1));
    rad->setFont(verdanaBold());
    rad->setStyleSheet("color: blue;");
    m_selected->addButton(rad, i + 1);
    choices->addWidget(rad, i + 1, 0, Qt::AlignLeft);
    radios[i] = rad;
  }
  radios[0]->setChecked(true);

  m_alpha = addEntry(form, 14, "Firing Angle in Degrees", "magenta", "alpha", "45");
  m_sf = addEntry(form, 7, "Switching Frequency in Hz", "magenta", "sf", "1000");
  m_m = addEntry(form, 8, "Modulation Index", "magenta", "m", "0.8");

  auto* btn = new QPushButton("SIMULATE", this);
  btn->setObjectName("btn");
  btn->setFont(verdanaBold());
  m_grid->addWidget(btn, 2, 0, Qt::AlignCenter);
  connect(btn, &QPushButton::clicked, this, &MainWindow::simulate);
  auto* btn1 = new QPushButton("PLOT", this);
  btn1->setObjectName("btn1");
  btn1->setFont(verdanaBold());
  m_grid->addWidget(btn1, 2, 1, Qt::AlignCenter);
  connect(btn1, &QPushButton::clicked, this, &MainWindow::plt1);

  // Tab follows the screen: the entries top to bottom, the choice of
  // converter (arrow keys move within it), then the two buttons.
  QWidget* order[] = {m_peamp, m_freq, m_simtime, m_sf, m_m, m_alpha, radios[0], btn, btn1};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  for (int i = 1; i < 5; ++i) setTabOrder(radios[i - 1], radios[i]);
  setTabOrder(radios[4], btn);
}

QLineEdit* MainWindow::addEntry(QGridLayout* form, int row, const char* caption, const char* colour,
                                const char* name, const char* initial) {
  auto* label = new QLabel(caption);
  label->setFont(verdanaBold());
  label->setStyleSheet(QString("color: %1;").arg(colour));
  form->addWidget(label, row, 0, Qt::AlignLeft);
  auto* entry = new QLineEdit(initial);
  entry->setObjectName(name);
  // Ten characters wide, plus the frame and text margins.
  entry->setFixedWidth(entry->fontMetrics().averageCharWidth() * 10 + 12);
  label->setBuddy(entry);
  form->addWidget(entry, row, 1);
  return entry;
}

sim::FormTexts MainWindow::formTexts() const {
  return {m_peamp->text().toStdString(),   m_freq->text().toStdString(),
          m_simtime->text().toStdString(), m_sf->text().toStdString(),
          m_m->text().toStdString(),       m_alpha->text().toStdString()};
}

int MainWindow::selected() const { return m_selected->checkedId(); }

void MainWindow::simulate() {
  sim::Outcome outcome;
  {
    WaitCursor wait;
    outcome = sim::simulate(m_simstate, selected(), formTexts());
  }
  switch (outcome.kind) {
    case sim::Outcome::completed:
      QMessageBox::information(this, "Simulation", "Simulation Completed");
      break;
    case sim::Outcome::failed:
      std::cerr << outcome.error << std::endl;
      break;
  }
}

void MainWindow::plt1() {
  plot::PlotCanvas* canvas = nullptr;
  try {
    canvas = plot::PlotCanvas::create(m_simstate, this);
  } catch (const std::exception& e) {
    // The figure on show, if any, stays.
    std::cerr << "plot: " << e.what() << std::endl;
    return;
  }
  if (!canvas) return;  // nothing simulated yet, or a type without a figure

  // The new figure replaces the old one in the cells over "Plot Area"; the
  // panel goes first, as it listens to the canvas.
  delete m_measurements;
  delete m_toolbarFrame;
  delete m_canvas;
  m_canvas = canvas;
  m_grid->addWidget(m_canvas, 1, 2, 4, 1);
  m_toolbarFrame = new QFrame(this);
  m_toolbarFrame->setObjectName("toolbar_frame");
  auto* frameLayout = new QVBoxLayout(m_toolbarFrame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  m_toolbar = new plot::NavigationToolbar(m_canvas, m_toolbarFrame);
  frameLayout->addWidget(m_toolbar);
  m_grid->addWidget(m_toolbarFrame, 5, 2);
  m_measurements = new plot::MeasurementPanel(m_canvas, m_toolbar, this);
  m_grid->addWidget(m_measurements, 6, 2);
  connect(m_measurements, &plot::MeasurementPanel::activeChanged, this, &MainWindow::growToFit);
  m_canvas->show();
  m_toolbarFrame->show();
}

void MainWindow::growToFit() {
  // The window grows (never shrinks) to show the measurements in full.
  m_grid->activate();
  const QSize need = minimumSizeHint();
  if (height() < need.height() || width() < need.width()) {
    resize(std::max(width(), need.width()), std::max(height(), need.height()));
  }
}

}  // namespace app
