/*
 * Edits the e-mail alert settings of a working AppConfig: the recipient list, SMTP server, port,
 * security, login and sender. The constructor copies the record's fields into the widgets.
 * Validate checks them, and Store writes them back into any record. OK stores into working_ only
 * after Validate passes. Send builds a private copy of the record and runs SendMailMessage on a
 * QThread, and DialogProgress hands its progress calls back to this thread. While a send runs, the
 * buttons are disabled and Cancel is ignored. The destructor waits for the worker to end.
 */
#include "ui/email_dialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <memory>

#include "core/app_state.h"
#include "core/email_address.h"
#include "core/help_launcher.h"
#include "core/smtp_client.h"
#include "ui/alert_mailer.h"
#include "ui/config_dialog.h"
#include "ui/control_ids.h"
#include "ui/icons.h"
#include "ui/ui_text.h"

namespace ui {

using appcore::MessageIcon;

namespace {

// One less than the size of the address fields; both the edits' maximum length and Field use it.
constexpr int kFieldLimit = appcore::kAddressSize - 1;

// Hands each progress call of the worker to the dialog's thread; message
// boxes wait for the user before the dialogue goes on.
class DialogProgress : public ForwardedMailProgress {
 public:
  DialogProgress(QObject* context, QProgressBar* bar, QLineEdit* status)
      : ForwardedMailProgress(context), bar_(bar), status_(status) {}
  // Each call comes from the worker thread and is queued to context_'s thread, so the widgets are
  // only touched there. The lambdas capture copies of the pointers and values.
  void ShowProgress(bool visible) override {
    QMetaObject::invokeMethod(context_, [bar = bar_, visible] { bar->setVisible(visible); });
  }
  void SetRange(int maximum) override {
    QMetaObject::invokeMethod(context_, [bar = bar_, maximum] { bar->setRange(0, maximum); });
  }
  void SetPosition(int position) override {
    QMetaObject::invokeMethod(context_, [bar = bar_, position] { bar->setValue(position); });
  }
  void SetStatus(const std::wstring& text) override {
    // The text is converted to a QString before queuing, so the lambda does not refer to the
    // caller's string after the call returns.
    QMetaObject::invokeMethod(context_, [status = status_, t = Q(text)] { status->setText(t); });
  }

