// Saves that never lie or destroy: every kind of save against every fault a
// desktop meets (a full disk, a read-only folder, a missing folder, a device
// where a file was meant), and the figure's first paint bounded by its width.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "panels/dialogs.h"
#include "panels/figure_saves.h"
#include "panels/figure_view.h"
#include "panels/job.h"
#include "panels/spectrum_panel.h"
#include "qt_helpers.h"

namespace {

// A folder on a file system of its own: `size` bytes of tmpfs, read-only
// once sealed. Needs root (as CI runs); where mounting is refused the rows
// that need it are skipped with a message.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    const QByteArray where = QFile::encodeName(m_dir.path());
    const QByteArray options = QByteArray("size=") + size;
    m_mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }
  QString path() const { return m_dir.path(); }
  bool seal() {
    const QByteArray where = QFile::encodeName(m_dir.path());
    return ::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  QTemporaryDir m_dir;
  bool m_mounted = false;
};

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSaves : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { panels::set_progress_delay(600000); }

  // Each row: one kind of save into one fault. The old file stays byte for
  // byte, no temporary file is left, the reason is given, and nothing says
  // "Saved".
  void failedSavesKeepTheOldFileAndSayWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    const struct {
      const char* fault;
      const char* reason;
    } faults[] = {{"full-disk", "No space left on device"},
                  {"read-only-folder", ""},  // "Read-only file system" or "Permission denied"
                  {"missing-folder", "No such file or directory"},
                  // Refused for root too, whom the system lets write anything.
                  {"read-only-file", "Permission denied"},
                  {"device", "device"}};
    for (const char* kind : {"png", "pdf", "csv", "spectrum-csv", "spectrum-chart"}) {
      for (const auto& f : faults) {
        QTest::newRow(qPrintable(QString("%1-%2").arg(kind, f.fault)))
            << kind << f.fault << f.reason;
      }
    }
  }

  void failedSavesKeepTheOldFileAndSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    w.show();
    convsim_test::choose(w, 3);
    QVERIFY(convsim_test::simulate_and_plot(w));
    w.toolbar()->spectrumAction()->trigger();
    const QString suffix = kind == "pdf" ? ".pdf" : kind.endsWith("csv") ? ".csv" : ".png";

    SmallDisk disk("8k");  // two pages: one for the old file, one free
    QTemporaryDir plain;
    QString folder = plain.path(), path;
    const QByteArray old(4000, 'o');
    if (fault == "full-disk" || fault == "read-only-folder") {
      if (!disk.mounted()) QSKIP("cannot mount a small file system here (needs root)");
      folder = disk.path();
    }
    if (fault == "device") {
      path = "/dev/null";  // takes any data and keeps none
    } else if (fault == "missing-folder") {
      path = folder + "/no-such-folder/out" + suffix;
    } else {
      path = folder + "/out" + suffix;
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
      f.close();
      if (fault == "read-only-folder" && !disk.seal()) QSKIP("cannot make the folder read-only");
      if (fault == "read-only-file") {
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      }
    }

    QString error;
    bool ok = false;
    if (kind == "png") {
      ok = w.figureView()->saves()->saveFigureTo(path, QSize(1200, 1000));
      error = w.status()->text();
    } else if (kind == "pdf") {
      ok = w.figureView()->saves()->saveFigureTo(path);
      error = w.status()->text();
    } else if (kind == "csv") {
      QVERIFY(w.figureView()->saves()->saveWaveformsTo(path));
      QVERIFY(convsim_test::settle(w));
      error = w.status()->text();
      ok = !error.startsWith("Could not");
    } else if (kind == "spectrum-csv") {
      ok = w.spectrumPanel()->saveCsv(path, &error);
    } else {
      ok = w.spectrumPanel()->saveChart(path, &error);
    }
    QVERIFY2(!ok, qPrintable(error));
    QVERIFY2(!error.contains("Saved"), qPrintable(error));
    QVERIFY2(!error.contains("Unknown error"), qPrintable(error));
    if (!reason.isEmpty()) QVERIFY2(error.contains(reason), qPrintable(error));
    if (fault == "read-only-folder") {
      // The system's reason, not a paraphrase ("... is not writable").
      QVERIFY2(error.contains("Read-only file system") || error.contains("Permission denied"),
               qPrintable(error));
    }
    if (fault == "device") {
      struct stat st {};
      QVERIFY(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));  // still the device
    } else if (fault != "missing-folder") {
      QCOMPARE(bytesOf(path), old);
      QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
               QStringList{"out" + suffix});
    }
  }

  // A PNG's size is capped, and the dialog says so: a huge picture drawn on
  // the spot would stall the window for seconds.
  void pngSizeIsCappedAndSaysSo() {
    QWidget parent;
    parent.show();
    QSize chosen;
    bool cursors = true;
    panels::ask_figure_options(&parent, QSize(600, 500), false, [&](QSize s, bool c) {
      chosen = s;
      cursors = c;
    });
    auto* dialog = parent.findChild<QDialog*>("png_size_dialog");
    QVERIFY(dialog);
    const auto boxes = dialog->findChildren<QSpinBox*>();
    QCOMPARE(boxes.size(), 2);
    for (auto* box : boxes) {
      QCOMPARE(box->maximum(), panels::largest_png_side);
      box->setValue(16000);  // typed beyond the cap: held at it
      QCOMPARE(box->value(), panels::largest_png_side);
    }
    auto* cap = dialog->findChild<QLabel*>("png_size_cap");
    QVERIFY(cap && cap->text().contains(QString::number(panels::largest_png_side)));
    dialog->accept();
    QCOMPARE(chosen, QSize(panels::largest_png_side, panels::largest_png_side));
    QVERIFY(!cursors);  // nothing offered, nothing drawn
  }

  // A name typed without its suffix gets it before the dialog asks about
  // replacing a file, so the question names the file that would be written.
  void suffixIsAddedBeforeTheOverwriteQuestion() {
    QTemporaryDir dir;
    QWidget parent;
    parent.show();
    panels::ask_save_path(&parent, "Save", dir.filePath("w.csv"), "CSV file (*.csv)",
                          [](const QString&, const QString&) {});
    auto* dialog = parent.findChild<QFileDialog*>("save_dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->defaultSuffix(), QString("csv"));
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite) == false);
    dialog->selectNameFilter("CSV file (*.csv)");
    dialog->selectFile(dir.filePath("existing"));
    QCOMPARE(dialog->selectedFiles().value(0), dir.filePath("existing.csv"));
    dialog->reject();
  }

  // The first paint of a window shown for the first time draws at most four
  // points per pixel column for every type, however many samples.
  void firstPaintIsBoundedByTheWidth_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("simtime");  // 3 million samples a line
    QTest::newRow("half-wave") << 1 << "30";
    QTest::newRow("full-wave") << 2 << "30";
    QTest::newRow("inverter") << 3 << "3";
    QTest::newRow("regulator") << 4 << "30";
    QTest::newRow("chopper") << 5 << "3";
  }

  void firstPaintIsBoundedByTheWidth() {
    QFETCH(int, type);
    QFETCH(QString, simtime);
    convsim_test::MessageBoxCloser closer;
    app::MainWindow w;
    convsim_test::choose(w, type);
    convsim_test::enter(w, "simtime", simtime);
    w.simulate();
    QVERIFY(convsim_test::settle(w));
    QCOMPARE(w.simstate().time->size(), std::size_t(3000000));
    w.plt1();  // before the window is ever shown
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    for (int p = 0; p < w.canvas()->panelCount(); ++p) {
      for (const auto* g : w.canvas()->graphs(p)) {
        QVERIFY2(
            g->mostPointsPerColumn() <= 4,
            qPrintable(
                QString("%1: %2 points a column").arg(g->name()).arg(g->mostPointsPerColumn())));
      }
    }
  }

  // A paste longer than an entry holds is refused whole, not cut.
  void overlongPasteIsRefused() {
    app::MainWindow w;
    w.show();
    auto* e = w.findChild<QLineEdit*>("simtime");
    e->setFocus();
    e->selectAll();
    QApplication::clipboard()->setText(QString(100000, '1'));
    e->paste();
    QCOMPARE(e->text(), QString("0.06"));
    QVERIFY2(w.status()->text().contains("at most"), qPrintable(w.status()->text()));
  }
};

QTEST_MAIN(TestSaves)
#include "test_saves.moc"
