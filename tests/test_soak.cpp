#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "plot/navigation_toolbar.h"
#include "plot/plot_canvas.h"

namespace {

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

bool holdsItsType(const sim::SimState& s) {
  if (s.s == 0 || s.s == 5) return true;
  const sim::Series* filled[] = {&s.amplitude1, &s.amplitude2, &s.amplitude3, &s.amplitude4,
                                 &s.amplitude5};
  for (int i = 0; i < (s.s == 3 ? 5 : 3); ++i) {
    if (!*filled[i] || (*filled[i])->size() != s.time->size()) return false;
  }
  return true;
}

}  // namespace

class TestSoak : public QObject {
  Q_OBJECT

 private slots:
  // Round after round of SIMULATE and PLOT over every type, with good and
  // bad texts in turn: one figure at a time, a consistent stored simulation,
  // and no growth of memory.
  void repeatedUseDoesNotGrow() {
    app::MainWindow w;
    w.show();
    QTimer dismiss;
    connect(&dismiss, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    dismiss.start(1);
    const char* bad[][2] = {
        {"alpha", "4.5"}, {"simtime", "nan"}, {"sf", "0"}, {"freq", "0x32"}, {"simtime", "soon"}};
    std::ostringstream silenced;  // the bad rounds' diagnostics
    auto* old = std::cerr.rdbuf(silenced.rdbuf());
    long first = 0;
    for (int round = 0; round < 200; ++round) {
      const int type = round % 5 + 1;
      w.findChild<QRadioButton*>(QString("rad%1").arg(type))->setChecked(true);
      const bool good = (round / 5) % 2 == 0;
      const auto& b = bad[round % 5];
      auto* entry = w.findChild<QLineEdit*>(b[0]);
      const QString kept = entry->text();
      if (!good) entry->setText(b[1]);
      w.simulate();
      entry->setText(kept);
      w.plt1();
      QVERIFY(holdsItsType(w.simstate()));
      QVERIFY(w.findChildren<plot::PlotCanvas*>().size() <= 1);
      QVERIFY(w.findChildren<plot::NavigationToolbar*>().size() <= 1);
      if (round == 9) first = residentBytes();
    }
    std::cerr.rdbuf(old);
    QCOMPARE(w.findChildren<plot::PlotCanvas*>().size(), 1);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("resident memory means nothing under AddressSanitizer's quarantine");
#endif
    const long last = residentBytes();
    QVERIFY2(last <= first * 1.10, qPrintable(QString("%1 -> %2 bytes").arg(first).arg(last)));
  }
};

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