 private:
  QProgressBar* bar_;
  QLineEdit* status_;
};

QLineEdit* TextEdit(int id, QWidget* parent) {
  auto* edit = Named(new QLineEdit(parent), id);
  edit->setMaxLength(kFieldLimit);
  return edit;
}

// Cuts the text to kFieldLimit characters before converting it.
std::string Field(const QLineEdit* edit) { return edit->text().left(kFieldLimit).toStdString(); }

}  // namespace

EmailDialog::EmailDialog(appcore::AppConfig* working, QWidget* parent)
    : QDialog(parent), working_(working) {
  setObjectName("emailDialog");
  setWindowTitle(Tr(sw::EMAIL_DLG_TITLE));
  setWindowIcon(AppIcon());

  auto* listBox = Named(new QGroupBox(Tr(sw::EMAIL_LIST_LABEL), this), 1088);
  recipients_ = Named(new QListWidget(listBox), 1028);
  recipients_->setSortingEnabled(true);
  recipients_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* remove = Named(new QPushButton(Tr(sw::EMAIL_DELETE_BUTTON), listBox), 1031);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->addWidget(recipients_);
  listLayout->addWidget(remove, 0, Qt::AlignRight);

  auto* addBox = Named(new QGroupBox(Tr(sw::EMAIL_ADD_EMAIL_LABEL), this), 1089);
  newAddress_ = TextEdit(1029, addBox);
  auto* add = Named(new QPushButton(Tr(sw::EMAIL_ADD_BUTTON), addBox), 1030);
  auto* addLayout = new QHBoxLayout(addBox);
  addLayout->addWidget(newAddress_);
  addLayout->addWidget(add);

  auto* smtpBox = Named(new QGroupBox(Tr(sw::EMAIL_OUTGOING_SMTP), this), 1090);
  server_ = TextEdit(1032, smtpBox);
  port_ = Named(new QLineEdit(smtpBox), 1034);
  // Only up to nine digits can be typed, which keeps the number in range for ReadUnsigned;
  // Validate then rejects 0 and anything above 65535.
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), port_));
  security_ = Named(new QComboBox(smtpBox), kIdSecurity);
  // The combo index is cast straight to SmtpSecurity, so these three items must stay in enum
  // order.
  security_->addItem(Tr(sw::EMAIL_SECURITY_NONE));
  security_->addItem(Tr(sw::EMAIL_SECURITY_STARTTLS));
  security_->addItem(Tr(sw::EMAIL_SECURITY_TLS));
  auth_ = Named(new QCheckBox(Tr(sw::EMAIL_SMTP_AUTH), smtpBox), 1042);
  allowPlain_ = Named(new QCheckBox(Tr(sw::EMAIL_ALLOW_PLAIN_AUTH), smtpBox), kIdAllowPlainAuth);
  user_ = TextEdit(1035, smtpBox);
  password_ = TextEdit(1036, smtpBox);
  password_->setEchoMode(QLineEdit::Password);
  from_ = TextEdit(1033, smtpBox);
  auto* grid = new QGridLayout(smtpBox);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_SERVER_LABEL), smtpBox), 1091), 0, 0);
  grid->addWidget(server_, 0, 1);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_SECURITY_LABEL), smtpBox), kIdSecurityLabel), 1, 0);
  grid->addWidget(security_, 1, 1);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_PORT_LABEL), smtpBox), 1092), 2, 0);
  grid->addWidget(port_, 2, 1);
  grid->addWidget(auth_, 3, 0, 1, 2);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_USERNAME_LABEL), smtpBox), 1093), 4, 0);
  grid->addWidget(user_, 4, 1);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_PASSWORD_LABEL), smtpBox), 1094), 5, 0);
  grid->addWidget(password_, 5, 1);
  grid->addWidget(allowPlain_, 6, 0, 1, 2);
  grid->addWidget(Named(new QLabel(Tr(sw::EMAIL_FROM_LABEL), smtpBox), 1095), 7, 0);
  grid->addWidget(from_, 7, 1);

  progress_ = Named(new QProgressBar(this), 1039);
  progress_->setTextVisible(false);
  status_ = Named(new QLineEdit(this), 1041);
  status_->setReadOnly(true);
  status_->setAlignment(Qt::AlignCenter);
  status_->setFrame(false);

  ok_ = Named(new QPushButton(Tr(sw::MISC_OK), this), 1);
  cancel_ = Named(new QPushButton(Tr(sw::MISC_CANCEL), this), 2);
  send_ = Named(new QPushButton(Tr(sw::EMAIL_SEND_BUTTON), this), 4);
  auto* help = Named(new QPushButton(Tr(sw::BUTTON_TEXT_HELP), this), 9);
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(send_);
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* left = new QVBoxLayout;
  left->addWidget(listBox, 1);
  left->addWidget(addBox);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addWidget(smtpBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  resize(640, 420);

  // Fields from the working copy.
  progress_->hide();
  // Signals are connected only after the fields are filled, so filling them runs no handlers.
  for (int i = 0; i < appcore::RecipientCount(*working_); ++i)
    recipients_->addItem(QString::fromStdString(appcore::FieldText(working_->recipients[i], appcore::kAddressSize)));
  server_->setText(QString::fromStdString(appcore::FieldText(working_->smtpServer, appcore::kAddressSize)));
  port_->setText(QString::number(working_->smtpPort));
  shownSecurity_ = appcore::SecurityOf(*working_);
  // Remembers which security mode the port field was last set for; OnSecurityChanged needs it as
  // the old mode.
  security_->setCurrentIndex(static_cast<int>(shownSecurity_));
  auth_->setChecked(working_->smtpAuth != 0);
  allowPlain_->setChecked(working_->tail.smtpAllowPlainAuth != 0);
  user_->setText(QString::fromStdString(appcore::FieldText(working_->smtpUser, appcore::kAddressSize)));
  password_->setText(QString::fromStdString(appcore::FieldText(working_->smtpPassword, appcore::kAddressSize)));
  from_->setText(QString::fromStdString(appcore::FieldText(working_->fromAddress, appcore::kAddressSize)));
  // Called directly because connecting auth_ comes later.
  OnAuthToggled(auth_->isChecked());

  connect(add, &QPushButton::clicked, this, &EmailDialog::AddAddress);
  connect(remove, &QPushButton::clicked, this, &EmailDialog::DeleteSelected);
  connect(auth_, &QCheckBox::toggled, this, &EmailDialog::OnAuthToggled);
  connect(security_, &QComboBox::currentIndexChanged, this, &EmailDialog::OnSecurityChanged);
  connect(ok_, &QPushButton::clicked, this, &EmailDialog::Confirm);
  connect(cancel_, &QPushButton::clicked, this, &EmailDialog::reject);
  connect(send_, &QPushButton::clicked, this, &EmailDialog::SendTest);
  connect(help, &QPushButton::clicked, this, [] { appcore::OpenHelpTopic(L"hid_email.htm"); });
}

