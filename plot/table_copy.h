#pragma once

#include <QString>

class QTableWidget;

namespace plot {

// The selected cells as tab-separated text, rows on lines of their own, as
// spreadsheets paste them; the whole table when nothing is selected.
QString selected_text(const QTableWidget& table);

// Lets the user copy a table's cells: a click gives it the focus, Ctrl+C
// and the context menu's Copy put selected_text() on the clipboard.
void make_copyable(QTableWidget& table);

}  // namespace plot
