/*
 * Builds the quantity tables and gives tables a way to copy their cells as text.
 * make_quantity_table() sets up the table and passes it to make_copyable(), whose Copy action
 * calls selected_text() at the moment it is triggered, so the clipboard gets the selection as it
 * then stands.
 */
#include "panels/table_copy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <map>

namespace panels {

QString selected_text(const QTableWidget& table) {
  // The nested maps put the cells in row and column order, whatever order the selection lists them
  // in.
  std::map<int, std::map<int, QString>> cells;  // row -> column -> text
  const QList<QTableWidgetItem*> chosen = table.selectedItems();
  if (chosen.isEmpty()) {
    for (int r = 0; r < table.rowCount(); ++r) {
      for (int c = 0; c < table.columnCount(); ++c) {
        if (auto* item = table.item(r, c)) cells[r][c] = item->text();
      }
    }
  } else {
    for (const auto* item : chosen) cells[item->row()][item->column()] = item->text();
  }
  if (cells.empty()) return {};
  // Both bounds start outside the table so that the first row read replaces them. All lines then
  // span the same columns: with only (0, 0) and (1, 1) selected, the first line ends in an empty
  // field and the second begins with one, which keeps the columns aligned.
  int first = table.columnCount(), last = -1;
  for (const auto& [r, row] : cells) {
    first = std::min(first, row.begin()->first);
    last = std::max(last, row.rbegin()->first);
  }
  QStringList lines;
  // Headings go in only for a whole table: nothing selected, or as many items selected as there
  // are cells, such as 6 in a table of 3 rows and 2 columns. A partial selection is copied without
  // them.
  if (chosen.isEmpty() || chosen.size() == table.rowCount() * table.columnCount()) {
    QStringList heads;
    for (int c = first; c <= last; ++c) {
      const auto* h = table.horizontalHeaderItem(c);
      heads << (h ? h->text() : QString());
    }
    lines << heads.join('\t');
  }
  for (const auto& [r, row] : cells) {
    QStringList fields;
    for (int c = first; c <= last; ++c) {
      const auto it = row.find(c);
      // A cell's own line breaks would split the row when pasted.
      fields << (it == row.end() ? QString() : QString(it->second).replace('\n', ' '));
    }
    lines << fields.join('\t');
  }
  return lines.join('\n') + '\n';
}

void make_copyable(QTableWidget& table) {
  table.setFocusPolicy(Qt::ClickFocus);
  table.setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* copy = new QAction("Copy", &table);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcut acts only while this table has the focus, so several tables in one window can
  // each own the same keys. The click focus policy above is what lets a table receive it.
  copy->setShortcutContext(Qt::WidgetShortcut);
  // The table is also the connection's context object, so the captured reference is not used after
  // the table is destroyed.
  QObject::connect(copy, &QAction::triggered, &table,
                   [&table] { QApplication::clipboard()->setText(selected_text(table)); });
  auto* all = new QAction("Select all", &table);
  all->setShortcut(QKeySequence::SelectAll);
  all->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(all, &QAction::triggered, &table, &QTableWidget::selectAll);
  table.addAction(copy);
  table.addAction(all);
  table.setContextMenuPolicy(Qt::ActionsContextMenu);
}

QTableWidget* make_quantity_table(QWidget* parent, const QString& name) {
  auto* table = new QTableWidget(0, 2, parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels({"Quantity", "Value"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table->setMinimumWidth(300);
  table->setMinimumHeight(120);
  // Rows break only where their text does, so a row's height does not
  // depend on how narrow the table was when it was filled.
  table->setWordWrap(false);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  make_copyable(*table);
  return table;
}

}  // namespace panels
