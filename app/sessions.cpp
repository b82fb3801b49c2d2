/*
 * Ties the study to a file and tracks whether it has unsaved changes, by comparing its session
 * text with the text last saved or opened. Opening has two phases: open() sets the converter and
 * the form and starts a run, and the handler of plotted() then sets the panels, span and cursors
 * kept in m_pending. New, Open, Open Recent and closing go through whenSettled, which asks about
 * unsaved changes and carries on from the answer.
 */
#include "app/sessions.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

#include "app/runs.h"
#include "files/save.h"
#include "panels/dialogs.h"
#include "study/document.h"

namespace app {
namespace {

constexpr int recent_count = 8;
constexpr const char* filter = "convsim session (*.convsim)";
const QString app_title = "Simulation of Power Converters";

}  // namespace

// The text of the document as it stands becomes the baseline before the listener is added, so a
// study nobody has touched counts as unchanged.
Sessions::Sessions(study::Document& document, Runs* runs, QWidget* window)
    : QObject(window), m_document(document), m_runs(runs), m_window(window) {
  m_saved = study::session_text(study::session_of(m_document));
  m_document.listen([this](study::Document::Part) { updateTitle(); });
  // plotted() follows every successful PLOT or F5; it completes an opening only if a session is
  // waiting.
  connect(m_runs, &Runs::plotted, this, [this] {
    if (!m_pending) return;
    // The view and the panels as saved, now that the figure is there.
    const study::Session s = *std::exchange(m_pending, std::nullopt);
    // m_pending is already empty here, so modified() now judges the document's own view and no
    // longer the file's.
    m_document.setPanels(s.panels);
    m_document.setSpan(s.span);
    m_document.setCursors(s.cursors);
    // What was opened is what is saved: the figure could not take all of it
    // only where the file asked for more than the run has.
    m_saved = study::session_text(study::session_of(m_document));
    updateTitle();
    // Said only now, because the messages of the run that open() starts would come after it.
    if (!m_warnings.isEmpty()) {
      emit said("Opened " + QFileInfo(m_path).fileName() +
                    ", ignoring what this version does not know: " + m_warnings.join(", ") + ".",
                false);
    }
    emit opened();
  });
  updateTitle();
}

// Each item goes in just before the given action, so the menu keeps the order of the calls below.
// The window gets the actions too, for their keys.
void Sessions::addActions(QMenu* file, QAction* before) {
  auto add = [&](const QString& text, QKeySequence keys, const char* name, auto slot) {
    auto* a = new QAction(text, file);
    a->setObjectName(name);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    file->insertAction(before, a);
    m_window->addAction(a);
    return a;
  };
  add("&New", QKeySequence::New, "session_new", [this] { whenSettled([this] { newStudy(); }); });
  add("&Open\u2026", QKeySequence::Open, "session_open",
      [this] { whenSettled([this] { openDialog(); }); });
  m_recent = new QMenu("Open &Recent", file);
  m_recent->setObjectName("session_recent");
  file->insertMenu(before, m_recent);
  connect(m_recent, &QMenu::aboutToShow, this, &Sessions::fillRecent);
  add("&Save", QKeySequence::Save, "session_save", [this] { save(); });
  add("Save &As\u2026", QKeySequence("Ctrl+Shift+S"), "session_save_as", [this] { saveAs(); });
  file->insertSeparator(before);
}

// Texts are compared, not edits counted: an entry changed from 5 to 6 and back to 5 gives the
// saved text again, and the study is unchanged.
bool Sessions::modified() const {
  study::Session now = study::session_of(m_document);
  if (m_pending) {
    // Opening: the view and panels are the file's until its run is plotted
    // and they are set; only an edit made meanwhile is a change.
    now.span = m_pending->span;
    now.cursors = m_pending->cursors;
    now.panels = m_pending->panels;
  }
  return study::session_text(now) != m_saved;
}

void Sessions::updateTitle() {
  const QString name = m_path.isEmpty() ? QString("Untitled") : QFileInfo(m_path).fileName();
  const bool changed = modified();
  // A new study, untouched, keeps the program's own title.
  m_window->setWindowTitle(m_path.isEmpty() && !changed ? app_title
                                                        : name + "[*] \u2014 " + app_title);
  // Qt shows the modified mark where the title has [*], so the title is set first; the plain title
  // without it is used only when nothing has changed.
  m_window->setWindowModified(changed);
}

QStringList Sessions::recent() const { return QSettings().value("sessions/recent").toStringList(); }

// The absolute path is removed before it is put in front, so a file is listed once. With eight
// entries, reopening the third moves it to the top and keeps eight; a ninth file pushes out the
// last.
void Sessions::remember(const QString& path) {
  if (QCoreApplication::organizationName().isEmpty()) return;  // nowhere to keep them
  QStringList list = recent();
  const QString full = QFileInfo(path).absoluteFilePath();
  list.removeAll(full);
  list.prepend(full);
  while (list.size() > recent_count) list.removeLast();
  QSettings().setValue("sessions/recent", list);
}

void Sessions::fillRecent() {
  m_recent->clear();
  const QStringList list = recent();
  if (list.isEmpty()) m_recent->addAction("No recent sessions")->setEnabled(false);
  for (const QString& path : list) {
    m_recent->addAction(QFileInfo(path).fileName() + "  \u2014  " + QFileInfo(path).path(), this,
                        [this, path] { whenSettled([this, path] { open(path); }); });
  }
}

void Sessions::newStudy() {
  // A session still waiting for its plot is dropped, or the next plotted() would put its view on
  // the new study.
  m_pending.reset();
  study::apply_session(study::Session{}, m_document);
  // Nothing simulated yet: the figure and its panels go.
  m_document.setRun(nullptr);
  m_document.setShown(nullptr);
  m_path.clear();
  m_saved = study::session_text(study::session_of(m_document));
  updateTitle();
  emit said("A new study: choose a converter, press SIMULATE, then PLOT.", false);
}

void Sessions::openDialog() {
  const QString start = m_path.isEmpty() ? QString() : QFileInfo(m_path).path();
  auto* dialog = new QFileDialog(m_window, "Open a session", start, filter);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { open(path); });
  dialog->open();
}