// The worker updates progress_ and status_, so the dialog must not go away while it still runs.
EmailDialog::~EmailDialog() { WaitForSend(); }

void EmailDialog::OnAuthToggled(bool on) {
  user_->setEnabled(on);
  password_->setEnabled(on);
  // Allowing plain login is only offered with authentication on and no encryption.
  allowPlain_->setEnabled(on && Security() == appcore::SmtpSecurity::None);
}

appcore::SmtpSecurity EmailDialog::Security() const {
  int index = security_->currentIndex();
  // Index 0, -1 (nothing selected) or any index at or above kSmtpSecurityCount all give None.
  return index > 0 && index < appcore::kSmtpSecurityCount ? static_cast<appcore::SmtpSecurity>(index)
                                                          : appcore::SmtpSecurity::None;
}

void EmailDialog::OnSecurityChanged(int /*index*/) {
  appcore::SmtpSecurity now = Security();
  // The new port is worked out from the typed port and from both the old and the new mode, then
  // shownSecurity_ moves to the new mode.
  std::uint32_t port = appcore::PortAfterSecurityChange(ReadUnsigned(port_->text()), shownSecurity_, now);
  port_->setText(QString::number(port));
  shownSecurity_ = now;
  OnAuthToggled(auth_->isChecked());
}

void EmailDialog::AddAddress() {
  std::string address = Field(newAddress_);
  // A non-zero result means the address is rejected.
  if (appcore::IsValidEmailAddress(address.c_str()) != 0) {
    Message(sw::EMAIL_ADD_INVALID, sw::EMAIL_ADD_INVALID_MB_TITLE, MessageIcon::Warning);
    return;
  }
  QString text = QString::fromStdString(address);
  // Duplicates are only checked with an exact text match; a new address that passes goes into the
  // sorted list.
  for (int i = 0; i < recipients_->count() && i < appcore::kMaxRecipients; ++i) {
    if (recipients_->item(i)->text() == text) {
      Message(sw::EMAIL_ADD_DUPLICATE, sw::EMAIL_ADD_DUPLICATE_MB_TITLE, MessageIcon::Warning);
      return;
    }
  }
  recipients_->addItem(text);
  newAddress_->clear();
}

// Deleting the items takes them out of the list.
void EmailDialog::DeleteSelected() { qDeleteAll(recipients_->selectedItems()); }

bool EmailDialog::Validate() {
  auto fail = [](sw::AppKey text, sw::AppKey title) {
    Message(text, title, MessageIcon::Warning);
    return false;
  };
  if (recipients_->count() == 0) return fail(sw::ERROR_NO_EMAIL_ADDRESS, sw::MB_TITLE_NO_EMAIL_ADDRESS);
  unsigned port = ReadUnsigned(port_->text());
  // An empty port field reads as 0 and fails this check.
  if (port == 0 || port > 65535) return fail(sw::ERROR_INVALID_PORT_NO, sw::MB_TITLE_INVALID_PORT);
  std::string from = Field(from_);
  if (!from.empty() && appcore::IsValidEmailAddress(from.c_str()) != 0)
    return fail(sw::ERROR_INVALID_REPLY_EMAIL, sw::MB_TITLE_INVALID_EMAIL);
  if (server_->text().isEmpty()) return fail(sw::ERROR_INVALID_HOSTNAME, sw::MB_TITLE_INVALID_HOSTNAME);
  if (auth_->isChecked() && user_->text().isEmpty())
    return fail(sw::ERROR_INVALID_USERNAME, sw::MB_TITLE_INVALID_USERNAME);
  if (auth_->isChecked() && password_->text().isEmpty())
    return fail(sw::ERROR_INVALID_PASS_WORD, sw::MB_TITLE_INVALID_PASSWORD);
  // The login check runs on a copy filled from the fields, so working_ is left unchanged when
  // validation fails.
  appcore::AppConfig record = *working_;
  Store(&record);
  if (appcore::LoginWouldGoUnencrypted(record)) return fail(sw::ERROR_SMTP_PLAIN_LOGIN, sw::EMAIL_DLG_TITLE);
  return true;
}

