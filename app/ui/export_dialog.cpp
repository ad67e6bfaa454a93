/*
 * Builds the export options dialog, packs its choices into one integer and hands that integer to
 * the library, which writes the report. Run returns Choice's packing on OK and kExportCancel
 * otherwise. WriteReport splits the same value into two 16-bit halves, so both ends depend on that
 * layout. ChooseSaveFile picks the target text file in between.
 */
#include "ui/export_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_state.h"
#include "hwscope/hwscope.h"
#include "ui/control_ids.h"
#include "ui/history_panel.h"
#include "ui/icons.h"
#include "ui/ui_text.h"

namespace ui {

ExportOptionsDialog::ExportOptionsDialog(int device, QWidget* parent) : QDialog(parent) {
  setObjectName("exportOptions");
  setWindowTitle(" Export Options");
  setWindowIcon(AppIcon());
  auto* data = new QGroupBox("Data to Export", this);
  driveInfo_ = Named(new QCheckBox("Drive Information", data), 1042);
  attributes_ = Named(new QCheckBox("S.M.A.R.T Attributes", data), 1050);
  history_ = Named(new QCheckBox("S.M.A.R.T History", data), 1051);
  logs_ = Named(new QCheckBox("Drive Logs", data), 1052);
  auto* dataLayout = new QVBoxLayout(data);
  dataLayout->addWidget(driveInfo_);
  dataLayout->addWidget(attributes_);
  dataLayout->addWidget(history_);
  dataLayout->addWidget(logs_);
  auto* options = new QGroupBox("History Export Options", this);
  all_ = Named(new QRadioButton("All Attributes", options), 1054);
  single_ = Named(new QRadioButton("Single Attribute", options), 1053);
  attribute_ = Named(new QComboBox(options), 1055);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(all_);
  optionsLayout->addWidget(single_);
  optionsLayout->addWidget(attribute_);
  auto* buttons = new QDialogButtonBox(this);
  Named(buttons->addButton("OK", QDialogButtonBox::AcceptRole), 1);
  Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(data);
  layout->addWidget(options);
  layout->addWidget(buttons);

  // Single is preselected, but the history options stay disabled until the history box is ticked
  // and UpdateEnabled runs.
  single_->setChecked(true);
  all_->setEnabled(false);
  single_->setEnabled(false);
  attribute_->setEnabled(false);
  attribute_->setMinimumWidth(260);
  // attributeIds_ holds each combo row's attribute id in row order, so Choice can map the
  // selection back to an id.
  attributeIds_ = FillAttributeChoice(attribute_, device);
  connect(history_, &QCheckBox::toggled, this, &ExportOptionsDialog::UpdateEnabled);
  connect(single_, &QRadioButton::toggled, this, [this] { attribute_->setEnabled(single_->isChecked()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ExportOptionsDialog::UpdateEnabled() {
  bool on = history_->isChecked();
  all_->setEnabled(on);
  single_->setEnabled(on);
  if (on) attribute_->setEnabled(single_->isChecked());
}

// Content flags fill the low 16 bits, and in single-attribute mode the chosen id goes in the high
// 16. Example: drive info and history ticked with id 9 selected gives 1|4 = 5, plus 9<<16, so
// 589829.
int ExportOptionsDialog::Choice() const {
  int flags = (driveInfo_->isChecked() ? kExportDriveInfo : 0) |
              (attributes_->isChecked() ? kExportAttributes : 0) |
              (history_->isChecked() ? kExportHistory : 0) | (logs_->isChecked() ? kExportLogs : 0);
  int index = attribute_->currentIndex();
  // An index outside attributeIds_, such as -1 on an empty combo, leaves the high bits zero, as
  // All Attributes does.
  if (single_->isChecked() && index >= 0 && index < static_cast<int>(attributeIds_.size()))
    flags |= (attributeIds_[static_cast<size_t>(index)] & 0xFFFF) << 16;
  return flags;
}

// Any result other than Accepted, including closing the window, returns kExportCancel instead of a
// packed value.
int ExportOptionsDialog::Run() { return exec() == QDialog::Accepted ? Choice() : kExportCancel; }

bool ChooseSaveFile(QWidget* owner, QString* path) {
  QString chosen = QFileDialog::getSaveFileName(owner, "Save file", *path, "Text Files (*.txt)");
  if (chosen.isEmpty()) return false;
  *path = chosen;
  return true;
}

// The header is the localized program line plus the health text, passed with its length in wide
// characters.
int WriteReport(const QString& path, int device, int choice, const std::wstring& health) {
  std::wstring header = appcore::LocFormat(sw::MISC_PROGRAM_INFO_STRING_REPORT, appcore::kProductName,
                                           appcore::kProductVersion, appcore::kProductBuild) +
                        L"\n" + health;
  std::wstring file = W(path);
  int rc = HwscopeDll_Smart_ExportReport(file.c_str(), device, header.c_str(),
                                         static_cast<int>(header.size()), choice & 0xFFFF,
                                         (choice >> 16) & 0xFFFF);
  // Any non-zero result shows a warning, with a specific one for the not-S.M.A.R.T. code. rc is
  // returned either way so the caller can react.
  if (rc != 0)
    Message(rc == HWSCOPE_E_NOT_SMART ? sw::ERROR_EXPORTING_REPORT_NOT_SMART : sw::ERROR_EXPORTING_REPORT,
            sw::MB_TITLE_EXPORT_REPORT_ERROR, appcore::MessageIcon::Warning);
  return rc;
}

}  // namespace ui
