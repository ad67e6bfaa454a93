/*
 * Shows drives as icons in two QListWidget groups and reports one selection across both of them.
 * rows_ maps each global row number to its group, device, mark and item, and every item stores
 * that number under kRowRole, so a selection can be mapped back. quiet_ is set around programmatic
 * changes so that they emit no rowSelected. UpdateGroups places the titles and lists by hand, and
 * runs on construction, resize, add and clear.
 */
#include "ui/device_list.h"

#include <QKeyEvent>
#include <algorithm>

#include "ui/control_ids.h"
#include "ui/icons.h"
#include "ui/ui_text.h"

namespace ui {

namespace {
// Item data role that holds the row's index in rows_.
constexpr int kRowRole = Qt::UserRole + 1;
constexpr int kTitleHeight = 20;
constexpr int kCellWidth = 168;
constexpr int kCellHeight = 80;
}  // namespace

DeviceList::DeviceList(QWidget* parent) : QWidget(parent) {
  setObjectName(IdName(kIdDeviceList));
  const sw::AppKey titles[2] = {sw::LABEL_SMART_ENABLED_DEVICES, sw::LABEL_OTHER_DEVICES};
  for (int g = 0; g < 2; ++g) {
    titles_[g] = new QLabel(Tr(titles[g]), this);
    titles_[g]->setObjectName(QString("group%1").arg(g));
    QFont bold = titles_[g]->font();
    bold.setBold(true);
    titles_[g]->setFont(bold);
    titles_[g]->setStyleSheet("color: #1f4e79; border-bottom: 1px solid #9fb4c8;");
    auto* list = new QListWidget(this);
    list->setObjectName(QString("group%1list").arg(g));
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setIconSize(QSize(32, 32));
    list->setGridSize(QSize(kCellWidth, kCellHeight));
    // One line each for the number, the model and the capacity; a long
    // model is elided and shown whole in the tooltip.
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->installEventFilter(this);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, g] { OnSelection(g); });
    lists_[g] = list;
  }
  UpdateGroups();
}

void DeviceList::resizeEvent(QResizeEvent*) { UpdateGroups(); }

void DeviceList::UpdateGroups() {
  // Empty groups are not shown. The other devices get the rows they need
  // (at most one); the SMART devices the rest, scrolling when that is short.
  int perRow = std::max(1, (width() - 20) / kCellWidth);
  // Rows needed for group g, rounded up. For example, at width 700 there are (700 - 20) / 168 = 4
  // cells per row, so 5 devices need 2 rows and 20 + 160 + 6 = 186 pixels.
  auto needed = [&](int g) {
    int rows = (lists_[g]->count() + perRow - 1) / perRow;
    return kTitleHeight + rows * kCellHeight + 6;
  };
  int heights[2] = {0, 0};
  // The other group is capped at one row of cells (106 pixels), and the SMART group takes what is
  // left minus a 4 pixel gap. For example, at height 400 it gets 290 pixels.
  if (lists_[1]->count() > 0) heights[1] = std::min(needed(1), kTitleHeight + kCellHeight + 6);
  if (lists_[0]->count() > 0) heights[0] = height() - heights[1] - (heights[1] > 0 ? 4 : 0);
  int y = 0;
  for (int g = 0; g < 2; ++g) {
    bool visible = lists_[g]->count() > 0;
    titles_[g]->setVisible(visible);
    lists_[g]->setVisible(visible);
    if (!visible) continue;
    titles_[g]->setGeometry(0, y, width(), kTitleHeight);
    lists_[g]->setGeometry(0, y + kTitleHeight, width(), heights[g] - kTitleHeight);
    y += heights[g] + 4;
  }
}

void DeviceList::Clear() {
  // Clearing the lists fires itemSelectionChanged; quiet_ stops that from being reported. rows_ is
  // cleared next because its item pointers belonged to the lists.
  quiet_ = true;
  for (QListWidget* list : lists_) list->clear();
  quiet_ = false;
  rows_.clear();
  selected_ = -1;
  UpdateGroups();
}

int DeviceList::AddDevice(int group, const QString& text, int device, DriveMark mark,
                          const QString& why) {
  QIcon icon = group == 0 ? DriveIcon() : WarningIcon();
  icon = LevelIcon(icon, static_cast<int>(mark));
  auto* item = new QListWidgetItem(icon, text);
  // The row number is the index in rows_, which spans both groups, so it never repeats until
  // Clear.
  int row = static_cast<int>(rows_.size());
  item->setData(kRowRole, row);
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QString tip = text;
  // Tooltips use plain newlines even when the item text has CRLF line breaks.
  tip.replace("\r\n", "\n");
  if (!why.isEmpty()) tip += "\n" + why;
  item->setToolTip(tip);
  quiet_ = true;
  lists_[group]->addItem(item);
  quiet_ = false;
  rows_.push_back({group, device, mark, item});
  UpdateGroups();
  return row;
}

int DeviceList::DeviceOfRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].device : -1;
}

DriveMark DeviceList::MarkOfRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].mark : DriveMark::None;
}

int DeviceList::GroupOfRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].group : -1;
}

QString DeviceList::TextOfRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].item->text() : QString();
}

QString DeviceList::TipOfRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].item->toolTip() : QString();
}

void DeviceList::SelectRow(int row) {
  quiet_ = true;
  for (QListWidget* list : lists_) list->clearSelection();
  if (row >= 0 && row < RowCount()) {
    const Row& r = rows_[static_cast<size_t>(row)];
    lists_[r.group]->setCurrentItem(r.item);
    r.item->setSelected(true);
  }
  quiet_ = false;
  // Recording the row here means a later user click on the same row does not re-emit it.
  selected_ = row >= 0 && row < RowCount() ? row : -1;
}

void DeviceList::OnSelection(int group) {
  if (quiet_) return;
  QList<QListWidgetItem*> chosen = lists_[group]->selectedItems();
  // If this group lost its selection because the other group gained one, the handler returns early
  // so that no spurious -1 is emitted. rowSelected fires only when the row actually changes.
  int row = -1;
  if (!chosen.isEmpty()) {
    row = chosen.first()->data(kRowRole).toInt();
    quiet_ = true;
    lists_[1 - group]->clearSelection();
    quiet_ = false;
  } else if (!lists_[1 - group]->selectedItems().isEmpty()) {
    return;  // the selection moved to the other group
  }
  if (row == selected_) return;
  selected_ = row;
  emit rowSelected(row);
}

bool DeviceList::eventFilter(QObject* watched, QEvent* event) {
  // F5 pressed in either group list is consumed and turned into a refresh request; all other
  // events pass through.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
    emit refreshRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