void EmailDialog::Store(appcore::AppConfig* record) const {
  record->smtpPort = ReadUnsigned(port_->text());
  // Writes exactly kMaxRecipients slots in the list's sorted order, writing an empty string to
  // unused slots so old entries are cleared. Entries past kMaxRecipients are not stored.
  for (int i = 0; i < appcore::kMaxRecipients; ++i) {
    std::string address = i < recipients_->count() ? recipients_->item(i)->text().toStdString() : std::string();
    appcore::CopyField(record->recipients[i], appcore::kAddressSize, address);
  }
  appcore::CopyField(record->fromAddress, appcore::kAddressSize, Field(from_));
  appcore::CopyField(record->smtpServer, appcore::kAddressSize, Field(server_));
  record->smtpAuth = auth_->isChecked() ? 1 : 0;
  record->tail.smtpSecurity = static_cast<std::uint8_t>(Security());
  record->tail.smtpAllowPlainAuth = allowPlain_->isChecked() ? 1 : 0;
  appcore::CopyField(record->smtpUser, appcore::kAddressSize, Field(user_));
  appcore::CopyField(record->smtpPassword, appcore::kAddressSize, Field(password_));
}

void EmailDialog::Confirm() {
  // Nothing is stored while a test send runs or when a check fails.
  if (Sending() || !Validate()) return;
  Store(working_);
  accept();
}

void EmailDialog::reject() {
  if (Sending()) return;  // the test message is still going out
  QDialog::reject();
}

void EmailDialog::SetSending(bool sending) {
  send_->setEnabled(!sending);
  // Cancel is disabled as well, and reject also refuses while sending, so the dialog stays open
  // until the worker finishes.
  ok_->setEnabled(!sending);
  cancel_->setEnabled(!sending);
}

void EmailDialog::SendTest() {
  if (Sending() || !Validate()) return;
  // The worker gets its own record, texts and progress object through shared pointers, so later
  // edits in the dialog do not reach the running send.
  auto record = std::make_shared<appcore::AppConfig>(*working_);
  Store(record.get());
  auto subject = std::make_shared<std::wstring>(
      appcore::LocFormat(sw::EMAIL_TEST_EMAIL_SUBJECT, appcore::kProductName));
  // The two body texts are joined with CRLF first and then formatted with the product name,
  // version and build.
  auto body = std::make_shared<std::wstring>(appcore::FormatText(
      appcore::LocText(sw::EMAIL_TEST_EMAIL_BODY_1_OF_2) + L"\r\n" +
          appcore::LocText(sw::EMAIL_TEST_EMAIL_BODY_2_OF_2),
      appcore::kProductName, appcore::kProductVersion, appcore::kProductBuild));
  auto progress = std::make_shared<DialogProgress>(this, progress_, status_);
  status_->clear();
  SetSending(true);
  // The lambda holds the shared pointers, so they live until the thread function returns.
  worker_ = QThread::create([record, subject, body, progress] {
    appcore::SendMailMessage(*record, subject.get(), body.get(), true, progress.get());
  });
  // Runs on the dialog's thread after the worker ends; it schedules the thread object for
  // deletion, clears worker_ and re-enables the buttons.
  connect(worker_, &QThread::finished, this, [this] {
    worker_->deleteLater();
    worker_ = nullptr;
    SetSending(false);
    emit sendFinished();
  });
  worker_->start();
}

void EmailDialog::WaitForSend() {
  if (worker_ == nullptr) return;
  // Message boxes of the worker need this thread; answer them while waiting.
  while (!worker_->wait(20)) QCoreApplication::processEvents();
  // One more pass handles calls queued just as the thread ended, such as the finished handler.
  QCoreApplication::processEvents();
}

}  // namespace ui
