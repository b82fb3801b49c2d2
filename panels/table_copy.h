#pragma once

#include <QString>

#include "panels/plot_names.h"

class QTableWidget;
class QWidget;

namespace panels {

// The selected cells as tab-separated text, rows on lines of their own, as
// spreadsheets paste them; the whole table when nothing is selected.
QString selected_text(const QTableWidget& table);

// A read-only table of two columns, "Quantity" and "Value", named `name`:
// rows as tall as their text, scrolled by the pixel, cells copyable.
QTableWidget* make_quantity_table(QWidget* parent, const QString& name);

// Lets the user copy a table's cells: a click gives it the focus, Ctrl+C
// and the context menu's Copy put selected_text() on the clipboard.
void make_copyable(QTableWidget& table);

}  // namespace panels
