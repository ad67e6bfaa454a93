// Desktop notifications: org.freedesktop.Notifications.Notify on the
// session bus. Calls are asynchronous, so a slow or missing notification
// server never holds the window; failures go to the debug log.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace ui {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QObject* parent = nullptr);

  // Queues one notification. critical: urgency "critical" (a failing
  // drive), else "normal".
  void Notify(const QString& summary, const QString& body, bool critical);

  // Plain text as the server shows it: with "body-markup" among its
  // capabilities, &, < and > are written as entities.
  static QString BodyFor(const QString& body, const QStringList& capabilities);

 signals:
  // The server answered a Notify (id), or refused it (0).
  void notified(unsigned id);

 private:
  struct Pending {
    QString summary;
    QString body;
    bool critical;
  };
  void AskCapabilities();
  void Send(const Pending& note);

  bool capabilitiesKnown_ = false;
  bool asking_ = false;
  QStringList capabilities_;
  std::vector<Pending> waiting_;
};

}  // namespace ui
