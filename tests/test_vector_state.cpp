// Every hot loop starts from a clean vector state, on the thread that runs
// it, even after the GUI has left the upper halves of the AVX registers in
// use (on many Intel processors that makes our SSE code ten times slower).
// Checked through the XINUSE bitmap, which says whether they are in use; no
// timing is involved.
#include <immintrin.h>

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <mutex>

#include "analysis/statistics.h"
#include "base/parallel.h"
#include "base/vector_state.h"
#include "panels/csv_export.h"
#include "qt_helpers.h"

namespace {

// Leaves the upper halves in use, as code built for AVX without a closing
// vzeroupper does.
__attribute__((target("avx"), noinline)) void dirty() {
  volatile __m256d x = _mm256_set1_pd(1.0);
  (void)x;
}

bool inUse() { return base::upper_vector_state_in_use().value_or(false); }

}  // namespace

class TestVectorState : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (!base::upper_vector_state_in_use()) {
      QSKIP("this processor cannot tell whether the AVX upper state is in use (no XGETBV 1)");
    }
    // As in the program: a window shown and painted.
    QWidget w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!inUse()) dirty();
    // Some processors (AMD's among them, and some hypervisors) clear the
    // bit again at once or never set it for this: there is then no state to
    // clean, and nothing to test.
    if (!inUse()) QSKIP("AVX code left the upper state clear on this processor: nothing to clean");
  }

  void workerRangesStartClean() {
    std::mutex m;
    QList<bool> seen;
    base::parallel_for(std::size_t{1} << 20, [&](std::size_t, std::size_t) {
      const bool dirty_here = inUse();
      std::lock_guard lock(m);
      seen << dirty_here;
    });
    QVERIFY(seen.size() >= 1);
    QCOMPARE(seen.count(true), 0);
  }

  // These loops run on the calling thread: clean after the call means the
  // call cleaned it (SSE code that is not VEX-encoded changes nothing).
  void statisticsCleanFirst() {
    const std::vector<double> v(1000, 1.0);
    (void)analysis::series_stats(v, 0, v.size());
    QVERIFY(!inUse());
  }

  void csvWriterCleansFirst() {
    auto f = convsim_test::shown(convsim_test::simulated(1));
    QTemporaryDir dir;
    dirty();
    QVERIFY(panels::save_visible_csv(*f.canvas, dir.filePath("w.csv")));
    QVERIFY(!inUse());
  }
};

QTEST_MAIN(TestVectorState)
#include "test_vector_state.moc"
