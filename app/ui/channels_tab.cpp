/*
 * Builds the settings tab for the three alert channels from the saved config tail and writes the
 * edits back. Each channel gets a group box with an on switch, its text fields and a test button.
 * Typed turns whatever is on screen into channel settings without saving them, and both Validate
 * and SendTest check those settings before anything is sent. A test disables its button until the
 * ChannelSender reports back, and the outcome is shown in the read-only status line.
 */
#include "ui/channels_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <ctime>

#include "ui/channel_sender.h"
#include "ui/control_ids.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

QLineEdit* Edit(int id, int limit, const char* field, QWidget* parent) {
  auto* edit = Named(new QLineEdit(parent), id);
  // Leaves one byte of the field size spare, as the fixed char field also holds a terminating
  // null.
  edit->setMaxLength(limit - 1);
  edit->setMinimumWidth(320);
  edit->setText(QString::fromUtf8(field));
  return edit;
}

void Put(char* field, int size, const QLineEdit* edit) {
  // Blanks round the text are trimmed before it is copied into the record.
  appcore::CopyField(field, static_cast<std::size_t>(size), edit->text().trimmed().toStdString());
}

}  // namespace

ChannelsTab::ChannelsTab(const appcore::AppConfig& record, QWidget* parent) : QWidget(parent) {
  setObjectName("channelsTab");
  const appcore::ConfigTail& tail = record.tail;
  sender_ = new ChannelSender(this);
  // Row i of ids, onKeys and on belongs to kChannels[i], and the loop and the index into test_
  // rely on that order.
  const int ids[3][2] = {
      {kIdWebhookOn, kIdWebhookTest}, {kIdPushOn, kIdPushTest}, {kIdCommandOn, kIdCommandTest}};
  const sw::AppKey onKeys[3] = {sw::CHANNEL_WEBHOOK_ON, sw::CHANNEL_PUSH_ON,
                                sw::CHANNEL_COMMAND_ON};
  const bool on[3] = {tail.webhookOn != 0, tail.pushOn != 0, tail.commandOn != 0};
  QGroupBox* boxes[3];
  QGridLayout* grids[3];
  for (int i = 0; i < appcore::kChannelCount; ++i) {
    boxes[i] = new QGroupBox(
        Q(appcore::ChannelName(appcore::kChannels[static_cast<std::size_t>(i)])), this);
    on_[i] = Named(new QCheckBox(Tr(onKeys[i]), boxes[i]), ids[i][0]);
    on_[i]->setChecked(on[i]);
    test_[i] = Named(new QPushButton(Tr(sw::CHANNEL_SEND_TEST), boxes[i]), ids[i][1]);
    grids[i] = new QGridLayout(boxes[i]);
    grids[i]->setColumnStretch(1, 1);
    // Row 0 holds the on switch across all three columns. The test button is added to row 1 below,
    // next to the channel's main field.
    grids[i]->addWidget(on_[i], 0, 0, 1, 3);
    const appcore::Channel channel = appcore::kChannels[static_cast<std::size_t>(i)];
    connect(test_[i], &QPushButton::clicked, this, [this, channel] { SendTest(channel); });
  }
  webhookUrl_ = Edit(kIdWebhookUrl, appcore::kChannelUrlSize, tail.webhookUrl, boxes[0]);
  webhookUrl_->setPlaceholderText("https://chat.example.org/hooks/...");
  grids[0]->addWidget(new QLabel(Tr(sw::CHANNEL_URL_LABEL), boxes[0]), 1, 0);
  grids[0]->addWidget(webhookUrl_, 1, 1);
  grids[0]->addWidget(test_[0], 1, 2);

  pushUrl_ = Edit(kIdPushUrl, appcore::kChannelUrlSize, tail.pushUrl, boxes[1]);
  pushUrl_->setPlaceholderText("https://ntfy.example.org/disks");
  pushToken_ = Edit(kIdPushToken, appcore::kChannelTokenSize, tail.pushToken, boxes[1]);
  // The token is masked while it is typed.
  pushToken_->setEchoMode(QLineEdit::Password);
  grids[1]->addWidget(new QLabel(Tr(sw::CHANNEL_TOPIC_LABEL), boxes[1]), 1, 0);
  grids[1]->addWidget(pushUrl_, 1, 1);
  grids[1]->addWidget(test_[1], 1, 2);
  grids[1]->addWidget(new QLabel(Tr(sw::CHANNEL_TOKEN_LABEL), boxes[1]), 2, 0);
  grids[1]->addWidget(pushToken_, 2, 1);

  command_ = Edit(kIdCommandLine, appcore::kChannelCommandSize, tail.alertCommand, boxes[2]);
  command_->setPlaceholderText("/usr/local/bin/disk-alert --to ops");
  grids[2]->addWidget(new QLabel(Tr(sw::CHANNEL_COMMAND_LABEL), boxes[2]), 1, 0);
  grids[2]->addWidget(command_, 1, 1);
  grids[2]->addWidget(test_[2], 1, 2);

  status_ = Named(new QLineEdit(this), kIdChannelStatus);
  status_->setReadOnly(true);
  auto* note = new QLabel(Tr(sw::CHANNEL_NOTE), this);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  for (QGroupBox* box : boxes) layout->addWidget(box);
  layout->addStretch();
  layout->addWidget(status_);

  connect(sender_, &ChannelSender::finished, this,
          [this](int channel, bool, const QString& status) {
            status_->setText(status);
            test_[channel]->setEnabled(true);
          });
}

