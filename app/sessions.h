#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "study/session.h"

class QAction;
class QMenu;
class QWidget;

namespace study {
class Document;
}

namespace app {

class Runs;

// The study as a file: File > New, Open…, Open Recent, Save and Save As.
// The window's title names the file, with a * while the study differs from
// what was saved; New, Open and closing the window ask first when it does
// (Save / Discard / Cancel, a box that returns at once). Opening fills the
// form, runs SIMULATE and PLOT with no box, and then sets the view and the
// panels as they were saved. A file that cannot be read changes nothing in
// the window.
class Sessions : public QObject {
  Q_OBJECT

 public:
  Sessions(study::Document& document, Runs* runs, QWidget* window);

  // The File menu's entries, at the top of `file`.
  void addActions(QMenu* file, QAction* before);

  QString path() const { return m_path; }
  // The study differs from the file (or, with none, from a new study).
  bool modified() const;
  // Writes the study to `path`, all or nothing; false, having said why, when
  // it could not. It is then the window's file.
  bool saveTo(const QString& path);
  // Opens a session file; false, having said why, when it cannot be read.
  bool open(const QString& path);
  // The keys the session last opened holds that this version does not know.
  const QStringList& ignoredKeys() const { return m_warnings; }
  // Closing the window: true when it may close now; otherwise it has asked,
  // and closes the window itself once the study is saved or discarded.
  bool mayClose();
  // The recent files, newest first.
  QStringList recent() const;

 signals:
  void said(const QString& text, bool failed);
  // A session opened has its figure, view and panels as saved.
  void opened();

 private:
  void newStudy();
  void openDialog();
  void save();
  void saveAs(std::function<void()> then = {});
  // Runs `then` once the study is saved or discarded; not at all on Cancel.
  void whenSettled(std::function<void()> then);
  void updateTitle();
  void remember(const QString& path);
  void fillRecent();

  study::Document& m_document;
  Runs* m_runs;
  QWidget* m_window;
  QString m_path;
  std::string m_saved;                      // the file's text as saved or opened
  std::optional<study::Session> m_pending;  // a session opened, its view set once plotted
  QStringList m_warnings;  // keys of the session opened it ignores; said once plotted
  QMenu* m_recent = nullptr;
  bool m_closing = false;  // the user chose to close: the next close goes
};

}  // namespace app
