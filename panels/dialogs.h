#pragma once

#include <QSize>
#include <QString>
#include <functional>

#include "panels/plot_names.h"

class QWidget;

namespace panels {

// Dialogs that never wait in an event loop of their own: each opens
// window-modal over `parent` and calls back once the user has answered;
// nothing is called on Cancel.

// Asks where to save, with the usual question before overwriting a file,
// starting in the folder last saved to. `then` gets the path and the filter
// chosen.
void ask_save_path(QWidget* parent, const QString& title, const QString& name,
                   const QString& filters,
                   std::function<void(const QString& path, const QString& filter)> then);

// Asks how to save a figure: the size of a PNG (starting from `size`; an
// empty size for a PDF, which takes the figure's) and, when `offer_cursors`,
// whether to draw the cursors into it (off unless ticked). With nothing to
// ask, `then` is called at once.
// The largest side of a PNG the options offer, px: 36 megapixels, a seventh
// of the 16000 px square that kept the window busy for 7 s.
inline constexpr int largest_png_side = 6000;

void ask_figure_options(QWidget* parent, QSize size, bool offer_cursors,
                        std::function<void(QSize size, bool cursors)> then);

// The next save dialog starts in the folder of `path`: called once a file
// has been saved there.
void remember_save_folder(const QString& path);

// Writes a file at a path, or says why it could not in *error.
using SaveFunction = std::function<bool(const QString& path, QString* error)>;

// Asks where to save, saves there with `save`, and says how it went through
// `report(text, failed)`: "Saved the WHAT: PATH", or why not, which a
// warning box says too.
void save_as(QWidget* parent, const QString& title, const QString& name, const QString& filters,
             const QString& what, SaveFunction save,
             std::function<void(const QString& text, bool failed)> report);

// A warning box; returns at once.
void show_warning(QWidget* parent, const QString& title, const QString& text);

}  // namespace panels
