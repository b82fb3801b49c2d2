/*
 * Drives one main window through 200 rounds of simulating and plotting, in blocks of five that
 * alternate sound and faulty entry text. A round simulates, waits for the window to settle, plots,
 * then checks the stored state and the widget counts. Resident memory sampled early on is the
 * baseline for the figure at the end.
 */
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
#include "qt_helpers.h"

namespace {

// The second field of statm counts resident pages; the factor turns them into bytes for 4 KiB
// pages.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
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
    convsim_test::MessageBoxCloser closer;
    const char* bad[][2] = {
        {"alpha", "4.5"}, {"simtime", "nan"}, {"sf", "0"}, {"freq", "0x32"}, {"simtime", "soon"}};
    std::ostringstream silenced;  // the bad rounds' diagnostics
    auto* old = std::cerr.rdbuf(silenced.rdbuf());
    long first = 0;
    for (int round = 0; round < 200; ++round) {
      // Round 7 gives type 3, and 7 / 5 = 1 is odd, so it takes bad[2], a zero "sf". The order of
      // bad matters: each row spoils an entry that its type reads.
      const int type = round % 5 + 1;
      w.findChild<QRadioButton*>(QString("rad%1").arg(type))->setChecked(true);
      const bool good = (round / 5) % 2 == 0;
      const auto& b = bad[round % 5];
      auto* entry = w.findChild<QLineEdit*>(b[0]);
      const QString kept = entry->text();
      if (!good) entry->setText(b[1]);
      w.simulate();
      QVERIFY(convsim_test::settle(w));
      // Put back before the next round, or a bad text would spoil the good rounds too.
      entry->setText(kept);
      w.plt1();
      QVERIFY(sim::consistent(w.simstate()));
      QVERIFY(w.findChildren<plot::PlotCanvas*>().size() <= 1);
      QVERIFY(w.findChildren<plot::NavigationToolbar*>().size() <= 1);
      // By round 9 each type has run once with good and once with bad text, so first-use
      // allocations count in the baseline.
      if (round == 9) first = residentBytes();
    }
    std::cerr.rdbuf(old);
    QCOMPARE(w.findChildren<plot::PlotCanvas*>().size(), 1);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("resident memory means nothing under AddressSanitizer's quarantine");
#endif
    const long last = residentBytes();
    // The tenth allows for allocator noise: from 100 MB, up to 110 MB passes.
    QVERIFY2(last <= first * 1.10, qPrintable(QString("%1 -> %2 bytes").arg(first).arg(last)));
  }
};

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