// The file is read in full before the study is touched, so a refused file leaves it as it was.
// True means the run was requested, not that it has been plotted.
bool Sessions::open(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  auto refuse = [&](const QString& why) {
    const QString text = "Could not open " + name + ": " + why;
    emit said(text, true);
    panels::show_warning(m_window, "Open a session", text);
    return false;
  };
  study::OpenedSession opened;
  try {
    opened = study::read_session(study::session_file_text(QFile::encodeName(path).toStdString()));
  } catch (const study::SessionError& e) {
    return refuse(QString::fromStdString(e.what()) + ".");
  }
  // The form now, the view once the run it belongs to is plotted.
  m_path = path;
  m_warnings.clear();
  for (const auto& w : opened.warnings) m_warnings << QString::fromStdString(w);
  m_document.setConverter(*opened.session.converter);
  m_document.setForm(opened.session.form);
  m_pending = opened.session;
  m_saved = study::session_text(opened.session);
  updateTitle();
  remember(path);
  // If this run fails or is cancelled, plotted() is not sent, and the file's view waits in
  // m_pending for a later plot.
  m_runs->simulateAndPlot();
  return true;
}

// On failure m_path and m_saved keep their values, so the changes still count as unsaved.
bool Sessions::saveTo(const QString& path) {
  const std::string text = study::session_text(study::session_of(m_document));
  QString error;
  if (!files::save_bytes(path, QByteArray::fromStdString(text), &error)) {
    const QString message = "Could not save the session " + QFileInfo(path).fileName() + ": " +
                            error + ". Nothing was written.";
    emit said(message, true);
    panels::show_warning(m_window, "Save the session", message);
    return false;
  }
  m_path = path;
  m_saved = text;
  updateTitle();
  remember(path);
  emit said("Saved the session: " + path, false);
  return true;
}

void Sessions::save() {
  if (m_path.isEmpty()) {
    saveAs();
  } else {
    saveTo(m_path);
  }
}

// The continuation runs only after a successful write; it is empty for a plain Save As, hence the
// test.
void Sessions::saveAs(std::function<void()> then) {
  const QString name = m_path.isEmpty() ? QString("study.convsim") : QFileInfo(m_path).fileName();
  panels::ask_save_path(m_window, "Save the session", name, filter,
                        [this, then](const QString& path, const QString&) {
                          if (saveTo(path) && then) then();
                        });
}

// With changes present this returns before the question is answered, so whatever depends on the
// answer belongs in the continuation. Cancel, or a failed save, drops it.
void Sessions::whenSettled(std::function<void()> then) {
  if (!modified()) {
    then();
    return;
  }
  auto* box =
      new QMessageBox(QMessageBox::Question, "Unsaved changes",
                      "The study has changes that are not saved. Save them first?",
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setDefaultButton(QMessageBox::Save);
  connect(box, &QMessageBox::finished, this, [this, then](int result) {
    if (result == QMessageBox::Discard) {
      then();
    } else if (result == QMessageBox::Save) {
      if (m_path.isEmpty()) {
        saveAs(then);
      } else if (saveTo(m_path)) {
        then();
      }
    }
  });
  box->open();
}

// False refuses this close while the question is open; the continuation closes the window again.
bool Sessions::mayClose() {
  if (m_closing || !m_window->isVisible() || !modified()) return true;
  whenSettled([this] {
    // Discard leaves modified() true, so without this flag the second close would ask again.
    m_closing = true;
    m_window->close();
  });
  return false;
}

}  // namespace app
