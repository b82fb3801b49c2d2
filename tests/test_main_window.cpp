/*
 * Drives a real main window through its widgets and checks the form, the document behind it, the
 * stored simulation and the figure. Tests put text or a choice in the form, press SIMULATE (btn),
 * read the result from simstate(), then press PLOT (btn1) and read the canvas. A run may finish
 * after the click returns, so the tests wait for it, mostly through clickAndDismiss, which also
 * hands back the words of the message box. Each test builds its own window, so no form or
 * simulation carries over from one to the next.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "panels/caption_label.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"
#include "qt_helpers.h"

namespace {

// Everything written to std::cerr while it lives.
class CaptureStderr {
 public:
  // rdbuf(new) returns the buffer it replaces, so one call both starts the capture and saves what
  // must be put back.
  CaptureStderr() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
  // This body runs before the members are destroyed, so std::cerr never points at a dead m_buffer.
  ~CaptureStderr() { std::cerr.rdbuf(m_old); }
  std::string text() const { return m_buffer.str(); }

 private:
  // Must stay declared before m_old: members are initialised in declaration order, and m_old's
  // initialiser already uses this buffer.
  std::ostringstream m_buffer;
  // Belongs to std::cerr, not to this class; it is only kept to be put back.
  std::streambuf* m_old;
};

}  // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data is not a test: it fills
// the table for the slot of the same name, which then runs once per row. The helpers stay under
// plain private so that they are not run.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  // Clicks a button and closes any message box it opens; returns the box's
  // "title|text", or an empty string when none appeared.
  static QString clickAndDismiss(QAbstractButton* button) {
    // Built before the click, so that it is already at work when a box opens; a box with its own
    // event loop would otherwise keep the click from returning.
    convsim_test::MessageBoxCloser closer;
    QTest::mouseClick(button, Qt::LeftButton);
    // The run can outlast the click, so its box is read only after the window has settled. A
    // button outside a MainWindow gives null here and is not waited for.
    auto* w = qobject_cast<app::MainWindow*>(button->window());
    if (w) convsim_test::settle(*w);
    return closer.take();
  }

  // Row, column and spans of a widget in the grid of its parent's layout.
  static QList<int> cell(QWidget* w) {
    // The widget must have a parent. A parent whose layout is not a grid gives an empty list,
    // which fails the caller's comparison with four numbers.
    auto* grid = qobject_cast<QGridLayout*>(w->parentWidget()->layout());
    if (!grid) return {};
    int row, column, rows, columns;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
    return {row, column, rows, columns};
  }

  // Polishing applies the style to a widget that was never shown, so the palette read here is the
  // final one. Asking for the widget's own foreground role lets labels and radio buttons share the
  // helper.
  static QColor textColour(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(w->foregroundRole());
  }

  // Matches both name and type, so a widget of that name but another class counts as missing. Many
  // callers use the result unchecked; the warning then tells which name was wrong.
  template <class T>
  static T* find(const QWidget& w, const char* name) {
    T* child = w.findChild<T*>(name);
    if (!child) qWarning("no widget named %s", name);
    return child;
  }

 private slots:
  // The form shows the document and edits it: a setter reaches the entry,
  // the check box and the radio button; typing and choosing reach the
  // document, every entry alike.
  void theFormAndTheDocumentKeepInStep() {
    app::MainWindow w;
    study::Document& doc = w.document();
    for (const sim::Entry& e : sim::form_entries()) {
      // The text differs for each entry ("alpha7", "m7"), so two entries wired to each other's
      // field would be noticed. It is not a number either: the document has to hold what was
      // typed, valid or not.
      const QString typed = QString(e.name) + "7";
      w.findChild<QLineEdit*>(e.name)->setText(typed);
      QCOMPARE(QString::fromStdString(doc.entry(e.name)), typed);
      doc.setEntry(e.name, "12.5");
      QCOMPARE(w.findChild<QLineEdit*>(e.name)->text(), QString("12.5"));
    }
    // setForm replaces the whole form. The loop above left 12.5 in the entries, so the comparison
    // of formTexts() with texts also shows that the fields not set here were taken over.
    sim::FormTexts texts;
    texts.alpha = "30";
    texts.steady = true;
    doc.setForm(texts);
    QCOMPARE(w.findChild<QLineEdit*>("alpha")->text(), QString("30"));
    QVERIFY(w.findChild<QCheckBox*>("steady")->isChecked());
    QVERIFY(w.formTexts() == texts);
    doc.setConverter(sim::known_converter("dc-chopper"));
    QVERIFY(w.findChild<QRadioButton*>("rad5")->isChecked());
    QVERIFY(!w.findChild<QLineEdit*>("alpha")->isEnabled());  // the chopper does not read it
    w.findChild<QRadioButton*>("rad3")->setChecked(true);
    QCOMPARE(doc.converter().key, "sine-pwm-inverter");
  }

  // The IEC class is offered where the converter draws from the AC supply,
  // and goes both ways between its box and the document.
  void theIecClassIsOfferedWhereThereIsAnAcSupply() {
    app::MainWindow w;
    // isVisible() is false for a child of a hidden window: without this the first loop would fail
    // and the second would pass without testing anything.
    w.show();
    auto* box = w.findChild<QComboBox*>("iec_class");
    QVERIFY(box);
    for (const char* key : {"half-wave", "ac-regulator", "three-phase-bridge", "diode-bridge-c",
                            "three-phase-diode-bridge-c"}) {
      w.document().setConverter(sim::known_converter(key));
      QVERIFY2(box->isVisible(), key);
    }
    for (const char* key :
         {"dc-chopper", "boost", "buck-boost", "sine-pwm-inverter", "three-phase-inverter"}) {
      w.document().setConverter(sim::known_converter(key));
      QVERIFY2(!box->isVisible(), key);
    }
    w.document().setConverter(sim::known_converter("diode-bridge-c"));
    // Looked up by the item's data, not its shown text, so the wording in the box may change
    // freely.
    box->setCurrentIndex(box->findData("D"));
    QCOMPARE(w.document().form().iec_class, std::string("D"));
    // Starts from the present texts, so the class is the only field that changes.
    sim::FormTexts texts = w.formTexts();
    texts.iec_class = "A";
    w.document().setForm(texts);
    QCOMPARE(box->currentData().toString(), QString("A"));
  }

  // With the focus in an entry: F5 runs SIMULATE then PLOT with no box, and
  // the window's shortcuts (Ctrl+E) work there too.
  void windowShortcutsWorkFromAnEntry() {
    app::MainWindow w;
    w.show();
    // Focus and shortcuts depend on the window being active, which the window system grants some
    // time after show().
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* alpha = w.findChild<QLineEdit*>("alpha");
    alpha->setFocus();
    QTRY_VERIFY(alpha->hasFocus());
    QTest::keyClick(alpha, Qt::Key_F5);
    // The key press returns before the run is over, so this waits both for a figure to exist and
    // for the work to end.
    QTRY_VERIFY(w.canvas() != nullptr && !w.busy());
    QCOMPARE(w.canvas()->simulation().s, sim::half_wave);
    for (auto* box : w.findChildren<QMessageBox*>()) QVERIFY(!box->isVisible());
    alpha->setFocus();
    QTRY_VERIFY(alpha->hasFocus());
    QTest::keyClick(alpha, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(w.exploreAction()->isChecked());
    QCOMPARE(alpha->cursorPosition(), alpha->text().size());  // untouched otherwise

    // What SIMULATE warns of stays in the status line under PLOT's word,
    // each on a line of its own.
    alpha->setText("200");
    QTest::keyClick(alpha, Qt::Key_F5);
    // The canvas is left from the first F5, so its existence proves nothing now; the angle in its
    // settings shows that the second run has been drawn.
    QTRY_VERIFY(!w.busy() && w.canvas()->simulation().settings.a == 200);
    auto* status = qobject_cast<panels::CaptionLabel*>(w.status());
    QVERIFY(status);
    const QStringList lines = status->shownLines();
    // The size is tested first because lines[0] and lines[1] may be read only when there are two
    // lines.
    QVERIFY2(lines.size() >= 2 && lines[0].startsWith("Plotted") && lines[1].contains("200"),
             qPrintable(lines.join(" | ")));
  }

  void startsWithTheDefaults() {
    app::MainWindow w;
    QCOMPARE(w.windowTitle(), QString("Simulation of Power Converters"));
    const char* names[] = {"peamp", "freq", "simtime", "sf", "m", "alpha"};
    const char* texts[] = {"230", "50", "0.06", "1000", "0.8", "45"};
    // Below any position in the window, so the first entry passes even at y = 0.
    int previousY = -1;
    w.show();
    for (int i = 0; i < 6; ++i) {
      auto* entry = find<QLineEdit>(w, names[i]);
      QVERIFY(entry);
      QCOMPARE(entry->text(), QString(texts[i]));
      // Shown top to bottom in this order.
      const int y = entry->mapTo(&w, QPoint(0, 0)).y();
      QVERIFY2(y > previousY, names[i]);
      previousY = y;
    }
    QCOMPARE(w.selected().key, "half-wave");
    QVERIFY(find<QRadioButton>(w, "rad1")->isChecked());
    QCOMPARE(find<QRadioButton>(w, "rad5")->text(), QString("DC Chopper"));
    QCOMPARE(find<QGroupBox>(w, "mighty")->title(), QString("Simulation Parameters"));
    QCOMPARE(find<QGroupBox>(w, "contypes")->title(),
             QString("Types of Converters (Select One, Simulate and Plot)"));
    QCOMPARE(find<QGroupBox>(w, "res")->title(), QString("Plot Area"));
    QCOMPARE(find<QPushButton>(w, "btn")->text(), QString("SIMULATE"));
    QCOMPARE(find<QPushButton>(w, "btn1")->text(), QString("PLOT"));
    auto* banner = find<QLabel>(w, "a_title");
    QCOMPARE(banner->text(), QString("SIMULATION OF POWER CONVERTERS"));
    QVERIFY(banner->font().bold() && banner->font().italic());
    QCOMPARE(banner->font().pointSize(), 16);
    // 0 means that no simulation is stored; the bad-input test expects the same value after a
    // failed first run.
    QCOMPARE(w.simstate().s, 0);
  }

  // The row is the one in the grid of the "mighty" box. The numbers are not consecutive (3 is
  // followed by 6, 8 by 14), so moving a row in that grid means changing them here.
  void formRowsHaveTheirCaptionsColoursAndCells_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("row");
    QTest::newRow("peamp") << "peamp"
                           << "RMS Value of Sine Wave"
                           << "red" << 2;
    QTest::newRow("freq") << "freq"
                          << "Supply Frequency in Hz"
                          << "red" << 3;
    QTest::newRow("simtime") << "simtime"
                             << "Simulation Time in secs"
                             << "red" << 6;
    QTest::newRow("sf") << "sf"
                        << "Switching Frequency in Hz"
                        << "magenta" << 7;
    QTest::newRow("m") << "m"
                       << "Modulation Index"
                       << "magenta" << 8;
    QTest::newRow("alpha") << "alpha"
                           << "Firing Angle in Degrees"
                           << "magenta" << 14;
  }

  void formRowsHaveTheirCaptionsColoursAndCells() {
    QFETCH(QString, entry);
    QFETCH(QString, caption);
    QFETCH(QString, colour);
    QFETCH(int, row);
    app::MainWindow w;
    auto* edit = find<QLineEdit>(w, qPrintable(entry));
    QVERIFY(edit);
    QLabel* label = nullptr;
    // The caption is found through its buddy, which also proves that label and entry are tied
    // together.
    for (auto* l : w.findChildren<QLabel*>()) {
      if (l->buddy() == edit) label = l;
    }
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(textColour(label), QColor(colour));
    QCOMPARE(label->font().family(), QString("Verdana"));
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pointSize(), 10);
    QCOMPARE(cell(label), QList<int>({row, 0, 1, 1}));
    QCOMPARE(cell(edit), QList<int>({row, 1, 1, 1}));
    QCOMPARE(edit->parentWidget()->objectName(), QString("mighty"));
  }

  void choicesAndFramesSitInTheirCells_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("cell");
    const char* labels[] = {"Half Wave Controlled Rectifier", "Full Wave Controlled Rectifier",
                            "Sin PWM Single Phase Inverter", "Single Phase Voltage Regulator",
                            "DC Chopper"};
    // Radio button i sits in row i and takes labels[i - 1]: i = 5 gives rad5, "DC Chopper", cell
    // {5, 0, 1, 1}.
    for (int i = 1; i <= 5; ++i) {
      const QString name = QString("rad%1").arg(i);
      QTest::newRow(qPrintable(name)) << name << labels[i - 1] << QList<int>{i, 0, 1, 1};
    }
    QTest::newRow("a_title") << "a_title"
                             << "SIMULATION OF POWER CONVERTERS" << QList<int>{0, 0, 1, 3};
    QTest::newRow("mighty") << "mighty"
                            << "Simulation Parameters" << QList<int>{1, 0, 1, 1};
    QTest::newRow("contypes") << "contypes"
                              << "Types of Converters (Select One, Simulate and Plot)"
                              << QList<int>{1, 1, 1, 1};
    // Starts in row 1, column 2 and spans four rows, so it covers rows 1 to 4; the banner above,
    // {0, 0, 1, 3}, covers columns 0 to 2.
    QTest::newRow("res") << "res"
                         << "Plot Area" << QList<int>{1, 2, 4, 1};
    QTest::newRow("btn") << "btn"
                         << "SIMULATE" << QList<int>{2, 0, 1, 1};
    QTest::newRow("btn1") << "btn1"
                          << "PLOT" << QList<int>{2, 1, 1, 1};
  }

  void choicesAndFramesSitInTheirCells() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QList<int>, cell);
    app::MainWindow w;
    // The rows mix buttons, group boxes and labels, so the widget is fetched as a plain QWidget
    // and the casts below pick the right way to read its text.
    auto* widget = find<QWidget>(w, qPrintable(name));
    QVERIFY(widget);
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) shown = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(widget)) shown = g->title();
    if (auto* l = qobject_cast<QLabel*>(widget)) shown = l->text();
    QCOMPARE(shown, text);
    if (name == "a_title") QCOMPARE(textColour(widget), QColor("blue"));
    // The class name is needed because the fetched variable cell hides the helper. Positions count
    // within the parent's grid, so rad1 and "contypes" can both be in row 1.
    QCOMPARE(TestMainWindow::cell(widget), cell);
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      QCOMPARE(textColour(radio), QColor("blue"));
      QVERIFY(radio->font().bold());
      QCOMPARE(radio->font().family(), QString("Verdana"));
      QCOMPARE(radio->parentWidget()->objectName(), QString("contypes"));
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QVERIFY(button->font().bold());
      QCOMPARE(button->font().pointSize(), 10);
    }
  }

  void simulateConfirmsAndStores() {
    app::MainWindow w;
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
    QCOMPARE(w.simstate().s, 1);
    // The default 0.06 s gives 6000 samples, that is 100,000 per simulated second.
    QCOMPARE(w.simstate().time->size(), std::size_t(6000));
    // The override cursor belongs to the whole application, so one left behind would outlive this
    // window.
    QVERIFY(!QApplication::overrideCursor());
  }

  void badInputShowsNoBoxAndSaysWhyOnStderr() {
    app::MainWindow w;
    // A valid number, but not a whole one, which is what this entry demands.
    find<QLineEdit>(w, "alpha")->setText("4.5");
    CaptureStderr err;
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")), QString());
    QCOMPARE(w.simstate().s, 0);
    QVERIFY2(err.text().find("\"Firing Angle in Degrees\": \"4.5\" is not a whole number") !=
                 std::string::npos,
             err.text().c_str());
    QVERIFY(!QApplication::overrideCursor());
    // The window is still usable: mend the field and simulate again.
    find<QLineEdit>(w, "alpha")->setText("45");
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
  }

  void storedTypeIsTheOneChosenWhenPressed() {
    app::MainWindow w;
    find<QRadioButton>(w, "rad2")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    // Changes selected() only; simstate() keeps type 2 until the next successful SIMULATE.
    find<QRadioButton>(w, "rad4")->setChecked(true);
    QCOMPARE(w.selected().key, "ac-regulator");
    QCOMPARE(w.simstate().s, 2);
  }

  void chopperSimulatesAndPlotsAndAFailureKeepsTheLastRun() {
    app::MainWindow w;
    w.show();
    find<QRadioButton>(w, "rad5")->setChecked(true);
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
    QCOMPARE(w.simstate().s, sim::dc_chopper);
    // Nothing waits after this click: the canvas must be ready by the time it returns.
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(w.canvas());
    QCOMPARE(w.canvas()->panelCount(), 3);
    QCOMPARE(w.canvas()->title()->text(), QString("DC CHOPPER"));

    // A copy taken before the failing run, to hold the window's state against afterwards.
    const sim::SimState before = w.simstate();
    find<QLineEdit>(w, "sf")->setText("0");
    CaptureStderr err;
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")), QString());
    QVERIFY2(err.text().find("switching frequency is 0 Hz") != std::string::npos,
             err.text().c_str());
    QCOMPARE(w.simstate().time, before.time);
    QVERIFY(w.simstate().amplitudes == before.amplitudes);
  }

  void tabVisitsTheFormInScreenOrder() {
    app::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    find<QLineEdit>(w, "peamp")->setFocus();
    QStringList visited;
    // Eleven presses for the eleven names expected below; a new stop in the tab order changes
    // both. Each key goes to whatever has the focus at that moment.
    for (int i = 0; i < 11; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    // The half-wave rectifier reads no switching frequency or modulation
    // index: those entries are greyed and Tab passes them by.
    QCOMPARE(visited, QStringList({"freq", "simtime", "alpha", "rad1", "rload", "lload", "eload",
                                   "steady", "iec_class", "btn", "btn1"}));
    QVERIFY(!find<QLineEdit>(w, "sf")->isEnabled());
    QVERIFY(find<QLineEdit>(w, "sf")->toolTip().startsWith("Not read"));
    // Arrow keys move the choice; Space presses the focused button.
    auto* rad1 = find<QRadioButton>(w, "rad1");
    rad1->setFocus();
    QTest::keyClick(rad1, Qt::Key_Down);
    QCOMPARE(w.selected().key, "full-wave");
    auto* btn = find<QPushButton>(w, "btn");
    btn->setFocus();
    // clickAndDismiss presses with the mouse, so the keyboard path repeats its steps: closer
    // first, then the key, settle and take.
    convsim_test::MessageBoxCloser closer;
    QTest::keyClick(btn, Qt::Key_Space);
    QVERIFY(convsim_test::settle(w));
    QCOMPARE(closer.take(), QString("Simulation|Simulation Completed"));
    QCOMPARE(w.simstate().s, 2);
  }

  void plotBeforeSimulateDoesNothing() {
    app::MainWindow w;
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    // The canvas and toolbar are not built with the window, so a search for them finds nothing
    // yet.
    QVERIFY(!w.findChild<plot::PlotCanvas*>());
    QVERIFY(!w.findChild<plot::NavigationToolbar*>());
  }

  void plotDrawsTheStoredTypeOverThePlotArea() {
    app::MainWindow w;
    w.show();
    find<QRadioButton>(w, "rad2")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    find<QRadioButton>(w, "rad4")->setChecked(true);  // chosen after SIMULATE: no effect
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    auto* canvas = w.findChild<plot::PlotCanvas*>("canvas");
    QVERIFY(canvas);
    // The trailing space is part of the title, and the comparison is exact.
    QCOMPARE(canvas->title()->text(),
             QString("SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER "));
    QVERIFY(canvas->isVisible());
    const QRect area = find<QGroupBox>(w, "res")->geometry();
    QVERIFY(canvas->geometry().contains(area));
    auto* toolbar = w.findChild<plot::NavigationToolbar*>("toolbar");
    QVERIFY(toolbar && toolbar->isVisible());
    // mapTo gives the toolbar's place in window coordinates, whatever widget holds it; it must
    // begin no higher than the canvas's bottom edge.
    QVERIFY(toolbar->mapTo(&w, QPoint(0, 0)).y() >= canvas->geometry().bottom());
  }

  void inverterSimulatesAndPlotsItsThreePanels() {
    app::MainWindow w;
    find<QRadioButton>(w, "rad3")->setChecked(true);
    // Not a number, yet the run must succeed: an entry the chosen converter does not read must not
    // stop it.
    find<QLineEdit>(w, "peamp")->setText("not read");
    QCOMPARE(clickAndDismiss(find<QPushButton>(w, "btn")),
             QString("Simulation|Simulation Completed"));
    // Ten times the samples of the half-wave run for the same 0.06 s.
    QCOMPARE(w.simstate().time->size(), std::size_t(60000));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QVERIFY(w.canvas());
    QCOMPARE(w.canvas()->panelCount(), 3);
    QCOMPARE(w.canvas()->graphs(2).front()->name(), QString("PWM FOR SWITCHES S3 AND S4"));
  }

  // The figure lives across PLOTs: each press draws the stored simulation
  // anew in the same canvas, with one toolbar.
  void eachPlotDrawsIntoTheSameFigure() {
    app::MainWindow w;
    w.show();
    clickAndDismiss(find<QPushButton>(w, "btn"));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, so a canvas deleted and built anew fails
    // the comparison below even if it lands at the same address.
    QPointer<plot::PlotCanvas> first = w.canvas();
    // A different converter for the second run, so the panel count and title show that the kept
    // canvas was really redrawn.
    find<QRadioButton>(w, "rad3")->setChecked(true);
    clickAndDismiss(find<QPushButton>(w, "btn"));
    QTest::mouseClick(find<QPushButton>(w, "btn1"), Qt::LeftButton);
    QCOMPARE(w.canvas(), first.data());
    QCOMPARE(w.canvas()->panelCount(), 3);
    QCOMPARE(w.canvas()->title()->text(), QString("PWM GENERATION FOR SINGLE PHASE INVERTER"));
    QCOMPARE(w.findChildren<plot::PlotCanvas*>().size(), 1);
    QCOMPARE(w.findChildren<plot::NavigationToolbar*>().size(), 1);
  }
};

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