appcore::ChannelSettings ChannelsTab::Typed() const {
  appcore::AppConfig record;
  // Defaults come first, so the settings hold what this tab sets plus default values rather than
  // the saved record.
  appcore::SetConfigDefaults(&record);
  Store(&record);
  return appcore::ChannelSettingsOf(record);
}

bool ChannelsTab::Validate() {
  const appcore::ChannelSettings settings = Typed();
  for (appcore::Channel channel : appcore::kChannels) {
    // Channels that are off are not checked. The first problem found is shown and ends validation
    // with false.
    if (!settings.On(channel)) continue;
    std::wstring problem = appcore::ChannelSettingsProblem(channel, settings);
    if (problem.empty()) continue;
    Message(appcore::LocFormat(sw::CHANNEL_FAILED, appcore::ChannelName(channel), problem),
            appcore::LocText(sw::MB_TITLE_CHANNEL_SETTINGS), appcore::MessageIcon::Warning);
    return false;
  }
  return true;
}

void ChannelsTab::Store(appcore::AppConfig* record) const {
  appcore::ConfigTail& tail = record->tail;
  tail.webhookOn = on_[0]->isChecked() ? 1 : 0;
  tail.pushOn = on_[1]->isChecked() ? 1 : 0;
  tail.commandOn = on_[2]->isChecked() ? 1 : 0;
  Put(tail.webhookUrl, appcore::kChannelUrlSize, webhookUrl_);
  Put(tail.pushUrl, appcore::kChannelUrlSize, pushUrl_);
  Put(tail.pushToken, appcore::kChannelTokenSize, pushToken_);
  Put(tail.alertCommand, appcore::kChannelCommandSize, command_);
}

void ChannelsTab::SendTest(appcore::Channel channel) {
  const appcore::ChannelSettings settings = Typed();
  const std::wstring name = appcore::ChannelName(channel);
  // A test checks the channel whether or not it is switched on.
  std::wstring problem = appcore::ChannelSettingsProblem(channel, settings);
  if (!problem.empty()) {
    status_->setText(Q(appcore::LocFormat(sw::CHANNEL_FAILED, name, problem)));
    return;
  }
  // The button stays disabled until the finished signal re-enables it, so a channel has at most
  // one test from this tab in flight.
  test_[static_cast<int>(channel)]->setEnabled(false);
  status_->setText(TrFormat(sw::CHANNEL_SENDING, name));
  // The test alert carries this host's name and the current time in seconds.
  sender_->SendTo(channel, settings,
                  appcore::TestChannelAlert(appcore::LocalHostName(),
                                            static_cast<std::int64_t>(std::time(nullptr))));
}

}  // namespace ui
